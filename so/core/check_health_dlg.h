// CCheckHealthDlg: the interactive health check's modal dialog (template IDD_CHECKHEALTH). It
// works on copies of the service object's values and on a link of its own, built from the
// copies as the object's is from the device entry, so that it can query the printer and print a
// test receipt while the object's link is closed; nothing it finds is copied back into the
// object.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui.h"
#include "so/opos/resource.h"
#include "so/link/printer_link.h"

class CCheckHealthDlg : public platform::DialogLogic {
 public:
  // What the dialog copies from the service object when it is built.
  struct Copies {
    std::string port;               // the device entry's "Port" text ("COM1", "LPT1", ...)
    std::string device_name;
    std::string check_health_text;  // the object's CheckHealthText in 8-bit text
    int32_t service_object_version = 0;
    int32_t result_code_extended = 0;
    int32_t result_code = 0;
    int32_t baud_rate = 0;
    int32_t com_number = 0;
  };

  // The CheckHealthText copy keeps at most this many bytes, its terminating zero included.
  static constexpr size_t kCheckHealthTextBytes = 256;
  // How long the dialog waits for the printer's status byte.
  static constexpr int kStatusReplyWaitMs = 300;

  explicit CCheckHealthDlg(Copies copies);

  int template_id() const override { return IDD_CHECKHEALTH; }
  std::string caption() const override { return "Printer Check Health Interactive"; }
  void on_init(platform::DialogView& view) override;
  void on_command(int id, platform::DialogView& view) override;

  // The dialog's own copies, as they stand.
  int32_t result_code() const { return copies_.result_code; }
  int32_t result_code_extended() const { return copies_.result_code_extended; }
  const std::string& check_health_text() const { return copies_.check_health_text; }

 private:
  void OnStart(platform::DialogView& view);
  void OnClose(platform::DialogView& view);
  // The dialog's data exchange: the receipt station is the only one it offers.
  void show_result(platform::DialogView& view, const std::string& text);
  // False when the printer did not take the whole receipt.
  bool print_test_receipt(PrinterLink& link);
  void set_codes(int32_t result_code, int32_t result_code_extended) {
    copies_.result_code = result_code;
    copies_.result_code_extended = result_code_extended;
  }

  Copies copies_;
  bool receipt_failed_ = false;
};

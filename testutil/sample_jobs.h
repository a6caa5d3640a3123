// The printer test utility's jobs, once for both of its fronts (the dialog and the command
// line): the open sequence, the sample receipt, the barcode sheet, the bitmap job, the health
// check and Exit. They drive the printer through CPosprinter1 only, build nothing but text
// with OPOS escape sequences and argument values, and report failures in message boxes
// through the platform's UI hook.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "testutil/data_files.h"
#include "testutil/posprinter1.h"

namespace slipbench {

// The application title: the caption of the utility's own message boxes.
inline constexpr const char* kAppTitle = "Slipbench";
inline constexpr const char* kBitmapFile = "Qorva.bmp";
// The same logo in colour: the bitmap job stores it as bitmap 2 at its size and prints it
// dithered, beside the monochrome one.
inline constexpr const char* kColourLogoFile = "Qorva.png";
inline constexpr LONG kColourLogoNumber = 2;
// The control's extended result that asks the bitmap registration to try again.
inline constexpr LONG kBitmapBusyExtended = 10019;
inline constexpr int kBitmapTries = 5;
inline constexpr int kBitmapPauseMs = 1000;
// The barcode sheet waits for the printer to go idle, polling State with a short pause, for
// at most kIdlePolls pauses (30 s in all): a printer that never finishes must neither spin a
// processor nor hold the window for ever.
inline constexpr int kIdlePollMs = 100;
inline constexpr int kIdlePolls = 300;

// What the jobs need from the program that runs them.
class JobHost {
 public:
  virtual ~JobHost() = default;
  virtual void show_wait_cursor() {}
  virtual void restore_arrow_cursor() {}
  // Waits between tries and polls; tests count them instead of sleeping.
  virtual void pause_ms(int ms) = 0;
  // The window that owns the message boxes (the dialog's), or none.
  virtual void* owner_window() const { return nullptr; }
  // Where the logos are looked for, in order ("": the current directory).
  virtual std::vector<std::string> data_folders() const { return slipbench::data_folders(); }
};

// One item of the sample receipt.
struct ReceiptItem {
  const char* name;
  int price;  // dollars
};
inline constexpr ReceiptItem kReceiptItems[] = {
    {"apples", 10}, {"grapes", 20}, {"bananas", 30}, {"lemons", 40}, {"oranges", 50},
};

// One labelled barcode of the barcode sheet.
struct SheetBarcode {
  const char* label;
  const char* data;
  LONG symbology;
};
inline constexpr SheetBarcode kSheetBarcodes[] = {
    {"EAN-13\n", "4902720005074", PTR_BCS_EAN13}, {"EAN-8\n", "48247320", PTR_BCS_EAN8},
    {"UPC-A\n", "12345678901", PTR_BCS_UPCA},     {"Codabar\n", "A3939889B", PTR_BCS_Codabar},
    {"Code-39\n", "TEST", PTR_BCS_Code39},
};

// An amount as the receipt prints it: "$" and two decimals.
std::string format_amount(double value);
// `text`, spaces up to `width`, then `amount`; no padding at all when they do not fit (the line
// is never shortened).
std::string padded_line(const std::string& text, const std::string& amount, int width);
// The receipt's date text for a moment: "%B %d, %Y  %p %I:%M", in local time, or in UTC when
// `utc` (a reproducible moment is given in UTC).
std::string format_receipt_date(std::time_t when, bool utc);
// The moment a receipt shows: SOURCE_DATE_EPOCH when it is set to a number of seconds (so that
// a receipt can be reproduced byte for byte), else now.
std::string receipt_date_text();

// The device names registered under the POS printer class, sorted; nullopt when the class key
// cannot be opened. Names that cannot be read (longer than 255 characters) are left out.
std::optional<std::vector<std::string>> registered_devices();
inline constexpr const char* kNoDeviceMessage = "No POS Device Registried!";

class SampleJobs {
 public:
  SampleJobs(CPosprinter1& printer, JobHost& host) : printer_(printer), host_(host) {}

  // Open, claim, enable, set the map mode and letter quality, register the bitmap. True when
  // every step succeeded (the job buttons may then be used).
  bool open_sequence(const std::string& device_name);
  void sample_receipt();
  void barcode_sheet();
  void bitmap_job();
  void check_health();
  // ReleaseDevice, then Close.
  void exit();

  // Shows one of the utility's own messages (each reports a failure).
  void message(const std::string& text);
  int failures() const { return failures_; }

 private:
  // Lines 1 to 20 of the receipt, once.
  void print_receipt(const std::string& date_text);

  CPosprinter1& printer_;
  JobHost& host_;
  int failures_ = 0;
};

}  // namespace slipbench

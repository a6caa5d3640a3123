// CRegsmithDlg, the setup tool's main dialog ("OPOS Device Registry Setup v1.0.1.3"): five rows
// (Printer, CashDrawer, VFD, Scanner, MSR), each a device-name box with Setup and Delete.
// While automation clients hold the program (CRegsmithDlgAutoProxy on Windows), closing the
// dialog hides it; it ends when the last client lets go.
#pragma once

#include <string>

#include "platform/ui.h"
#include "setup/registration.h"
#include "setup/resource.h"

namespace regsmith {

// Setup for one device, as the row's Setup button runs it: the registration, then the port
// settings dialog and, where one is shown, the confirmation.
Outcome run_setup(const device_registry::DeviceClass& cls, const std::string& name, void* owner);

class CRegsmithDlg : public platform::DialogLogic {
 public:
  int template_id() const override { return IDD_REGSMITH_DIALOG; }
  std::string caption() const override { return "OPOS Device Registry Setup v1.0.1.3"; }
  int icon_id() const override { return IDR_MAINFRAME; }
  bool sorts_entries(int item) const override;
  void on_init(platform::DialogView& view) override;
  void on_command(int id, platform::DialogView& view) override;

  // An automation client's object attaches itself while the client holds it.
  void attach_proxy();
  // The last one gone: a dialog closed meanwhile (hidden) ends now.
  void detach_proxy();
  bool hidden() const { return hidden_; }

 private:
  void OnSetup(const Row& row, platform::DialogView& view);
  void OnDelete(const Row& row, platform::DialogView& view);
  void OnClose(platform::DialogView& view);

  platform::DialogView* view_ = nullptr;  // while the dialog runs
  int proxies_ = 0;
  bool hidden_ = false;
};

}  // namespace regsmith

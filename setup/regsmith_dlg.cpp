// The setup tool's main dialog.
#include "setup/regsmith_dlg.h"

#include "setup/port_settings_dlg.h"

namespace regsmith {

Outcome run_setup(const device_registry::DeviceClass& cls, const std::string& name, void* owner) {
  const Outcome registered = register_device(cls, name, owner);
  if (registered != Outcome::Done) return registered;
  return run_port_settings(cls, name);
}

bool CRegsmithDlg::sorts_entries(int item) const {
  for (const Row& row : rows())
    if (row.name_box == item) return true;
  return false;
}

void CRegsmithDlg::on_init(platform::DialogView& view) {
  view_ = &view;
  hidden_ = false;
  for (const Row& row : rows())
    for (const std::string& name : registered_devices(*row.cls)) view.add_entry(row.name_box, name);
}

void CRegsmithDlg::on_command(int id, platform::DialogView& view) {
  for (const Row& row : rows()) {
    if (id == row.setup_button) return OnSetup(row, view);
    if (id == row.delete_button) return OnDelete(row, view);
  }
  if (id == IDOK || id == IDCANCEL) OnClose(view);  // Close; Escape and the close box
}

void CRegsmithDlg::OnSetup(const Row& row, platform::DialogView& view) {
  // The list is not refreshed: a new name is listed from the next start on.
  run_setup(*row.cls, view.item_text(row.name_box), view.window());
}

void CRegsmithDlg::OnDelete(const Row& row, platform::DialogView& view) {
  const std::string name = view.item_text(row.name_box);
  if (delete_device(*row.cls, name, view.window()) != Outcome::Done) return;
  // The entry of the name deleted leaves the list (a typed name may differ from the one picked).
  view.remove_entry(row.name_box, view.find_entry(row.name_box, name));
}

void CRegsmithDlg::OnClose(platform::DialogView& view) {
  if (proxies_ > 0) {
    view.show_dialog(false);
    hidden_ = true;
    return;
  }
  view_ = nullptr;
  view.end(IDOK);
}

void CRegsmithDlg::attach_proxy() { ++proxies_; }

void CRegsmithDlg::detach_proxy() {
  if (proxies_ > 0 && --proxies_ == 0 && hidden_ && view_) {
    view_->end(IDOK);
    view_ = nullptr;
  }
}

}  // namespace regsmith

// The setup tool's main dialog.
#include "setup/regsmith_dlg.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/registry.h"
#include "setup/port_settings_dlg.h"

namespace regsmith {

namespace {

using platform::RegKey;
using platform::RegRoot;

// What Setup's registration changes before the port settings dialog, kept so that a cancelled
// dialog leaves the registry as it was: the first key of the device key's path that was not
// there (removed again with everything below it), else the device key's values.
class EntrySnapshot {
 public:
  explicit EntrySnapshot(const std::string& key_path) : path_(key_path) {
    for (size_t at = key_path.find('\\'); missing_.empty(); at = key_path.find('\\', at + 1)) {
      const std::string prefix = key_path.substr(0, at);
      RegKey key;
      if (RegKey::open(RegRoot::LocalMachine, prefix, platform::RegAccess::Read, key) != platform::RegStatus::Ok)
        missing_ = prefix;
      if (at == std::string::npos) break;
    }
    if (!missing_.empty()) return;
    RegKey key;
    RegKey::open(RegRoot::LocalMachine, path_, platform::RegAccess::Read, key);
    for (const std::string& name : key.value_names())
      if (const auto data = key.get_string(name)) values_.emplace_back(name, *data);
  }

  void restore() const {
    if (!missing_.empty()) {
      RegKey::delete_tree(RegRoot::LocalMachine, missing_);
      return;
    }
    RegKey key;
    if (RegKey::open(RegRoot::LocalMachine, path_, platform::RegAccess::Write, key) != platform::RegStatus::Ok) return;
    for (const std::string& name : key.value_names()) {
      const bool kept = std::any_of(values_.begin(), values_.end(), [&](const auto& v) { return v.first == name; });
      if (!kept) key.delete_value(name);
    }
    for (const auto& [name, data] : values_) key.set_string(name, data);
  }

 private:
  std::string path_;
  std::string missing_;
  std::vector<std::pair<std::string, std::string>> values_;
};

}  // namespace

Outcome run_setup(const device_registry::DeviceClass& cls, const std::string& name, void* owner) {
  // Cancel in the port settings dialog writes nothing: what the registration wrote goes again.
  const EntrySnapshot before(device_registry::device_key_path(cls.class_key, name));
  const Outcome registered = register_device(cls, name, owner);
  if (registered != Outcome::Done) return registered;
  bool cancelled = false;
  const Outcome outcome = run_port_settings(cls, name, &cancelled);
  if (cancelled) before.restore();
  return outcome;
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

// The setup tool's registration steps: Setup and Delete of a device entry, the rows, the serial
// port names, and the checked writes.
#include "setup/registration.h"

#include <array>

#include "platform/ui.h"
#include "setup/resource.h"
#include "so/registry/registry_text.h"

namespace regsmith {

namespace dr = device_registry;
using platform::RegAccess;
using platform::RegKey;
using platform::RegRoot;
using platform::RegStatus;

namespace {

const std::array<Row, 5>& row_table() {
  static const std::array<Row, 5> rows = {{
      {"Printer", dr::find_device_class(dr::kClassPOSPrinter), IDC_NAME_PRINTER, IDC_SETUP_PRINTER,
       IDC_DELETE_PRINTER},
      {"CashDrawer", dr::find_device_class(dr::kClassCashDrawer), IDC_NAME_CASHDRAWER,
       IDC_SETUP_CASHDRAWER, IDC_DELETE_CASHDRAWER},
      {"VFD", dr::find_device_class(dr::kClassLineDisplay), IDC_NAME_LINEDISPLAY,
       IDC_SETUP_LINEDISPLAY, IDC_DELETE_LINEDISPLAY},
      {"Scanner", dr::find_device_class(dr::kClassScanner), IDC_NAME_SCANNER, IDC_SETUP_SCANNER,
       IDC_DELETE_SCANNER},
      {"MSR", dr::find_device_class(dr::kClassMSR), IDC_NAME_MSR, IDC_SETUP_MSR, IDC_DELETE_MSR},
  }};
  return rows;
}

const char* status_text(RegStatus s) {
  switch (s) {
    case RegStatus::Ok: return "ok";
    case RegStatus::NotFound: return "not found";
    case RegStatus::AccessDenied: return "access denied";
    case RegStatus::Error: return "error";
  }
  return "error";
}

bool g_detailed_messages = false;

// HKEY_LOCAL_MACHINE\SOFTWARE opened with full access: the test for the rights the tool needs.
RegStatus open_software_key() {
  RegKey key;
  return RegKey::open(RegRoot::LocalMachine, dr::kSoftwareKey, RegAccess::Write, key);
}

bool software_key_writable() { return open_software_key() == RegStatus::Ok; }

void show_open_key_error(void* owner) {
  std::string text = kMsgOpenKeyError;
  if (g_detailed_messages)
    text += "\nHKEY_LOCAL_MACHINE\\" + std::string(dr::kSoftwareKey) + " cannot be written in " +
            dr::registry_source() + " (" + status_text(open_software_key()) + ")";
  show_box("", text, platform::MsgIcon::None, owner);
}

bool usable_device_name(const std::string& name) {
  return !name.empty() && name.find('\\') == std::string::npos;
}

}  // namespace

void set_detailed_messages(bool on) { g_detailed_messages = on; }

void show_box(const std::string& caption, const std::string& text, platform::MsgIcon icon,
              void* owner) {
  platform::MessageBoxSpec box;
  box.caption = caption;
  box.text = text;
  box.icon = icon;
  box.owner = owner;
  platform::message_box(box);
}

std::span<const Row> rows() { return row_table(); }

const Row* find_row(std::string_view caption_or_class_key) {
  for (const Row& r : row_table())
    if (r.caption == caption_or_class_key || r.cls->class_key == caption_or_class_key) return &r;
  return nullptr;
}

std::vector<std::string> registered_devices(const dr::DeviceClass& cls) {
  RegKey key;
  if (RegKey::open(RegRoot::LocalMachine, dr::class_key_path(cls.class_key), RegAccess::Read, key) !=
      RegStatus::Ok)
    return {};
  return key.subkeys();
}

EntryWriter::EntryWriter(const std::string& key_path, bool create) : path_(key_path) {
  const RegStatus s = create ? RegKey::create(RegRoot::LocalMachine, key_path, key_)
                             : RegKey::open(RegRoot::LocalMachine, key_path, RegAccess::Write, key_);
  if (s != RegStatus::Ok) {
    key_.close();
    failures_.push_back(path_ + ": cannot open the key (" + status_text(s) + ")");
  }
}

bool EntryWriter::set(const std::string& name, const std::string& data) {
  if (!key_.is_open()) return false;  // the key's failure stands for its values
  const RegStatus s = key_.set_string(name, data);
  if (s == RegStatus::Ok) return true;
  failures_.push_back(path_ + ": " + (name.empty() ? std::string("(default)") : name) + " (" +
                      status_text(s) + ")");
  return false;
}

void show_write_failures(const std::vector<std::string>& failures, void* owner) {
  std::string text = "The registry could not be written: ";
  for (size_t i = 0; i < failures.size(); ++i) text += (i ? "; " : "") + failures[i];
  if (g_detailed_messages) {
    const std::string why = dr::registry_write_problem();
    text += "\n" + (why.empty() ? "the values go to " + dr::registry_source() : why);
  }
  show_box(kCaptionProcess, text, platform::MsgIcon::Error, owner);
}

Outcome register_device(const dr::DeviceClass& cls, const std::string& name, void* owner) {
  if (!dr::accepts_device_name(cls, name)) {
    show_box(kCaptionAttention, kMsgWrongName, platform::MsgIcon::Question, owner);
    return Outcome::Refused;
  }
  if (!software_key_writable()) {
    // Without the rights nothing below can be written: stop here rather than fail value by value.
    show_open_key_error(owner);
    return Outcome::WriteFailed;
  }
  const std::string key_path = dr::device_key_path(cls.class_key, name);
  // A new printer entry asks the printer for its state once a second; an entry that has a
  // "StatusPoll" keeps it.
  bool status_poll = cls.class_key == dr::kClassPOSPrinter;
  if (RegKey existing; status_poll && RegKey::open(RegRoot::LocalMachine, key_path, RegAccess::Read, existing) == RegStatus::Ok)
    status_poll = !existing.get_string(dr::kValueStatusPoll);
  EntryWriter entry(key_path, /*create=*/true);
  entry.set(dr::kValueDefault, std::string(cls.prog_id));
  for (const auto& [value, data] : dr::fixed_values(cls, name)) entry.set(value, data);
  if (status_poll) entry.set(dr::kValueStatusPoll, dr::kStatusPollData);
  if (!entry.failures().empty()) {
    show_write_failures(entry.failures(), owner);
    return Outcome::WriteFailed;
  }
  return Outcome::Done;
}

Outcome delete_device(const dr::DeviceClass& cls, const std::string& name, void* owner) {
  if (!usable_device_name(name)) {
    show_box(kCaptionAttention, kMsgWrongName, platform::MsgIcon::Question, owner);
    return Outcome::Refused;
  }
  if (!software_key_writable()) {
    show_open_key_error(owner);
    return Outcome::WriteFailed;
  }
  const std::string path = dr::device_key_path(cls.class_key, name);
  RegKey existing;
  if (RegKey::open(RegRoot::LocalMachine, path, RegAccess::Read, existing) == RegStatus::NotFound)
    return Outcome::Done;  // nothing to delete: the registry is left untouched
  existing.close();
  const RegStatus s = RegKey::delete_tree(RegRoot::LocalMachine, path);
  if (s == RegStatus::Ok || s == RegStatus::NotFound) return Outcome::Done;
  show_write_failures({path + ": cannot delete the key (" + std::string(status_text(s)) + ")"}, owner);
  return Outcome::WriteFailed;
}

std::vector<std::string> serial_port_names() {
  std::vector<std::string> names;
  RegKey key;
  if (RegKey::open(RegRoot::LocalMachine, dr::kSerialCommKey, RegAccess::Read, key) != RegStatus::Ok)
    return names;
  for (const std::string& value : key.value_names()) {
    std::optional<std::string> data = key.get_string(value);
    if (data && !data->empty()) names.push_back(std::move(*data));
  }
  return names;
}

bool is_non_serial_port(std::string_view port) {
  const dr::PortKind kind = dr::port_kind(port);
  return kind == dr::PortKind::Parallel || kind == dr::PortKind::Usb || port == kPortKeyboard;
}

bool is_network_port(std::string_view port) { return dr::port_kind(port) == dr::PortKind::Tcp; }

}  // namespace regsmith

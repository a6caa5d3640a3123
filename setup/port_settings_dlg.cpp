// The port settings dialog and its confirmation dialog.
#include "setup/port_settings_dlg.h"

#include <charconv>
#include <optional>

#include "platform/registry.h"

namespace regsmith {

namespace dr = device_registry;

namespace {

// The serial line's controls, enabled only while the port box shows a COM port.
constexpr int kRs232Group[] = {IDC_RS232_GROUP,   IDC_BAUD,         IDC_BAUD_LABEL,   IDC_DATABITS,
                               IDC_DATABITS_LABEL, IDC_PARITY,      IDC_PARITY_LABEL, IDC_STOPBITS,
                               IDC_STOPBITS_LABEL, IDC_TD_TIMEOUT,  IDC_TD_LABEL,     IDC_RD_TIMEOUT,
                               IDC_RD_LABEL,       IDC_HARDWARE_GROUP, IDC_RTS,       IDC_CTS,
                               IDC_DSR,            IDC_DTR,         IDC_SOFTWARE_GROUP,
                               IDC_SOFT_HANDSHAKE};
// Used only with software handshake: enabled while it is ticked (and the port is serial).
constexpr int kSoftwareHandshakeFields[] = {IDC_TX_START_OFF, IDC_XON, IDC_XON_LABEL, IDC_XOFF,
                                            IDC_XOFF_LABEL};

// The port box before it is first opened: its template's list, with two empty entries.
constexpr const char* kStartPortList[] = {"COM1", "COM2", "COM3", "COM4", "LPT1",
                                          "LPT2", "USB",  "Keyboard", "", ""};
constexpr const char* kNonSerialPorts[] = {"LPT1", "LPT2", "USB", "Keyboard"};

// The printers that share a port with the drawer CQ5, in the order the rule looks at them.
constexpr const char* kDrawerName = "CQ5";
constexpr const char* kSharingPrinters[] = {"RX10", "RX23", "RX14"};

struct NumberField {
  int item;
  int min, max;
};
constexpr NumberField kNumberFields[] = {
    {IDC_TD_TIMEOUT, 0, 5000}, {IDC_RD_TIMEOUT, 0, 5000}, {IDC_XON, 0, 255}, {IDC_XOFF, 0, 255}};

template <class List>
void fill(platform::DialogView& view, int item, const List& list, std::string_view chosen) {
  view.clear_entries(item);
  for (std::string_view e : list) view.add_entry(item, std::string(e));
  view.select_entry(item, view.find_entry(item, std::string(chosen)));
}

std::optional<int> parse_int(const std::string& text) {
  int v = 0;
  const char* b = text.data();
  const char* e = b + text.size();
  while (b < e && *b == ' ') ++b;
  while (e > b && e[-1] == ' ') --e;
  auto [p, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || p != e || b == e) return std::nullopt;
  return v;
}

std::optional<std::string> read_port(const std::string& key_path) {
  platform::RegKey key;
  if (platform::RegKey::open(platform::RegRoot::LocalMachine, key_path, platform::RegAccess::Read,
                             key) != platform::RegStatus::Ok)
    return std::nullopt;
  return key.get_string(dr::kValuePort);
}

}  // namespace

CPortSettingsDlg::CPortSettingsDlg(const dr::DeviceClass& cls, std::string device_name)
    : cls_(cls), name_(std::move(device_name)), key_path_(dr::device_key_path(cls.class_key, name_)) {}

bool CPortSettingsDlg::is_drawer() const { return cls_.class_key == dr::kClassCashDrawer; }

bool CPortSettingsDlg::sorts_entries(int item) const {
  return item == IDC_PORT || item == IDC_DATABITS || item == IDC_PARITY || item == IDC_STOPBITS ||
         item == IDC_PORT_USE;
}

void CPortSettingsDlg::on_init(platform::DialogView& view) {
  fill(view, IDC_PORT, kStartPortList, kStartPort);
  fill(view, IDC_BAUD, kBaudRates, kStartBaud);
  fill(view, IDC_DATABITS, kDataBits, kStartDataBits);
  fill(view, IDC_PARITY, kParities, kStartParity);
  fill(view, IDC_STOPBITS, kStopBits, kStartStopBits);
  fill(view, IDC_PORTS, std::array<std::string_view, 2>{"COM1", "COM2"}, "COM1");
  view.enable_item(IDC_PORTS, false);
  view.show_item(IDC_PORTS_LABEL, false);
  fill(view, IDC_PORT_USE, kPortUsers, kStartPortUser);
  view.set_item_text(IDC_TD_TIMEOUT, "0");
  view.set_item_text(IDC_RD_TIMEOUT, "0");
  view.check_item(IDC_RTS, kStartRts);
  view.check_item(IDC_CTS, kStartCts);
  view.check_item(IDC_DSR, kStartDsr);
  view.check_item(IDC_DTR, kStartDtr);
  view.check_item(IDC_SOFT_HANDSHAKE, false);
  view.check_item(IDC_TX_START_OFF, false);
  view.set_item_text(IDC_XON, "17");
  view.set_item_text(IDC_XOFF, "147");
  view.set_item_text(IDC_LDN, "");
  apply_port_state(view);
  view.start_timer(kTimerId, kTimerPeriodMs);
}

// The port box decides the serial group's state, and for the drawer whether the sharing box
// shows.
void CPortSettingsDlg::apply_port_state(platform::DialogView& view) {
  const std::string port = view.item_text(IDC_PORT);
  const bool serial = !is_non_serial_port(port) && !is_network_port(port);
  for (int item : kRs232Group) view.enable_item(item, serial);
  apply_software_handshake(view);
  const bool sharing = is_drawer() && serial;
  view.show_item(IDC_PORT_USE, sharing);
  view.show_item(IDC_PORT_USE_LABEL, sharing);
}

void CPortSettingsDlg::apply_software_handshake(platform::DialogView& view) {
  const std::string port = view.item_text(IDC_PORT);
  const bool on = view.item_checked(IDC_SOFT_HANDSHAKE) && !is_non_serial_port(port) && !is_network_port(port);
  for (int item : kSoftwareHandshakeFields) view.enable_item(item, on);
}

void CPortSettingsDlg::rebuild_port_list(platform::DialogView& view) {
  view.clear_entries(IDC_PORT);
  for (const std::string& name : serial_port_names()) view.add_entry(IDC_PORT, name);
  for (const char* name : kNonSerialPorts) view.add_entry(IDC_PORT, name);
  view.select_entry(IDC_PORT, 0);
}

void CPortSettingsDlg::on_timer(int id, platform::DialogView& view) {
  if (id == kTimerId) apply_port_state(view);
}

void CPortSettingsDlg::on_notify(int item, platform::Notify what, platform::DialogView& view) {
  if (item == IDC_PORT && what == platform::Notify::DropDown) rebuild_port_list(view);
}

void CPortSettingsDlg::on_command(int id, platform::DialogView& view) {
  switch (id) {
    case IDC_SOFT_HANDSHAKE: apply_software_handshake(view); break;
    case IDOK: OnOK(view); break;
    case IDCANCEL:  // nothing is written
      outcome_ = Outcome::Refused;
      view.end(IDCANCEL);
      break;
    default: break;
  }
}

// The number fields are checked by range when OK takes their values, as a dialog's data
// exchange does; the dialog stays open on a bad one.
bool CPortSettingsDlg::fields_in_range(platform::DialogView& view) {
  for (const NumberField& f : kNumberFields) {
    const std::optional<int> v = parse_int(view.item_text(f.item));
    if (v && *v >= f.min && *v <= f.max) continue;
    const std::string text =
        "Please enter an integer between " + std::to_string(f.min) + " and " + std::to_string(f.max) + ".";
    show_box("", text, platform::MsgIcon::Warning, view.window());
    return false;
  }
  return true;
}

void CPortSettingsDlg::OnOK(platform::DialogView& view) {
  void* owner = view.window();
  const std::string port = view.item_text(IDC_PORT);
  if (port.empty()) {
    // One of the port box's two empty entries: there is no port to record.
    show_box(kCaptionAttention, kMsgNoPort, platform::MsgIcon::Warning, owner);
    return;
  }
  if (!fields_in_range(view)) return;

  // Stops at the first step whose writes failed, after showing what did not go in.
  auto failed = [&](const EntryWriter& w) {
    if (w.failures().empty()) return false;
    show_write_failures(w.failures(), owner);
    outcome_ = Outcome::WriteFailed;
    view.end(IDOK);
    return true;
  };

  // 1. Where the device is attached.
  {
    EntryWriter device(key_path_);
    device.set(dr::kValuePort, port);
    // 2. The drawer is said to use its own port when its first choice is picked.
    if (view.selection(IDC_PORT_USE) == 0) device.set(dr::kValuePortUse, name_);
    if (failed(device)) return;
  }

  // 3. A printer and the drawer on one port: the drawer is then driven through the printer.
  const bool sharing_printer = cls_.class_key == dr::kClassPOSPrinter &&
                               (name_ == "RX10" || name_ == "RX14" || name_ == "RX23");
  if (is_drawer() && name_ == kDrawerName) {
    for (const char* printer : kSharingPrinters) {
      if (read_port(dr::device_key_path(dr::kClassPOSPrinter, printer)) != port) continue;
      show_box("", kMsgContradiction, platform::MsgIcon::None, owner);
      EntryWriter drawer(key_path_);
      drawer.set(dr::kValueUses, std::string(dr::kUsesPrefix) + printer);
      drawer.set(dr::kValueOpenStatusPhase, dr::kOpenStatusPhaseData);
      if (failed(drawer)) return;
    }
  } else if (sharing_printer) {
    const std::string drawer_path = dr::device_key_path(dr::kClassCashDrawer, kDrawerName);
    if (read_port(drawer_path) == port) {
      show_box("", kMsgContradiction, platform::MsgIcon::None, owner);
      EntryWriter drawer(drawer_path);
      drawer.set(dr::kValueUses, std::string(dr::kUsesPrefix) + name_);
      if (failed(drawer)) return;
    }
  }

  // 4. A logical device name: a value of the class key naming the device.
  const std::string ldn = view.item_text(IDC_LDN);
  if (!ldn.empty()) {
    EntryWriter class_key(dr::class_key_path(cls_.class_key));
    class_key.set(ldn, name_);
    if (failed(class_key)) return;
  }

  // 5. Line settings for a serial port; the others are confirmed in their own dialog.
  if (is_non_serial_port(port)) {
    confirm_port_ = port;
    outcome_ = Outcome::Done;
    view.end(IDOK);
    return;
  }
  // A network printer has no line: its entry is complete with its port.
  if (is_network_port(port)) {
    show_box(kCaptionProcess, kMsgRegistrySetupOk, platform::MsgIcon::Information, owner);
    outcome_ = Outcome::Done;
    view.end(IDOK);
    return;
  }
  EntryWriter device(key_path_);
  device.set(dr::kValueBaudRate, view.item_text(IDC_BAUD));
  device.set(dr::kValueBitLength, view.item_text(IDC_DATABITS));
  device.set(dr::kValueParity, view.item_text(IDC_PARITY));
  device.set(dr::kValueStop, view.item_text(IDC_STOPBITS));
  // RTS is written last, so it wins when both are ticked; neither leaves the old value.
  if (view.item_checked(IDC_DTR)) device.set(dr::kValueHandShake, dr::kHandShakeDtrDsr);
  if (view.item_checked(IDC_RTS)) device.set(dr::kValueHandShake, dr::kHandShakeRtsCts);
  if (failed(device)) return;
  show_box(kCaptionProcess, kMsgRegistrySetupOk, platform::MsgIcon::Information, owner);
  outcome_ = Outcome::Done;
  view.end(IDOK);
}

void CSetupPortDlg::on_init(platform::DialogView& view) {
  fill(view, IDC_DEVICE_PORT, kNonSerialPorts, port_);
}

void CSetupPortDlg::on_command(int id, platform::DialogView& view) {
  if (id == IDOK) {
    show_box(kCaptionProcess, kMsgSetupOk, platform::MsgIcon::Information, view.window());
    confirmed_ = true;
    view.end(IDOK);
  } else if (id == IDCANCEL) {
    view.end(IDCANCEL);
  }
}

Outcome run_port_settings(const dr::DeviceClass& cls, const std::string& device_name, bool* cancelled) {
  CPortSettingsDlg settings(cls, device_name);
  platform::run_dialog(settings);
  // Only Cancel (or the close box) leaves the dialog Refused; OK ends it Done or WriteFailed.
  if (cancelled) *cancelled = settings.outcome() == Outcome::Refused;
  if (settings.outcome() != Outcome::Done || settings.confirm_port().empty()) return settings.outcome();
  CSetupPortDlg confirm(settings.confirm_port());
  platform::run_dialog(confirm);
  return confirm.confirmed() ? Outcome::Done : Outcome::Refused;
}

}  // namespace regsmith

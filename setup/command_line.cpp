// The setup tool's command-line form.
#include "setup/command_line.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <ostream>

#include "platform/error.h"
#include "platform/registry.h"
#include "platform/ui.h"
#include "platform/ui_script.h"
#include "platform/usb.h"
#include "setup/port_settings_dlg.h"
#include "setup/probe.h"
#include "setup/regsmith_dlg.h"
#include "so/registry/registry_text.h"
#include "tools/cli/convention.h"

namespace regsmith {

namespace {

namespace dr = device_registry;

struct UsageError {
  std::string what;
};

// The options of `setup`: the port dialog's controls, each left at its start value when absent.
struct SetupOptions {
  std::optional<std::string> port, baud, data_bits, parity, stop, ldn, port_use;
  std::optional<bool> rts, dtr;
  bool cancel = false;
  std::optional<uint32_t> status_poll;  // a printer's "StatusPoll", in milliseconds
};

// A value that must be one of a list (the list the dialog's box offers), as a CLI11 check.
template <size_t N>
CLI::Validator one_of(const std::array<std::string_view, N>& list) {
  std::string names;
  for (std::string_view v : list) names += (names.empty() ? "" : ", ") + std::string(v);
  return CLI::Validator(
      [list, names](std::string& value) {
        return std::find(list.begin(), list.end(), value) != list.end() ? std::string() : "must be one of: " + names;
      },
      "", "");
}

// A device path given where a port name belongs: the port is named through a COM mapping.
bool is_device_path(const std::string& port) { return port.find('/') != std::string::npos; }

// The port settings dialog answered from the options, then its confirmation where one shows.
void script_port_dialog(platform::ScriptedUiHook& ui, const SetupOptions& o) {
  // The command line takes any port text, beyond the names the dialog's list offers.
  if (o.port) ui.type(IDC_PORT, *o.port);
  ui.tick(kTimerId);
  if (o.baud) ui.choose(IDC_BAUD, *o.baud);
  if (o.data_bits) ui.choose(IDC_DATABITS, *o.data_bits);
  if (o.parity) ui.choose(IDC_PARITY, *o.parity);
  if (o.stop) ui.choose(IDC_STOPBITS, *o.stop);
  if (o.rts && *o.rts != kStartRts) ui.toggle(IDC_RTS);
  if (o.dtr && *o.dtr != kStartDtr) ui.toggle(IDC_DTR);
  if (o.ldn) ui.type(IDC_LDN, *o.ldn);
  if (o.port_use) ui.choose(IDC_PORT_USE, *o.port_use);
  if (o.cancel) {
    ui.press(IDCANCEL);
    return;
  }
  ui.press(IDOK);
  if (is_non_serial_port(o.port.value_or(kStartPort))) ui.press(IDOK);  // "Setup Port"
}

int exit_status(Outcome o) {
  switch (o) {
    case Outcome::Done: return kExitDone;
    case Outcome::Refused: return kExitRefused;
    case Outcome::WriteFailed: return kExitWriteFailed;
  }
  return kExitRefused;
}

const Row& row_of(const std::string& text) {
  if (const Row* r = find_row(text)) return *r;
  throw UsageError{"unknown row " + text + " (Printer, CashDrawer, VFD, Scanner, MSR or a class key)"};
}

// Prints every box as the command line shows it; an empty caption is the system's default.
class PrintedBoxes {
 public:
  explicit PrintedBoxes(std::ostream& out) : previous_(platform::set_ui_hook(&ui_)) {
    ui_.on_event([&out](const platform::UiEvent& e) {
      if (e.kind != platform::UiEvent::Kind::MessageBox) return;
      out << "message \"" << (e.caption.empty() ? "Error" : e.caption) << "\" \"" << e.text << "\"\n";
    });
  }
  ~PrintedBoxes() { platform::set_ui_hook(previous_); }
  platform::ScriptedUiHook& ui() { return ui_; }

 private:
  platform::ScriptedUiHook ui_;
  platform::UiHook* previous_;
};

// Each class: the devices set up (its first line, "Class: names"), then the names it accepts;
// last, the COM mappings of the serial ports.
int run_list(std::ostream& out) {
  for (const Row& row : rows()) {
    std::vector<std::string> names = registered_devices(*row.cls);
    std::sort(names.begin(), names.end());
    out << row.cls->class_key << ":";
    for (const std::string& n : names) out << " " << n;
    out << "\n  accepts:";
    for (std::string_view n : row.cls->device_names) out << " " << n;
    out << "\n";
  }
  out << "SERIALCOMM:";
  platform::RegKey map;
  if (platform::RegKey::open(platform::RegRoot::LocalMachine, dr::kSerialCommKey, platform::RegAccess::Read, map) ==
      platform::RegStatus::Ok)
    for (const std::string& device : map.value_names()) out << " " << map.get_string(device).value_or("") << "=" << device;
  out << "\n";
  return kExitDone;
}

// One line for the probe of `what` (and a second that says why, where there is more to say);
// the exit status it gives.
int report_probe(const std::string& what, const Probe& p, std::ostream& out) {
  switch (p.result) {
    case ProbeResult::Answered:
      out << what << ": a printer of this family answered\n";
      return kExitDone;
    case ProbeResult::OtherReply:
      out << what << ": the reply is not this printer family's identification: " << p.reply_hex << "\n";
      break;
    case ProbeResult::NoReply:
      out << what << ": no reply\n"
          << "the printer did not answer the identification request within " << kProbeReplyWaitMs << " ms\n";
      break;
    case ProbeResult::NoPort:
      out << what << ": cannot open the port (system error " << p.system_error << ")\n";
      if (const auto text = platform::system_error_text(static_cast<uint32_t>(p.system_error)))
        out << *text << "\n";
      return kExitWriteFailed;
  }
  return kExitRefused;
}

struct ProbeOptions {
  std::string port;
  uint32_t baud = 19200;
  std::string device;
};

// The device entry the service object would read for the port text (and a USB printer's
// device file, a COM port's baud rate): the probe reaches the printer as the claim would. Of
// the ports the probe takes, only a network port's text can be refused here.
dr::PrinterEntry probe_entry(const std::string& port, std::optional<std::string> baud = std::nullopt,
                             std::optional<std::string> device_path = std::nullopt) {
  dr::PrinterEntry entry;
  if (dr::interpret_printer_entry(port, std::move(baud), entry, std::move(device_path)) != dr::EntryStatus::Ok)
    throw UsageError{"a network port is TCP:host[:port], not " + port};
  return entry;
}

int run_probe(const ProbeOptions& o, std::ostream& out) {
  const std::string& port = o.port;
  const dr::PortKind kind = dr::port_kind(port);
  // USB: the named device, else each USB printer attached until one answers.
  if (kind == dr::PortKind::Usb) {
    const std::vector<std::string> devices =
        !o.device.empty() ? std::vector<std::string>{o.device} : platform::usb_printer_paths();
    if (devices.empty()) {
      out << port << ": no USB printer is attached\n";
      return kExitRefused;
    }
    int status = kExitRefused;
    for (const std::string& path : devices)
      if ((status = report_probe(port + " " + path, probe_printer(probe_entry(port, std::nullopt, path)), out)) ==
          kExitDone)
        return kExitDone;
    return status;
  }
  if (!o.device.empty()) throw UsageError{"--device is for a USB port"};
  if (kind == dr::PortKind::Tcp) return report_probe(port, probe_printer(probe_entry(port)), out);
  if (com_number(port) == 0)
    throw UsageError{"probe works on COM ports (COM1 to COM255), USB and TCP:host[:port], not " + port};
  return report_probe(port, probe_printer(probe_entry(port, std::to_string(o.baud))), out);
}

#ifndef _WIN32
// Points COMn at a device (the SERIALCOMM value named by the device path, whose data is the
// port name, as the system lists its serial ports), one device per port.
int run_map(const std::string& port, const std::string& device, std::ostream& err) {
  if (com_number(port) == 0) throw UsageError{"map takes a COM port (COM1 to COM255), not " + port};
  if (device.empty() || device.front() != '/') throw UsageError{"map takes the device's absolute path, not " + device};
  EntryWriter map(dr::kSerialCommKey, /*create=*/true);
  if (map.opened()) {
    platform::RegKey key;
    platform::RegKey::open(platform::RegRoot::LocalMachine, dr::kSerialCommKey, platform::RegAccess::Write, key);
    for (const std::string& value : key.value_names())
      if (value != device && key.get_string(value).value_or("") == port) key.delete_value(value);
    map.set(device, port);
  }
  if (!map.failures().empty()) {
    err << "regsmith: the registry could not be written: " << map.failures().front() << "\n"
        << "regsmith: " << dr::registry_source() << "\n";
    return kExitWriteFailed;
  }
  return kExitDone;
}

int run_unmap(const std::string& port, std::ostream& err) {
  if (com_number(port) == 0) throw UsageError{"unmap takes a COM port (COM1 to COM255), not " + port};
  platform::RegKey key;
  const platform::RegStatus opened =
      platform::RegKey::open(platform::RegRoot::LocalMachine, dr::kSerialCommKey, platform::RegAccess::Write, key);
  bool found = false;
  if (opened == platform::RegStatus::Ok) {
    for (const std::string& value : key.value_names()) {
      if (key.get_string(value).value_or("") != port) continue;
      found = true;
      if (const platform::RegStatus s = key.delete_value(value); s != platform::RegStatus::Ok) {
        err << "regsmith: the registry could not be written: " << dr::kSerialCommKey << ": " << value << " ("
            << (s == platform::RegStatus::AccessDenied ? "access denied" : "error") << ")\n"
            << "regsmith: " << dr::registry_source() << "\n";
        return kExitWriteFailed;
      }
    }
  } else if (opened == platform::RegStatus::AccessDenied) {
    err << "regsmith: the registry could not be written: " << dr::kSerialCommKey << ": cannot open the key (access "
        << "denied)\nregsmith: " << dr::registry_source() << "\n";
    return kExitWriteFailed;
  }
  if (!found) {
    err << "regsmith: no device is mapped to " << port << "\n";
    return kExitRefused;
  }
  return kExitDone;
}
#endif  // the Windows system lists its serial ports itself

#ifdef _WIN32
constexpr const char* kRegistryOption = "";
#else
constexpr const char* kRegistryOption = "[--registry FILE] ";
#endif

std::string setup_synopsis() {
  return std::string("usage: regsmith ") + kRegistryOption +
         "setup ROW NAME [--port PORT] [--baud N] [--data-bits N] [--parity TEXT]\n"
         "                [--stop TEXT] [--rts|--no-rts] [--dtr|--no-dtr] [--ldn NAME] [--port-use NAME]\n"
         "                [--status-poll MS] [--cancel]";
}

std::string synopsis() {
  std::string s = std::string("usage: regsmith ") + kRegistryOption + "list\n";
  s += "       regsmith " + std::string(kRegistryOption) + "setup ROW NAME [setup options]\n";
  s += "       regsmith " + std::string(kRegistryOption) + "delete ROW NAME\n";
#ifndef _WIN32
  s += "       regsmith " + std::string(kRegistryOption) + "map COMn DEVICE\n";
  s += "       regsmith " + std::string(kRegistryOption) + "unmap COMn\n";
#endif
  s += "       regsmith probe PORT [--baud N] [--device PATH]";
  return s;
}

}  // namespace

int com_number(const std::string& port) {
  if (port.size() < 4 || port.size() > 6 || port.compare(0, 3, "COM") != 0) return 0;
  if (port.find_first_not_of("0123456789", 3) != std::string::npos || port[3] == '0') return 0;
  const int n = std::atoi(port.c_str() + 3);
  return n >= 1 && n <= 255 ? n : 0;
}

void print_usage(std::ostream& out) { out << synopsis() << "\n"; }

int run_command_line(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CLI::App app("Sets up the device entries of the POS printers and the maker's other devices (the registry "
               "entries the POS printer control and the service object read), as the setup dialogs do.",
               "regsmith");
  auto convention = qorva_cli::use_convention(app, synopsis());
  convention->add_synopsis("setup", setup_synopsis());
  app.require_subcommand(1, 1);
  app.fallthrough();
  std::string registry;
#ifndef _WIN32
  app.add_option("--registry", registry, "the registry file to write (else $QORVA_REGISTRY, else "
                 "/etc/qorva/registry.reg)")->type_name("FILE");
#endif
#ifdef _WIN32
  constexpr const char* kNothingMapped = "";  // the system maps its serial ports itself
#else
  constexpr const char* kNothingMapped = ", nothing mapped";
#endif
  app.footer(std::string("ROW: Printer, CashDrawer, VFD, Scanner, MSR, or a class key (POSPrinter, ...).\n"
                         "Exit status: 0 done; 1 refused (a name the class does not accept, a cancelled dialog, "
                         "no printer of the family answering the probe") +
             kNothingMapped +
             "); 2 the registry could not be written, or the probe's port could not be opened; 64 a usage "
             "error.\n");

  app.add_subcommand("list", "the device names each class accepts and those set up, and the COM port mappings");

  std::string row_text, name;
  SetupOptions o;
  CLI::App* setup = app.add_subcommand("setup", "writes the device entry of NAME, then the port settings "
                                                "dialog's values (its start values where an option is left out)");
  setup->add_option("ROW", row_text, "the row (device class)")->required()->type_name("");
  setup->add_option("NAME", name, "the device name, one the class accepts (see list)")->required()->type_name("");
  setup->add_option("--port", o.port, "the port: COMn, LPT1, LPT2, USB, Keyboard or TCP:host[:port] (start: COM1)")
      ->type_name("PORT");
  setup->add_option("--baud", o.baud, "the baud rate (start: 19200)")->check(one_of(kBaudRates))->type_name("N");
  setup->add_option("--data-bits", o.data_bits, "7 or 8 (start: 8)")->check(one_of(kDataBits))->type_name("N");
  setup->add_option("--parity", o.parity, "EVEN, MARK, NO, ODD or SPACE (start: NO)")->check(one_of(kParities))
      ->type_name("TEXT");
  setup->add_option("--stop", o.stop, "1, 1.5 or 2 stop bits (start: 1)")->check(one_of(kStopBits))->type_name("TEXT");
  bool rts = false, no_rts = false, dtr = false, no_dtr = false;
  setup->add_flag("--rts", rts, "tick RTS (ticked at the start): HandShake RTS/CTS");
  setup->add_flag("--no-rts", no_rts, "untick RTS");
  setup->add_flag("--dtr", dtr, "tick DTR: HandShake DTR/DSR (RTS wins when both are ticked)");
  setup->add_flag("--no-dtr", no_dtr, "untick DTR (the start)");
  setup->add_option("--ldn", o.ldn, "a logical device name for the device")->type_name("NAME");
  setup->add_option("--port-use", o.port_use, "the cash drawer's \"Port is being used by\": CQ5, RX10, RX14 or RX23")
      ->check(one_of(kPortUsers))->type_name("NAME");
  setup->add_flag("--cancel", o.cancel, "press Cancel in the port settings dialog: nothing is written");
  setup->add_option("--status-poll", o.status_poll, "a printer's \"StatusPoll\": how often, in milliseconds, the "
                    "service object asks the printer for its state (0: never; a new entry gets 1000)")
      ->check(CLI::Range(0u, 999999999u))
      ->type_name("MS");

  CLI::App* del = app.add_subcommand("delete", "deletes the device entry of NAME");
  del->add_option("ROW", row_text, "the row (device class)")->required()->type_name("");
  del->add_option("NAME", name, "the device name")->required()->type_name("");

  std::string port, device;
#ifndef _WIN32
  CLI::App* map = app.add_subcommand("map", "points the serial port COMn at a device (the SERIALCOMM entry), so "
                                            "that a device entry's Port COMn reaches it");
  map->add_option("COMn", port, "the port name")->required()->type_name("");
  map->add_option("DEVICE", device, "the device's path (/dev/ttyUSB0, ...)")->required()->type_name("");
  CLI::App* unmap = app.add_subcommand("unmap", "removes the device mapped to COMn");
  unmap->add_option("COMn", port, "the port name")->required()->type_name("");
#endif

  ProbeOptions probe;
  CLI::App* probe_command = app.add_subcommand(
      "probe", "asks the printer on PORT for its identification (nothing is written)");
  probe_command->add_option("PORT", probe.port, "COMn, USB or TCP:host[:port]")->required()->type_name("");
  probe_command->add_option("--baud", probe.baud, "the COM port's baud rate (default 19200)")
      ->check(CLI::Range(1u, 4000000u))->type_name("N");
#ifdef _WIN32
  constexpr const char* kUsbDevice = "USB: the printer's device interface path (else each one attached)";
#else
  constexpr const char* kUsbDevice = "USB: the printer's device file (else each one attached)";
#endif
  probe_command->add_option("--device", probe.device, kUsbDevice)
      ->type_name("PATH");

  if (auto status = qorva_cli::parse(app, args, out, err)) return *status;
  set_detailed_messages(true);
  if (rts && no_rts) return qorva_cli::usage_error(app, "--rts and --no-rts exclude each other", err);
  if (dtr && no_dtr) return qorva_cli::usage_error(app, "--dtr and --no-dtr exclude each other", err);
  if (rts || no_rts) o.rts = rts;
  if (dtr || no_dtr) o.dtr = dtr;
  try {
#ifndef _WIN32
    if (!registry.empty()) setenv("QORVA_REGISTRY", registry.c_str(), 1);
    if (map->parsed()) return run_map(port, device, err);
    if (unmap->parsed()) return run_unmap(port, err);
#endif
    if (probe_command->parsed()) return run_probe(probe, out);
    if (!setup->parsed() && !del->parsed()) return run_list(out);
    const Row& row = row_of(row_text);
    if (del->parsed()) {
      PrintedBoxes boxes(out);
      return exit_status(delete_device(*row.cls, name, nullptr));
    }
    if (o.port && is_device_path(*o.port))
      throw UsageError{"--port takes a port name, not the device " + *o.port + ": point a COM port at it first "
                       "(regsmith map COM7 " + *o.port + "), then give --port COM7"};
    PrintedBoxes boxes(out);
    // The command line says why a name is refused: the dialog's message, then the names.
    if (!dr::accepts_device_name(*row.cls, name)) {
      std::string accepted;
      for (std::string_view n : row.cls->device_names) accepted += (accepted.empty() ? "" : ", ") + std::string(n);
      show_box(kCaptionAttention,
               std::string(kMsgWrongName) + "\n" + std::string(row.cls->class_key) + " accepts: " + accepted,
               platform::MsgIcon::Question, nullptr);
      return kExitRefused;
    }
    if (o.status_poll && row.cls->class_key != dr::kClassPOSPrinter)
      throw UsageError{"--status-poll is for a printer's entry"};
    script_port_dialog(boxes.ui(), o);
    const Outcome outcome = run_setup(*row.cls, name, nullptr);
    if (outcome != Outcome::Done || !o.status_poll) return exit_status(outcome);
    EntryWriter entry(dr::device_key_path(row.cls->class_key, name));
    if (!entry.set(dr::kValueStatusPoll, std::to_string(*o.status_poll))) {
      show_write_failures(entry.failures(), nullptr);
      return kExitWriteFailed;
    }
    return kExitDone;
  } catch (const UsageError& e) {
    return qorva_cli::usage_error(app, e.what, err);
  }
}

}  // namespace regsmith

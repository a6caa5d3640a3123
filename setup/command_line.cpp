// The setup tool's command-line form.
#include "setup/command_line.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <ostream>

#include "platform/ui.h"
#include "platform/ui_script.h"
#include "platform/usb.h"
#include "setup/port_settings_dlg.h"
#include "setup/probe.h"
#include "setup/regsmith_dlg.h"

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
};

template <size_t N>
std::string one_of(const std::string& option, const std::string& value,
                   const std::array<std::string_view, N>& list) {
  if (std::find(list.begin(), list.end(), value) != list.end()) return value;
  std::string names;
  for (std::string_view v : list) names += " " + std::string(v);
  throw UsageError{option + " must be one of:" + names};
}

SetupOptions parse_setup_options(const std::vector<std::string>& args, size_t i) {
  SetupOptions o;
  auto value = [&](const std::string& option) {
    if (i + 1 >= args.size()) throw UsageError{option + " needs a value"};
    return args[++i];
  };
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--port") o.port = value(a);
    else if (a == "--baud") o.baud = one_of(a, value(a), kBaudRates);
    else if (a == "--data-bits") o.data_bits = one_of(a, value(a), kDataBits);
    else if (a == "--parity") o.parity = one_of(a, value(a), kParities);
    else if (a == "--stop") o.stop = one_of(a, value(a), kStopBits);
    else if (a == "--ldn") o.ldn = value(a);
    else if (a == "--port-use") o.port_use = one_of(a, value(a), kPortUsers);
    else if (a == "--rts" || a == "--no-rts") o.rts = a == "--rts";
    else if (a == "--dtr" || a == "--no-dtr") o.dtr = a == "--dtr";
    else if (a == "--cancel") o.cancel = true;
    else throw UsageError{"unknown option " + a};
  }
  return o;
}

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

int run_list(std::ostream& out) {
  for (const Row& row : rows()) {
    std::vector<std::string> names = registered_devices(*row.cls);
    std::sort(names.begin(), names.end());
    out << row.cls->class_key << ":";
    for (const std::string& n : names) out << " " << n;
    out << "\n";
  }
  return kExitDone;
}

// One line for the probe of `what`; the exit status it gives.
int report_probe(const std::string& what, const Probe& p, std::ostream& out) {
  switch (p.result) {
    case ProbeResult::Answered:
      out << what << ": a printer of this family answered\n";
      return kExitDone;
    case ProbeResult::OtherReply:
      out << what << ": the reply is not this printer family's identification: " << p.reply_hex << "\n";
      break;
    case ProbeResult::NoReply: out << what << ": no reply\n"; break;
    case ProbeResult::NoPort:
      out << what << ": cannot open the port (system error " << p.system_error << ")\n";
      break;
  }
  return kExitRefused;
}

int run_probe(const std::vector<std::string>& args, size_t i, std::ostream& out) {
  if (i >= args.size()) throw UsageError{"probe needs a port"};
  const std::string port = args[i++];
  uint32_t baud = 19200;
  std::optional<std::string> device;
  for (; i < args.size(); ++i) {
    if (args[i] == "--device" && i + 1 < args.size() && port == dr::kPortUsb) {
      device = args[++i];
    } else if (args[i] == "--baud" && i + 1 < args.size()) {
      const std::string& v = args[++i];
      char* end = nullptr;
      const unsigned long b = std::strtoul(v.c_str(), &end, 10);
      if (v.empty() || *end || b == 0 || b > 4000000) throw UsageError{"--baud needs a rate in bits/s"};
      baud = static_cast<uint32_t>(b);
    } else {
      throw UsageError{"unknown option " + args[i]};
    }
  }
  // USB: the named device, else each USB printer attached until one answers.
  if (port == dr::kPortUsb) {
    const std::vector<std::string> devices = device ? std::vector<std::string>{*device} : platform::usb_printer_paths();
    if (devices.empty()) {
      out << port << ": no USB printer is attached\n";
      return kExitRefused;
    }
    for (const std::string& path : devices)
      if (report_probe(port + " " + path, probe_usb_printer(path), out) == kExitDone) return kExitDone;
    return kExitRefused;
  }
  if (port.rfind(dr::kPortTcpPrefix, 0) == 0) {
    std::string host;
    uint16_t tcp_port = 0;
    if (!dr::parse_tcp_address(std::string_view(port).substr(std::string_view(dr::kPortTcpPrefix).size()), &host, &tcp_port))
      throw UsageError{"a network port is TCP:host[:port], not " + port};
    return report_probe(port, probe_network_printer(host, tcp_port), out);
  }
  char* end = nullptr;
  const long n = port.rfind("COM", 0) == 0 && port.size() > 3 ? std::strtol(port.c_str() + 3, &end, 10) : 0;
  if (n < 1 || n > 255 || *end)
    throw UsageError{"probe works on COM ports (COM1 to COM255), USB and TCP:host[:port], not " + port};
  return report_probe(port, probe_printer(static_cast<int>(n), baud), out);
}

}  // namespace

void print_usage(std::ostream& out) {
  out << "usage: regsmith [--registry FILE] list\n"
         "       regsmith [--registry FILE] setup ROW NAME [--port TEXT] [--baud N] [--data-bits N]\n"
         "                [--parity TEXT] [--stop TEXT] [--rts|--no-rts] [--dtr|--no-dtr]\n"
         "                [--ldn NAME] [--port-use NAME] [--cancel]\n"
         "       regsmith [--registry FILE] delete ROW NAME\n"
         "       regsmith probe PORT [--baud N]    PORT: COMn, USB [--device PATH], TCP:host[:port]\n"
         "  ROW: Printer, CashDrawer, VFD, Scanner, MSR, or a class key (POSPrinter, ...)\n"
         "  exit status: 0 done, 1 refused, 2 the registry could not be written, 64 usage\n";
}

int run_command_line(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    size_t i = 0;
    if (i < args.size() && (args[i] == "--help" || args[i] == "-h")) {
      print_usage(out);
      return kExitDone;
    }
    if (i < args.size() && args[i] == "--registry") {
      if (i + 1 >= args.size()) throw UsageError{"--registry needs a file"};
#ifdef _WIN32
      throw UsageError{"--registry is not available in the Windows build, which writes the system registry"};
#else
      setenv("QORVA_REGISTRY", args[i + 1].c_str(), 1);
      i += 2;
#endif
    }
    if (i >= args.size()) throw UsageError{"no command"};
    const std::string command = args[i++];
    if (command == "list") {
      if (i != args.size()) throw UsageError{"list takes no arguments"};
      return run_list(out);
    }
    if (command == "probe") return run_probe(args, i, out);
    if (command != "setup" && command != "delete") throw UsageError{"unknown command " + command};
    if (i + 2 > args.size()) throw UsageError{command + " needs a row and a device name"};
    const Row& row = row_of(args[i]);
    const std::string name = args[i + 1];
    if (command == "delete") {
      if (i + 2 != args.size()) throw UsageError{"delete takes a row and a device name only"};
      PrintedBoxes boxes(out);
      return exit_status(delete_device(*row.cls, name, nullptr));
    }
    const SetupOptions options = parse_setup_options(args, i + 2);
    PrintedBoxes boxes(out);
    script_port_dialog(boxes.ui(), options);
    return exit_status(run_setup(*row.cls, name, nullptr));
  } catch (const UsageError& e) {
    err << "regsmith: " << e.what << "\n";
    print_usage(err);
    return kExitUsage;
  }
}

}  // namespace regsmith

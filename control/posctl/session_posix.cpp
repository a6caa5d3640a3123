// posctl's session in the Linux build: a registry file, and a virtual printer on a
// pseudo-terminal for the run, reached through the SERIALCOMM mapping of a private copy of
// that file (so the run leaves the file as it was).
#include "control/posctl/session.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <vector>

#include "control/pos_printer_control.h"
#include "platform/registry.h"
#include "platform/time.h"
#include "sim/virtual_printer.h"
#include "so/registry/device_registry.h"

namespace posctl {

namespace {

struct PrinterSetup {
  sim::PrinterOptions options;
  bool log = false;
  std::string record_file;
};

// The virtual printer's command-line options, as `vprinter` takes them; the transport options
// are posctl's own business (it always uses a pseudo-terminal).
bool parse_printer_options(const std::string& text, PrinterSetup* setup, std::string* error) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  for (size_t i = 0; i < words.size(); ++i) {
    std::string key = words[i];
    std::string value;
    bool has_value = false;
    if (key.rfind("--", 0) != 0) {
      *error = "--printer: not an option: " + key;
      return false;
    }
    key = key.substr(2);
    if (const size_t eq = key.find('='); eq != std::string::npos) {
      value = key.substr(eq + 1);
      key = key.substr(0, eq);
      has_value = true;
    }
    auto take_value = [&]() {
      if (has_value) return true;
      if (i + 1 >= words.size()) {
        *error = "--printer: --" + key + " needs a value";
        return false;
      }
      value = words[++i];
      return true;
    };
    if (key == "pty") continue;
    if (key == "log") {
      setup->log = true;
      continue;
    }
    if (key == "unpowered") {
      setup->options.unpowered = true;
      continue;
    }
    if (key == "record") {
      if (!take_value()) return false;
      setup->record_file = value;
      continue;
    }
    if (key == "status" || key == "id-reply" || key == "process-id-reply" || key == "reply-delay" ||
        key == "stall-after" || key == "hangup-after" || key == "png" || key == "baud") {
      if (!take_value()) return false;
      std::string why;
      if (!sim::apply_control_line(setup->options, key + " " + value, &why)) {
        *error = "--printer: --" + key + " " + value + ": " + why;
        return false;
      }
      continue;
    }
    *error = "--printer: option not available for the run's printer: --" + key;
    return false;
  }
  return true;
}

// The device entry's "Port" for a device or logical name, as the control finds the entry.
std::string device_port(const std::string& name) {
  std::string device, progid;
  if (!CPosPrinterControl::FindDeviceEntry(name, &device, &progid)) return {};
  device_registry::PrinterEntry entry;
  device_registry::read_printer_entry(device, entry);
  return entry.port_text;
}

class PrinterSession final : public Session {
 public:
  PrinterSession(PrinterSetup setup, std::filesystem::path dir)
      : setup_(std::move(setup)), dir_(std::move(dir)), printer_(setup_.options) {}
  ~PrinterSession() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  bool ok(std::string* error) const {
    if (printer_.ok()) return true;
    *error = "--printer: the virtual printer could not start: " + printer_.error();
    return false;
  }

  void before_open(const std::string& device_name) override {
    const std::string port = device_port(device_name);
    if (port.size() < 4 || port.compare(0, 3, "COM") != 0) return;
    platform::RegKey map;
    if (platform::RegKey::create(platform::RegRoot::LocalMachine, device_registry::kSerialCommKey, map) !=
        platform::RegStatus::Ok)
      return;
    // One device per port: no other mapping may name the same COM port.
    for (const std::string& value : map.value_names())
      if (map.get_string(value).value_or("") == port) map.delete_value(value);
    map.set_string(printer_.slave_path(), port);
  }

  void finish(std::ostream& out) override {
    // The last bytes written may still be on the line (the pseudo-terminal's buffer) when the
    // service object has closed the port: the log and the recording are read once the printer
    // has taken everything, that is when nothing more has come for a while (bounded).
    constexpr int kQuietMs = 200, kBoundMs = 5000;
    size_t seen = printer_.received_count();
    for (platform::Deadline bound(kBoundMs); !bound.expired();) {
      printer_.wait_for_bytes(seen + 1, std::chrono::milliseconds(kQuietMs));
      const size_t now = printer_.received_count();
      if (now == seen) break;
      seen = now;
    }
    if (setup_.log)
      for (const sim::Command& c : printer_.commands()) out << "printer " << sim::format_command(c) << '\n';
    if (!setup_.record_file.empty()) {
      const sim::Bytes bytes = printer_.received();
      std::ofstream f(setup_.record_file, std::ios::binary);
      f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    out.flush();
  }

 private:
  PrinterSetup setup_;
  std::filesystem::path dir_;
  sim::PtyPrinter printer_;
};

class FileSession final : public Session {
 public:
  void before_open(const std::string&) override {}
  void finish(std::ostream&) override {}
};

}  // namespace

std::unique_ptr<Session> start_session(const SessionOptions& options, std::string* error, bool* usage) {
  *usage = false;
  if (options.registry_file) setenv("QORVA_REGISTRY", options.registry_file->c_str(), 1);
  if (!options.printer_options) return std::make_unique<FileSession>();

  PrinterSetup setup;
  if (!parse_printer_options(*options.printer_options, &setup, error)) {
    *usage = true;
    return nullptr;
  }

  // The run's registry: a private copy of the one named, so that the printer's port mapping
  // never reaches the file itself.
  std::string dir_template = (std::filesystem::temp_directory_path() / "posctl-XXXXXX").string();
  if (!mkdtemp(dir_template.data())) {
    *error = "--printer: cannot make a temporary directory";
    return nullptr;
  }
  const std::filesystem::path dir = dir_template;
  const std::filesystem::path copy = dir / "registry.reg";
  std::error_code ec;
  const std::string source = platform::registry_file_path();
  if (std::filesystem::exists(source, ec)) std::filesystem::copy_file(source, copy, ec);
  if (ec) {
    *error = "--printer: cannot copy the registry file " + source + ": " + ec.message();
    std::filesystem::remove_all(dir, ec);
    return nullptr;
  }
  setenv("QORVA_REGISTRY", copy.c_str(), 1);

  auto session = std::make_unique<PrinterSession>(std::move(setup), dir);
  if (!session->ok(error)) return nullptr;
  return session;
}

}  // namespace posctl

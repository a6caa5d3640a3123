// The demo: a virtual printer on a pseudo-terminal, a registry of the demo's own that puts the
// device RX10 on a COM port leading to it, and the service object opening, claiming and
// printing to RX10 as the POS printer control would drive it. At the end it shows what the
// printer received, command by command.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/com.h"
#include "platform/registry.h"
#include "sim/virtual_printer.h"
#include "so/core/POSPrinterSO.h"
#include "so/registry/device_registry.h"

namespace {

constexpr int kComNumber = 5;
bool set(const std::string& path, const std::string& name, const std::string& data) {
  platform::RegKey key;
  return platform::RegKey::create(platform::RegRoot::LocalMachine, path, key) == platform::RegStatus::Ok &&
         key.set_string(name, data) == platform::RegStatus::Ok;
}

// The device entry as the setup tool writes it for RX10 on a serial port, and the COM port
// itself, listed as Windows lists serial ports.
bool write_registry(const std::string& tty) {
  namespace reg = device_registry;
  const std::string com = "COM" + std::to_string(kComNumber);
  const std::string key = reg::device_key_path(reg::kClassPOSPrinter, "RX10");
  return set(reg::kSerialCommKey, tty, com) && set(key, "", "QORVAPTR.POSPrinterSO.1") &&
         set(key, "DeviceClass", "POSPrinter") && set(key, "DeviceName", "RX10") &&
         set(key, "Service", "QORVAPTR.dll") && set(key, "Port", com) &&
         set(key, "BaudRate", "9600") && set(key, "BitLength", "8") &&
         set(key, "Parity", "None") && set(key, "Stop", "1");
}

bool step(const char* what, LONG rc) {
  std::printf("  %-56s result %ld\n", what, static_cast<long>(rc));
  return rc == 0;
}

}  // namespace

int main() {
  // A registry of the demo's own, removed at the end: the machine's is left alone.
  char dir_template[] = "/tmp/qorva-demo-XXXXXX";
  if (!mkdtemp(dir_template)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path dir = dir_template;
  setenv("QORVA_REGISTRY", (dir / "registry.reg").c_str(), 1);

  sim::PtyPrinter printer;
  if (!printer.ok()) {
    std::fprintf(stderr, "cannot start the virtual printer: %s\n", printer.error().c_str());
    return 1;
  }
  std::printf("virtual printer on %s, listed as COM%d\n", printer.slave_path().c_str(), kComNumber);
  if (!write_registry(printer.slave_path())) {
    std::fprintf(stderr, "cannot write the registry file %s\n", (dir / "registry.reg").c_str());
    return 1;
  }
  std::printf("registry: %s (removed at the end)\n\n", (dir / "registry.reg").c_str());

  bool ok = true;
  {
    CPOSPrinterSO so;
    BStr device_class(u"POSPrinter"), device(u"RX10");
    LONG rc = 0;
    std::printf("service object:\n");
    so.OpenService(device_class.get(), device.get(), nullptr, &rc);
    ok = step("OpenService(\"POSPrinter\", \"RX10\")", rc) && ok;
    rc = 0;
    so.ClaimDevice(1000, &rc);
    ok = step("ClaimDevice(1000)", rc) && ok;
    // A short receipt line: centred, then the text and a line feed.
    BStr text(u"\x1b|cAHello from RX10\n");
    rc = 0;
    so.PrintNormal(opos::PTR_S_RECEIPT, text.get(), &rc);
    ok = step("PrintNormal(PTR_S_RECEIPT, ESC|cA \"Hello from RX10\")", rc) && ok;
    rc = 0;
    so.ReleaseDevice(&rc);
    ok = step("ReleaseDevice()", rc) && ok;
    rc = 0;
    so.CloseService(&rc);  // writes everything queued, the reset last
    ok = step("CloseService()", rc) && ok;
  }

  // The reset of CloseService is the last thing sent; the line may still be carrying it.
  printer.wait_for([](const sim::PrinterState& st) { return st.resets >= 2; }, std::chrono::seconds(5));
  std::printf("\nthe printer received %zu bytes:\n", printer.received_count());
  for (const sim::Command& c : printer.commands()) std::printf("  %s\n", sim::format_command(c).c_str());

  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return ok ? 0 : 1;
}

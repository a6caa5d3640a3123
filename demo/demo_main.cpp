// The demo: a virtual printer on a pseudo-terminal, a registry of the demo's own that puts the
// device RX10 on a COM port leading to it, and the printer test utility's sample sales receipt
// printed on RX10 through the POS printer control stand-in, as Slipbench prints it: open, claim,
// enable, the stored logo, the receipt with OPOS escape sequences in one transaction, a barcode,
// a cut, then the bitmap job (the logo, and the colour logo dithered), release, close. At the
// end it shows what the printer received, command by command, and the receipt as the printer
// laid it out, and writes the receipts' pictures (the receipt preview) into the directory given
// as its argument (default: the current directory).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/module.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "sim/preview/receipt_renderer.h"
#include "sim/virtual_printer.h"
#include "so/opos/opos.h"
#include "so/opos/property_table.h"
#include "so/registry/device_registry.h"
#include "testutil/command_line.h"
#include "testutil/standin_channel.h"

namespace {

constexpr int kComNumber = 5;

bool set(const std::string& path, const std::string& name, const std::string& data) {
  platform::RegKey key;
  return platform::RegKey::create(platform::RegRoot::LocalMachine, path, key) == platform::RegStatus::Ok &&
         key.set_string(name, data) == platform::RegStatus::Ok;
}

// The device entry as the setup tool writes it for RX10 on a serial port, and the COM port
// itself, listed as Windows lists serial ports (value name = device, data = "COMn").
bool write_registry(const std::string& tty) {
  namespace reg = device_registry;
  const std::string com = "COM" + std::to_string(kComNumber);
  const std::string key = reg::device_key_path(reg::kClassPOSPrinter, "RX10");
  bool ok = set(reg::kSerialCommKey, tty, com);
  for (const auto& [name, data] : reg::fixed_values(*reg::find_device_class(reg::kClassPOSPrinter), "RX10"))
    ok = set(key, name, data) && ok;
  return ok && set(key, "", "QORVAPTR.POSPrinterSO.1") && set(key, "Port", com) &&
         set(key, "BaudRate", "19200") && set(key, "BitLength", "8") && set(key, "Parity", "NO") &&
         set(key, "Stop", "1") && set(key, "HandShake", "RTS/CTS");
}

// The service object library, registered in the demo's registry as regsvr registers it, so
// that the control finds it by the device entry's ProgID.
bool register_service_object() {
  platform::Module m = platform::Module::load(QORVAPTR_MODULE);
  auto reg = reinterpret_cast<HRESULT (*)()>(m.symbol("DllRegisterServer"));
  return reg && SUCCEEDED(reg());
}

// The receipt as the printer laid it out: each printed item in order, text justified in a
// frame as wide as the printer's font A line.
void show_receipt(const sim::PrinterState& st) {
  constexpr int kColumns = 48;  // 576 dots of 12-dot characters
  struct Item { uint64_t seq; std::string text; };
  std::vector<Item> items;
  for (const sim::TextLine& l : st.lines) {
    std::string text;
    for (const sim::TextSpan& s : l.spans) {
      std::string piece;
      for (char c : s.text) piece.append(s.attributes.width, c);  // double width shown doubled
      if (s.attributes.bold()) piece = "*" + piece + "*";
      text += piece;
    }
    const int room = kColumns - static_cast<int>(text.size());
    const int indent = room <= 0 ? 0 : l.justification == 1 ? room / 2 : l.justification == 2 ? room : 0;
    items.push_back({l.seq, std::string(indent, ' ') + text});
  }
  for (const sim::PrintedBarcode& b : st.barcodes)
    items.push_back({b.seq, "   |||| barcode type " + std::to_string(b.type) + ", " +
                                std::to_string(b.height) + " dots: " +
                                std::string(b.data.begin(), b.data.end()) + " ||||"});
  for (const sim::PrintedImage& im : st.images)
    items.push_back({im.seq, "                  [image " + std::to_string(im.width) + " x " +
                                 std::to_string(im.height) + " dots]"});
  for (const sim::PaperCut& c : st.cuts)
    items.push_back({c.seq, std::string(c.partial ? "- - - - - - - - partial cut - - - - - - - - -"
                                                  : "------------------ cut --------------------")});
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.seq < b.seq; });
  std::printf("\nthe receipt as printed (%d columns; *bold*, double width doubled):\n", kColumns);
  std::printf("  +%s+\n", std::string(kColumns, '-').c_str());
  for (const Item& it : items) std::printf("  |%-*s|\n", kColumns, it.text.c_str());
  std::printf("  +%s+\n", std::string(kColumns, '-').c_str());
}

}  // namespace

// The receipts as the paper shows them, one picture per cut, as receipt-0001.png, ... in dir;
// their paths, or empty with *error set.
std::vector<std::string> write_pictures(const sim::PrinterState& st, const std::filesystem::path& dir,
                                        std::string* error) {
  std::vector<std::string> paths;
  sim::preview::PngReceiptWriter writer(dir.string());
  if (!writer.error().empty()) {
    *error = writer.error();
    return paths;
  }
  writer.set_written_handler([&](const std::string& path) { paths.push_back(path); });
  for (const sim::PrintedItem& item : sim::printed_items(st)) writer.add(item);
  writer.finish();
  if (!writer.error().empty()) *error = writer.error();
  return paths;
}

int main(int argc, char** argv) {
  const std::filesystem::path picture_dir =
      std::filesystem::absolute(argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::path("."));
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
  if (!write_registry(printer.slave_path()) || !register_service_object()) {
    std::fprintf(stderr, "cannot write the demo's files in %s\n", dir.c_str());
    return 1;
  }
  std::printf("registry: %s (removed at the end)\n\n", (dir / "registry.reg").c_str());

  // The utility's jobs, run from the folder that holds its logos (it registers them by the
  // relative file names "Qorva.bmp" and "Qorva.png"): the open sequence, the sample receipt, the
  // bitmap job (the logo, then the colour logo dithered), then Exit.
  std::error_code copy_error;
  std::filesystem::copy_file(SLIPBENCH_LOGO, dir / "Qorva.bmp", copy_error);
  if (!copy_error) std::filesystem::copy_file(SLIPBENCH_COLOUR_LOGO, dir / "Qorva.png", copy_error);
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  std::printf("the printer test utility, through the POS printer control: slipbench RX10 receipt bitmap\n");
  slipbench::CommandLineSystem system;
  system.use_registry = [](const std::string&, std::string*) { return true; };
  system.create_control = [](std::string*) -> std::unique_ptr<slipbench::DispatchChannel> {
    return std::make_unique<slipbench::OwnedStandinChannel>();
  };
  bool ok = !copy_error && slipbench::run_command_line({"RX10", "receipt", "bitmap"}, system, std::cout, std::cerr) == 0;
  std::cout.flush();
  std::filesystem::current_path(cwd);

  // The reset of CloseService is the last thing sent; the line may still be carrying it.
  printer.wait_for([](const sim::PrinterState& st) { return st.resets >= 2; }, std::chrono::seconds(10));
  const sim::PrinterState st = printer.state();
  std::printf("\nthe printer received %zu bytes, %u unknown and %u refused commands:\n",
              printer.received_count(), st.unknown_commands, st.invalid_commands);
  for (const sim::Command& c : printer.commands()) std::printf("  %s\n", sim::format_command(c).c_str());
  show_receipt(st);

  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (st.unknown_commands != 0 || st.invalid_commands != 0) ok = false;
  std::string why;
  const std::vector<std::string> pictures = write_pictures(st, picture_dir, &why);
  if (pictures.empty()) {
    std::fprintf(stderr, "cannot draw the receipt: %s\n", why.empty() ? "nothing printed" : why.c_str());
    ok = false;
  }
  std::printf("\n%s\n", ok ? "demo done: every call succeeded and the printer understood every byte"
                           : "demo FAILED: see the results above");
  for (const std::string& path : pictures) std::printf("the receipt's picture: %s\n", path.c_str());
  return ok ? 0 : 1;
}

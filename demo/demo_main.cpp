// The demo: a virtual printer on a pseudo-terminal, a registry of the demo's own that puts the
// device RX10 on a COM port leading to it, and an application that prints a sample sales
// receipt on RX10 through the POS printer control stand-in, as a POS application would: open,
// claim, enable, a stored logo, the receipt with OPOS escape sequences, a barcode, a cut,
// release, close. At the end it shows what the printer received, command by command, and the
// receipt as the printer laid it out, and writes the receipt's picture (the receipt preview)
// into the directory given as its argument (default: the current directory).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "control/pos_printer_control.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "sim/preview/receipt_renderer.h"
#include "sim/virtual_printer.h"
#include "so/core/opos.h"
#include "so/core/property_table.h"
#include "so/registry/device_registry.h"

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

// A small 1-bit logo, 96 x 24 dots: a frame with a band of diagonal stripes, stored bottom-up
// as BMP files are, colour 0 black.
bool write_logo(const std::filesystem::path& file) {
  const int w = 96, h = 24, stride = w / 8;  // 12 bytes, a multiple of 4
  std::vector<uint8_t> px(static_cast<size_t>(stride) * h, 0xFF);  // 1 bits = white
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool frame = x < 2 || x >= w - 2 || y < 2 || y >= h - 2;
      const bool stripe = y >= 6 && y < h - 6 && ((x + y) / 3) % 2 == 0;
      if (frame || stripe) px[static_cast<size_t>(h - 1 - y) * stride + x / 8] &= ~(0x80 >> (x % 8));
    }
  auto le32 = [](std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
  };
  std::vector<uint8_t> f = {'B', 'M'};
  le32(f, static_cast<uint32_t>(62 + px.size()));
  le32(f, 0);
  le32(f, 62);                                       // pixel data offset
  le32(f, 40);                                       // header size
  le32(f, w);
  le32(f, h);                                        // positive: bottom-up
  f.insert(f.end(), {1, 0, 1, 0});                   // planes, bits per pixel
  le32(f, 0);                                        // no compression
  le32(f, static_cast<uint32_t>(px.size()));         // image size
  le32(f, 2835), le32(f, 2835), le32(f, 2), le32(f, 0);
  f.insert(f.end(), {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0});  // colour 0 black, colour 1 white
  f.insert(f.end(), px.begin(), px.end());
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
  return static_cast<bool>(out);
}

struct Demo {
  CPosPrinterControl control;
  bool ok = true;

  Demo() : control([](const std::string& name, int32_t value) {
             std::printf("  event %s %d\n", name.c_str(), static_cast<int>(value));
           }) {}

  void step(const std::string& what, LONG result) {
    std::printf("  %-58s -> %ld (ResultCode %ld)\n", what.c_str(), static_cast<long>(result),
                static_cast<long>(control.ResultCode()));
    ok = ok && result == 0;
  }
  void print(const std::u16string& text, const std::string& what) {
    step("PrintNormal(2, " + what + ")", control.PrintNormal(opos::PTR_S_RECEIPT, text));
  }
};

std::u16string u(const std::string& s) { return platform::ansi_to_wide(s); }

std::string amount(double dollars) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "$%.2f", dollars);
  return buf;
}

// "name" padded so that the amount ends at the line's last column.
std::string line(const std::string& left, const std::string& right, int width) {
  const int pad = width - static_cast<int>(left.size()) - static_cast<int>(right.size());
  return left + std::string(pad > 0 ? pad : 0, ' ') + right + "\n";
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
  if (!write_registry(printer.slave_path()) || !register_service_object() || !write_logo(dir / "logo.bmp")) {
    std::fprintf(stderr, "cannot write the demo's files in %s\n", dir.c_str());
    return 1;
  }
  std::printf("registry: %s (removed at the end)\n\n", (dir / "registry.reg").c_str());

  bool ok = true;
  {
    Demo d;
    std::printf("the application, through the POS printer control:\n");
    d.step("Open(\"RX10\")", d.control.Open("RX10"));
    d.step("ClaimDevice(1000)", d.control.ClaimDevice(1000));
    d.control.SetNumberProperty(opos::PIDX_DeviceEnabled, 1);
    d.step("DeviceEnabled = TRUE", d.control.ResultCode());
    d.control.SetNumberProperty(opos::PIDX_MapMode, opos::PTR_MM_DOTS);
    d.step("MapMode = PTR_MM_DOTS", d.control.ResultCode());
    d.step("SetBitmap(1, 2, \"logo.bmp\", 96, PTR_BM_CENTER)",
           d.control.SetBitmap(1, opos::PTR_S_RECEIPT, u((dir / "logo.bmp").string()), 96, opos::PTR_BM_CENTER));

    const int L = d.control.GetNumberProperty(opos::PIDX_RecLineChars);
    std::printf("  RecLineChars = %d\n", L);
    const std::string esc = "\x1b";
    d.step("TransactionPrint(2, PTR_TP_TRANSACTION)",
           d.control.TransactionPrint(opos::PTR_S_RECEIPT, opos::PTR_TP_TRANSACTION));
    d.print(u(esc + "|cA" + esc + "|1B\n"), "ESC|cA ESC|1B: the stored logo, centred");
    d.print(u(esc + "|N" + esc + "|cA" + esc + "|bC" + esc + "|2CQORVA MARKET\n"), "ESC|cA ESC|bC ESC|2C \"QORVA MARKET\"");
    d.print(u(esc + "|N" + esc + "|cA123 Harbour Street\n"), "ESC|cA \"123 Harbour Street\"");
    d.print(u(esc + "|N" + esc + "|rATEL 555-0100   C#2\n" + esc + "|200uF"), "ESC|rA \"TEL 555-0100   C#2\" ESC|200uF");
    const struct { const char* name; int price; } kItems[] = {
        {"apples", 10}, {"grapes", 20}, {"bananas", 30}, {"lemons", 40}, {"oranges", 50}};
    int subtotal = 0;
    std::string body = esc + "|N";
    for (const auto& it : kItems) {
      body += line(it.name, amount(it.price), L);
      subtotal += it.price;
    }
    d.print(u(body), "the five item lines");
    const double tax = subtotal * 0.05, total = subtotal * 1.05;
    d.print(u(esc + "|200uF" + esc + "|bC" + line("Before adding tax", amount(subtotal), L)), "ESC|bC subtotal");
    d.print(u(esc + "|N" + esc + "|uC" + line("tax   5.0%", amount(tax), L)), "ESC|uC tax");
    d.print(u(esc + "|N" + esc + "|bC" + esc + "|2C" + line("total", amount(total), L / 2)), "ESC|bC ESC|2C total");
    d.print(u(esc + "|N" + line("Customer's payment", amount(200), L) + line("Change", amount(200 - total), L)),
            "payment and change");
    // Map mode dots: a height of 120 dots, the whole line's width for the module width.
    d.step("PrintBarCode(2, \"4902720005074\", EAN-13, 120, RecLineWidth, centre, below)",
           d.control.PrintBarCode(opos::PTR_S_RECEIPT, u"4902720005074", opos::PTR_BCS_EAN13, 120,
                                  d.control.GetNumberProperty(opos::PIDX_RecLineWidth), opos::PTR_BC_CENTER,
                                  opos::PTR_BC_TEXT_BELOW));
    d.print(u(esc + "|" + std::to_string(d.control.GetNumberProperty(opos::PIDX_RecLinesToPaperCut)) + "lF"),
            "ESC|<RecLinesToPaperCut>lF");
    d.step("CutPaper(100)", d.control.CutPaper(100));
    d.step("TransactionPrint(2, PTR_TP_NORMAL)", d.control.TransactionPrint(opos::PTR_S_RECEIPT, opos::PTR_TP_NORMAL));
    d.step("ReleaseDevice()", d.control.ReleaseDevice());
    d.step("Close()", d.control.Close());  // writes everything queued, the reset last
    ok = d.ok;
  }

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

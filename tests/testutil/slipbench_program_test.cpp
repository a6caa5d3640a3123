// The slipbench program (Linux build) against the virtual printer on a pseudo-terminal: the
// bytes of the sample receipt, the barcode sheet, the logo and the health check as the printer
// receives them, written from the printer command set, and the same bytes again on a second
// run with a fixed SOURCE_DATE_EPOCH.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/virtual_printer.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

Bytes bytes(std::initializer_list<int> b) {
  Bytes out;
  for (int v : b) out.push_back(static_cast<uint8_t>(v));
  return out;
}
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One PrintNormal in dot map mode: select, error recovery, print mode with font A (from the
// print-mode byte in effect), left margin 0, the body, then the trailer that resets size,
// emphasis, underline and reverse.
Bytes normal(const Bytes& body, int print_mode = 0) {
  return bytes({0x1B, 0x3D, 0x01, 0x10, 0x05, 0x02, 0x1B, 0x21, print_mode & ~1, 0x1D, 0x4C, 0x00, 0x00}) + body +
         bytes({0x1D, 0x21, 0x00, 0x1B, 0x47, 0x00, 0x1B, 0x2D, 0x00, 0x1D, 0x42, 0x00});
}
// ESC|N: left, normal size, emphasis, underline and reverse off, print mode 0.
const Bytes kNormal =
    bytes({0x1B, 0x61, 0x00, 0x1D, 0x21, 0x00, 0x1B, 0x47, 0x00, 0x1B, 0x2D, 0x00, 0x1D, 0x42, 0x00, 0x1B, 0x21, 0x00});
// ESC|nuF: default motion units, then feeds of at most 255 units a command.
Bytes unit_feed(int n) {
  Bytes out = bytes({0x1D, 0x50, 0x00, 0x00});
  for (; n > 255; n -= 255) out = out + bytes({0x1B, 0x4A, 0xFF});
  return out + bytes({0x1B, 0x4A, n});
}
// A barcode centred: height, module width, justification, text position, then the data.
Bytes barcode(int height, int module, int text_position, int type, const std::string& data) {
  return bytes({0x1B, 0x3D, 0x01, 0x1D, 0x68, height, 0x1D, 0x77, module, 0x1B, 0x61, 0x01, 0x1D, 0x48,
                text_position, 0x1D, 0x6B, type, static_cast<int>(data.size())}) +
         text(data);
}

// The logo as the printer stores it: the 1-bit file's dots (colour 0 is black, a printed dot),
// padded to whole 8-dot bands and one byte more, sent column after column, top band first,
// the top dot in the high bit.
Bytes logo_image(const std::string& bmp) {
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bmp[at])) | static_cast<uint32_t>(static_cast<uint8_t>(bmp[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bmp[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bmp[at + 3])) << 24;
  };
  const uint32_t offset = u32(10), w = u32(18), h = u32(22), stride = (w + 31) / 32 * 4;
  auto dot = [&](uint32_t x, uint32_t y) {  // y from the top
    if (x >= w || y >= h) return 0;
    const uint8_t b = static_cast<uint8_t>(bmp[offset + (h - 1 - y) * stride + x / 8]);
    return (b & (0x80 >> (x % 8))) ? 0 : 1;
  };
  const uint32_t W = w + 8 - w % 8, H = h + 8 - h % 8;
  Bytes out = bytes({0x1D, 0x2A, static_cast<int>(W / 8), static_cast<int>(H / 8)});
  for (uint32_t c = 0; c < W; ++c)
    for (uint32_t band = 0; band < H / 8; ++band) {
      uint8_t v = 0;
      for (uint32_t k = 0; k < 8; ++k) v = static_cast<uint8_t>(v | dot(c, band * 8 + k) << (7 - k));
      out.push_back(v);
    }
  return out;
}

std::string sp(int n) { return std::string(static_cast<size_t>(n), ' '); }

bool contains(const Bytes& hay, const Bytes& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

class SlipbenchProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qorva-slipbench-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::copy_file(SLIPBENCH_LOGO, dir_ / "Qorva.bmp");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write_registry(const std::string& pty) {
    std::ofstream(dir_ / "registry.reg")
        << "Windows Registry Editor Version 5.00\n\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\RX10]\n"
           "@=\"QORVAPTR.POSPrinterSO.1\"\n\"Port\"=\"COM5\"\n\"BaudRate\"=\"19200\"\n\n"
           "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n\"" + pty + "\"=\"COM5\"\n";
  }
  // Runs slipbench in the test's folder (where the logo is); returns its exit status.
  int run(const std::string& args, const std::string& env = "") {
    const std::string cmd = "cd " + dir_.string() + " && " + env + " " + SLIPBENCH_PROGRAM + " --registry registry.reg " +
                            args + " >out 2>err";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Everything one run sends: the program closes the device (and so waits for its output)
  // before it ends, so the bytes stop growing soon after.
  Bytes recorded(sim::PtyPrinter& printer) {
    size_t n = 0;
    for (int i = 0; i < 50; ++i) {
      printer.wait_for_bytes(n + 1, 100ms);
      if (printer.received_count() == n && i > 2) break;
      n = printer.received_count();
    }
    return printer.received();
  }
  std::string out() { return slurp(dir_ / "out"); }
  std::string err() { return slurp(dir_ / "err"); }

  fs::path dir_;
};

TEST_F(SlipbenchProgramTest, PrintsTheReceiptTheBarcodesTheLogoAndTheHealthCheck) {
  sim::PtyPrinter printer;
  ASSERT_TRUE(printer.ok()) << printer.error();
  write_registry(printer.slave_path());
  ASSERT_EQ(run("--press Start --press Close RX10 receipt barcodes bitmap health", "SOURCE_DATE_EPOCH=1700000000"), 0)
      << out() << err();
  EXPECT_EQ(out(),
            "message \"RiruvURU\" \"CheckHealth method successful.\\n\\nCheckHealthText = Interactive Check : "
            "Complete\\nResultCodeExtended = 0\" -> OK\n"
            "dialog \"Printer Check Health Interactive\" result \"OPOS_SUCCESS\"\n");
  const Bytes got = recorded(printer);

  // Claim: select, identification request, initialise.
  ASSERT_GE(got.size(), 8u);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 8), bytes({0x1B, 0x3D, 0x01, 0x1D, 0x49, 0x42, 0x1B, 0x40}));

  // The open sequence registers the logo: 131 x 48 dots become 17 x 7 bands of 8.
  const Bytes image = logo_image(slurp(SLIPBENCH_LOGO));
  ASSERT_EQ(image.size(), 4u + 136 * 56 / 8);
  EXPECT_TRUE(contains(got, image)) << "the logo's define command";
  const Bytes print_logo = normal(image + bytes({0x1D, 0x2F, 0x00}));

  // The sample receipt, line by line, RecLineChars 42 and RecLinesToPaperCut 5.
  auto line = [](const std::string& s) { return text(s + "\n"); };
  const Bytes receipt =
      print_logo + normal(kNormal + line("123xxstreet, Taipei, Taiwan")) +
      normal(bytes({0x1B, 0x61, 0x02}) + line("TEL 9999-99-9999   C#2")) + normal(unit_feed(200)) +
      normal(bytes({0x1B, 0x61, 0x01}) + line("November 14, 2023  PM 10:13")) + normal(unit_feed(500)) +
      normal(line("apples" + sp(30) + "$10.00")) + normal(line("grapes" + sp(30) + "$20.00")) +
      normal(line("bananas" + sp(29) + "$30.00")) + normal(line("lemons" + sp(30) + "$40.00")) +
      normal(line("oranges" + sp(29) + "$50.00")) + normal(unit_feed(200)) +
      normal(bytes({0x1B, 0x47, 0x01}) + line("Before adding tax" + sp(18) + "$150.00")) +
      normal(kNormal + bytes({0x1B, 0x2D, 0x01}) + line("tax   5.0%" + sp(27) + "$7.50")) +
      // Bold, then double width (print mode 20), which the next line's prologue keeps.
      normal(kNormal + bytes({0x1B, 0x47, 0x01, 0x1B, 0x21, 0x20}) + line("total" + sp(9) + "$157.50")) +
      normal(kNormal + line("Customer's payment" + sp(17) + "$200.00"), 0x20) +
      normal(line("Change" + sp(30) + "$42.50")) +
      // EAN-13, height 1000 dots out of range (162), 72 mm wide: module width 5, text below.
      barcode(0xA2, 5, 2, 0x43, "4902720005074") + normal(bytes({0x1B, 0x64, 0x05})) + bytes({0x1B, 0x69});
  EXPECT_TRUE(contains(got, receipt)) << "the sample receipt";

  // The barcode sheet: five labels in font A, each with its barcode, text above and below.
  auto label = [&](const std::string& s) { return normal(kNormal + bytes({0x1B, 0x21, 0x00}) + line(s)); };
  const Bytes sheet = label("EAN-13") + barcode(0xA2, 5, 3, 0x43, "4902720005074") + label("EAN-8") +
                      barcode(0xA2, 3, 3, 0x44, "48247320") + label("UPC-A") + barcode(0xA2, 5, 3, 0x41, "12345678901") +
                      label("Codabar") + barcode(0xA2, 3, 3, 0x47, "A3939889B") + label("Code-39") +
                      barcode(0xA2, 3, 3, 0x45, "TEST") + bytes({0x1D, 0x56, 0x42, 0x00});
  EXPECT_TRUE(contains(got, sheet)) << "the barcode sheet";

  // The bitmap job: the logo, then feed 5 lines and cut 10 units past the cutting position.
  EXPECT_TRUE(contains(got, print_logo + normal(bytes({0x1B, 0x64, 0x05, 0x1D, 0x56, 0x42, 0x0A}))))
      << "the bitmap job";

  // The health check: the status query, then the test receipt.
  EXPECT_TRUE(contains(got, bytes({0x10, 0x04, 0x01}) + text("Interactive Check!\n")));

  // The jobs arrive in the order they were run.
  auto at = [&](const Bytes& b) { return std::search(got.begin(), got.end(), b.begin(), b.end()) - got.begin(); };
  EXPECT_LT(at(receipt), at(sheet));
  EXPECT_LT(at(sheet), at(text("Interactive Check!\n")));
}

TEST_F(SlipbenchProgramTest, SourceDateEpochMakesTwoRunsIdentical) {
  Bytes first;
  for (int i = 0; i < 2; ++i) {
    sim::PtyPrinter printer;
    ASSERT_TRUE(printer.ok()) << printer.error();
    write_registry(printer.slave_path());
    ASSERT_EQ(run("RX10 receipt barcodes bitmap", "SOURCE_DATE_EPOCH=1234567890"), 0) << out() << err();
    const Bytes got = recorded(printer);
    ASSERT_TRUE(contains(got, text("February 13, 2009  PM 11:31\n")));
    if (i == 0) first = got;
    else EXPECT_EQ(got, first);
  }
}

TEST_F(SlipbenchProgramTest, ListsTheRegisteredPrinters) {
  write_registry("/dev/null");
  EXPECT_EQ(run("list"), 0) << err();
  EXPECT_EQ(out(), "RX10\n");
  std::ofstream(dir_ / "registry.reg") << "Windows Registry Editor Version 5.00\n";
  EXPECT_EQ(run("list"), 1);
  EXPECT_EQ(out(), "message \"Slipbench\" \"No POS Device Registried!\" -> OK\n");
}

}  // namespace

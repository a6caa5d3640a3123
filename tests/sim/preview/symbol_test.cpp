// Two-dimensional symbols end to end: the service object's bytes for PrintBarCode, parsed by the
// virtual printer, drawn in the preview, and read back from the picture by a decoder of its own
// (zxing-cpp) to the exact data.
#include <gtest/gtest.h>

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <string>

#include "sim/preview/receipt_renderer.h"
#include "sim/virtual_printer.h"
#include "so/render/barcode_2d.h"
#include "tests/render/symbol_payloads.h"

using namespace symbol_payloads;

namespace {

struct Printed {
  sim::PrinterState state;
  std::vector<sim::Command> log;
  sim::preview::Picture picture;
};

// The job of PrintBarCode for the symbology, fed to a printer and drawn.
Printed print(const std::string& data, int32_t symbology, int32_t height, int32_t width) {
  render::Bytes job;
  EXPECT_EQ(render::build_symbol_2d(data, {symbology, height, width, -2, -11, 1}, job),
            render::BarcodeResult::Ok);
  sim::Printer p;
  p.feed(job);
  p.feed(std::string_view("\x1B" "d\x03", 3));  // print and feed 3 lines
  Printed out{p.state(), p.commands(), {}};
  std::string error;
  auto pictures = sim::preview::render_receipts(sim::printed_items(p.state()), &error);
  EXPECT_EQ(error, "");
  if (pictures.size() == 1) out.picture = std::move(pictures[0]);
  return out;
}

struct Box {
  int left = 0, top = 0, right = -1, bottom = -1;  // inclusive
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

Box printed_box(const sim::preview::Picture& pic) {
  Box b{pic.width, pic.height, -1, -1};
  for (int y = 0; y < pic.height; ++y)
    for (int x = 0; x < pic.width; ++x)
      if (pic.dot(x, y)) {
        b.left = std::min(b.left, x), b.right = std::max(b.right, x);
        b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
      }
  return b;
}

// The picture as grey levels with a white border, decoded.
ZXing::Result decode(const sim::preview::Picture& pic, ZXing::BarcodeFormat format) {
  constexpr int kBorder = 40;
  const int w = pic.width + 2 * kBorder, h = pic.height + 2 * kBorder;
  std::vector<uint8_t> grey(size_t(w) * size_t(h), 255);
  for (int y = 0; y < pic.height; ++y)
    for (int x = 0; x < pic.width; ++x)
      if (pic.dot(x, y)) grey[size_t(y + kBorder) * size_t(w) + size_t(x + kBorder)] = 0;
  ZXing::DecodeHints hints;
  hints.setFormats(format);
  // The MaxiCode reader only reads a picture that holds the symbol alone.
  hints.setIsPure(format == ZXing::BarcodeFormat::MaxiCode);
  hints.setTryHarder(true);
  return ZXing::ReadBarcode({grey.data(), w, h, ZXing::ImageFormat::Lum}, hints);
}



}  // namespace

TEST(Symbol2DPreview, EachSymbolDecodesToItsData) {
  struct Case {
    const char* what;
    std::string data;
    int32_t symbology, height, width;
    ZXing::BarcodeFormat format;
  } cases[] = {
      {"QR Code, a 120-character URL", url120(), 204, 400, 400, ZXing::BarcodeFormat::QRCode},
      {"QR Code, UTF-8 text", "Caf\xC3\xA9 \xE2\x82\xAC 4,50 \xE2\x80\x94 danke", 204, 300, 300,
       ZXing::BarcodeFormat::QRCode},
      {"Micro QR Code", "12345", 205, 130, 130, ZXing::BarcodeFormat::MicroQRCode},
      {"PDF417, a 300-character text", text300(), 201, 24, 512, ZXing::BarcodeFormat::PDF417},
      {"Data Matrix, a GS1 element string", kGs1, 203, 200,
       200, ZXing::BarcodeFormat::DataMatrix},
      {"Aztec Code", "AZTEC CODE", 206, 150, 150, ZXing::BarcodeFormat::Aztec},
      {"Aztec Code, full range", "Order 4711, table 12: 2 x espresso, 1 x croissant", 206, 300, 300,
       ZXing::BarcodeFormat::Aztec},
      {"MaxiCode, a postal message", kPostal, 202, 300, 300,
       ZXing::BarcodeFormat::MaxiCode},
      {"MaxiCode, mode 4", "Hello MaxiCode", 202, 300, 300, ZXing::BarcodeFormat::MaxiCode},
      {"MaxiCode, a carrier's message with its header", kCarrier, 202, 300, 300,
       ZXing::BarcodeFormat::MaxiCode},
      {"MaxiCode, mode 3", "W1A1AA\x1D" "826\x1D" "001\x1D" "LONDON", 202, 300, 300,
       ZXing::BarcodeFormat::MaxiCode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Printed p = print(c.data, c.symbology, c.height, c.width);
    ASSERT_EQ(p.state.barcodes.size(), 1u);
    EXPECT_EQ(p.state.invalid_commands, 0u);
    ASSERT_GT(p.picture.height, 0);
    const ZXing::Result r = decode(p.picture, c.format);
    ASSERT_TRUE(r.isValid());
    EXPECT_EQ(r.text(), c.data);
    // Centred on the print area, inside the Width asked for.
    const Box box = printed_box(p.picture);
    EXPECT_LE(box.width(), std::min(c.width, render::kSymbolAreaDots));
    EXPECT_NEAR((box.left + box.right + 1) / 2.0, sim::preview::kPaperWidthDots / 2.0, 1.0);
  }
}

TEST(Symbol2DPreview, TheSymbolHasTheModuleSizeItWasSent) {
  // Version 7 or smaller at 8 dots a module: 17 + 4v modules of 8 dots, square.
  const Printed qr = print(url120(), 204, 400, 400);
  const Box box = printed_box(qr.picture);
  EXPECT_EQ(box.width(), box.height());
  EXPECT_EQ(box.width() % 8, 0);
  EXPECT_EQ((box.width() / 8 - 17) % 4, 0);
  EXPECT_LE(box.width(), 45 * 8);

  // MicroPDF417 of one column at 5 dots a module: 38 modules, rows of 4 module widths. No
  // decoder here reads MicroPDF417, so its size and rows are what is checked.
  const Printed micro = print("Micro PDF", 207, 20, 200);
  ASSERT_EQ(micro.state.barcodes.size(), 1u);
  EXPECT_EQ(micro.state.barcodes[0].symbol_settings.pdf417_options, render::kPdf417Micro);
  const Box m = printed_box(micro.picture);
  EXPECT_EQ(m.width(), 38 * 5);
  EXPECT_EQ(m.height() % 20, 0);
  for (int y = m.top; y <= m.bottom; y += 20)  // each row is 20 dots of one pattern
    for (int dy = 1; dy < 20; ++dy)
      for (int x = m.left; x <= m.right; ++x) ASSERT_EQ(micro.picture.dot(x, y), micro.picture.dot(x, y + dy));
}

TEST(Symbol2DPreview, ThePrinterLogsEachFunctionAndRefusesWhatItCannotPrint) {
  const Printed qr = print("12345", 205, 130, 130);
  std::vector<std::string> meanings;
  for (const sim::Command& c : qr.log)
    if (c.op == 0x1D28) meanings.push_back(c.meaning);
  EXPECT_EQ(meanings, (std::vector<std::string>{"QR Code: model 51", "QR Code: module size 10",
                                                "QR Code: error correction 49",
                                                "QR Code: store 5 data bytes",
                                                "QR Code: print 5 data bytes"}));

  // A print with no data stored, a symbol type the printer lacks and a setting out of range
  // are consumed and print nothing.
  sim::Printer p;
  p.feed(std::string_view("\x1D(k\x03\x00" "1Q0" "\x1D(k\x03\x00" "3C\x03" "\x1D(k\x03\x00" "1C\x11", 24));
  EXPECT_TRUE(p.state().barcodes.empty());
  EXPECT_EQ(p.state().invalid_commands, 3u);
  EXPECT_EQ(p.state().symbols.qr_module, 3);
  EXPECT_FALSE(p.mid_command());
}

// A whole print session against the virtual printer: open, claim, text with every escape form,
// a barcode of each symbology, a stored and a printed bitmap, a transaction and cuts. The
// printer must know every byte it received, and its state must show what was printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include "picture_files.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/ui_script.h"
#include "render_test_util.h"
#include "so/registry/device_registry.h"
#include "so/render/bitmap.h"
#include "so/render/code_tables.h"
#include "tests/support/spine_env.h"

using namespace opos;
using render_test::make_bmp;
using render_test::picture;
namespace fs = std::filesystem;

namespace {

class PrintSession : public spine::ServiceTest {
 protected:
  void SetUp() override {
    TraceLog::set_sink([this](const TraceLog*, const std::string& line) {
      render_test::Bytes job;
      if (!render_test::queued_job(line, job)) return;
      std::lock_guard<std::mutex> lock(mu_);
      queued_bytes_ += job.size();
    });
    previous_ui_ = platform::set_ui_hook(&ui_);
    spine::ServiceTest::SetUp();
    dir_ = fs::temp_directory_path() / ("qorva-session-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    spine::ServiceTest::TearDown();
    TraceLog::set_sink({});
    platform::set_ui_hook(previous_ui_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  size_t queued_bytes() {
    std::lock_guard<std::mutex> lock(mu_);
    return queued_bytes_;
  }
  // Waits until the printer has every byte the object queued, and parses them as the printer
  // does: every command must be one the printer knows.
  void parse_everything_received(sim::Printer& parser) {
    ASSERT_TRUE(printer_->wait_for_bytes(queued_bytes(), std::chrono::seconds(20)))
        << printer_->received().size() << " of " << queued_bytes();
    parser.feed(printer_->received());
    parser.flush();
    for (const sim::Command& c : parser.commands())
      EXPECT_TRUE(c.kind != sim::CommandKind::Unknown && c.kind != sim::CommandKind::Invalid)
          << sim::format_command(c);
  }
  BStr bmp_file(const char* name, const render_test::Bytes& bytes) {
    fs::path p = dir_ / name;
    std::FILE* f = std::fopen(p.string().c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    return BStr(p.u16string());
  }
  LONG print(std::u16string_view text) {
    BStr data(text);
    LONG rc = 0;
    ++print_normal_calls_;
    return so_->PrintNormal(PTR_S_RECEIPT, data.get(), &rc);
  }

  platform::ScriptedUiHook ui_;
  platform::UiHook* previous_ui_ = nullptr;
  fs::path dir_;
  std::mutex mu_;
  size_t queued_bytes_ = 0;
  int print_normal_calls_ = 0;
};

bool all_black(int, int) { return true; }
bool frame(int r, int c) { return r == 0 || r == 7 || c == 0 || c == 15; }

const sim::TextSpan* find_span(const sim::PrinterState& st, const std::string& text,
                               const sim::TextLine** line = nullptr) {
  for (const sim::TextLine& l : st.lines)
    for (const sim::TextSpan& s : l.spans)
      if (s.text == text) {
        if (line) *line = &l;
        return &s;
      }
  return nullptr;
}

}  // namespace

TEST_F(PrintSession, EverythingPrintsAndThePrinterKnowsEveryByte) {
  ASSERT_EQ(open(), 0);
  ASSERT_EQ(claim(), 0);
  LONG rc = 0;

  // Text with every form of the escape table.
  ASSERT_EQ(print(u"\x1B|cA\x1B|bC\x1B|4CGRAND CAFE\x1B|N\n"), 0);
  print(u"\x1B|lA\x1B|uCunder\x1B|2uCtwo\x1B|0uC\x1B|N\n");
  print(u"\x1B|rA\x1B|rvCrev\x1B|N\n");
  print(u"\x1B|1fTfa\x1B|2fTfb\x1B|0fT\n");
  print(u"\x1B|3vCv\x1B|vC\x1B|2hCh\x1B|hC\x1B|3Cdh\x1B|2Cdw\x1B|1C\x1B|N\n");
  print(u"\x1B|3lF\x1B|lF\x1B|300lF\x1B|20uF\x1B|uF");
  print(u"cut\n\x1B|fP\x1B|30fP\x1B|sP\x1B|5P\x1B|P");
  print(u"rot\n");
  so_->RotatePrint(PTR_S_RECEIPT, PTR_RP_NORMAL, &rc);
  print(u"flat\n");

  // One barcode of each symbology of the table.
  struct Code {
    LONG symbology;
    const char16_t* data;
    uint8_t type;
  } codes[] = {
      {PTR_BCS_UPCA, u"01234567890", 0x41}, {PTR_BCS_UPCE, u"0123456", 0x42},
      {PTR_BCS_EAN8, u"4901234", 0x44},     {PTR_BCS_EAN13, u"490123456789", 0x43},
      {PTR_BCS_ITF, u"123456", 0x46},       {PTR_BCS_Codabar, u"A1234A", 0x47},
      {PTR_BCS_Code39, u"CODE39", 0x45},    {PTR_BCS_Code93, u"CODE93", 0x48},
      {PTR_BCS_Code128, u"Code128", 0x49},
  };
  for (const Code& c : codes) {
    BStr data(c.data);
    EXPECT_EQ(so_->PrintBarCode(PTR_S_RECEIPT, data.get(), c.symbology, 80, 200, PTR_BC_CENTER,
                                PTR_BC_TEXT_BELOW, &rc), 0)
        << c.symbology;
  }

  // A stored bitmap, printed by its escape; a bitmap printed from its file.
  BStr logo = bmp_file("logo.bmp", make_bmp(picture(8, 8, all_black)));
  ASSERT_EQ(so_->SetBitmap(3, PTR_S_RECEIPT, logo.get(), 0, PTR_BM_CENTER, &rc), 0);
  print(u"\x1B|3B");
  // Colour 0 black, as most monochrome files have it: PrintBitmap prints the 0 bits.
  render_test::BmpOptions black_first;
  black_first.entry0_black = true;
  BStr framed = bmp_file("frame.bmp", make_bmp(picture(16, 8, frame), black_first));
  ASSERT_EQ(so_->PrintBitmap(PTR_S_RECEIPT, framed.get(), 0, PTR_BM_CENTER, &rc), 0);

  // A transaction, then the final cut.
  so_->TransactionPrint(PTR_S_RECEIPT, PTR_TP_TRANSACTION, &rc);
  print(u"\x1B|cAin transaction\n");
  so_->CutPaper(50, &rc);
  so_->TransactionPrint(PTR_S_RECEIPT, PTR_TP_NORMAL, &rc);
  so_->CutPaper(100, &rc);
  close();

  sim::Printer parser;
  ASSERT_NO_FATAL_FAILURE(parse_everything_received(parser));
  const sim::PrinterState& st = parser.state();
  EXPECT_TRUE(ui_.boxes().empty());

  // Text attributes as the escapes set them.
  const sim::TextLine* line = nullptr;
  const sim::TextSpan* s = find_span(st, "GRAND CAFE", &line);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(line->justification, 1);
  EXPECT_TRUE(s->attributes.emphasis);
  EXPECT_EQ(s->attributes.width, 2);
  EXPECT_EQ(s->attributes.height, 2);
  ASSERT_NE(s = find_span(st, "under", &line), nullptr);
  EXPECT_EQ(line->justification, 0);
  EXPECT_EQ(s->attributes.underline, 1);
  EXPECT_FALSE(s->attributes.emphasis);  // the trailer of the call before ended it
  EXPECT_EQ(s->attributes.width, 1);      // "N" ended the double size
  ASSERT_NE(s = find_span(st, "two"), nullptr);
  EXPECT_EQ(s->attributes.underline, 2);
  ASSERT_NE(s = find_span(st, "rev", &line), nullptr);
  EXPECT_EQ(line->justification, 2);
  EXPECT_TRUE(s->attributes.reverse);
  ASSERT_NE(s = find_span(st, "fa"), nullptr);
  EXPECT_EQ(s->attributes.font, 0);
  ASSERT_NE(s = find_span(st, "fb"), nullptr);
  EXPECT_EQ(s->attributes.font, 1);
  ASSERT_NE(s = find_span(st, "v"), nullptr);
  EXPECT_EQ(s->attributes.height, 4);
  ASSERT_NE(s = find_span(st, "h"), nullptr);
  EXPECT_EQ(s->attributes.width, 3);
  ASSERT_NE(s = find_span(st, "dh"), nullptr);
  EXPECT_EQ(s->attributes.height, 2);
  ASSERT_NE(s = find_span(st, "dw"), nullptr);
  EXPECT_EQ(s->attributes.width, 2);
  ASSERT_NE(s = find_span(st, "rot"), nullptr);
  EXPECT_EQ(s->attributes.rotation, 1);  // the plain cut form leaves rotation on
  ASSERT_NE(s = find_span(st, "flat"), nullptr);
  EXPECT_EQ(s->attributes.rotation, 0);  // until RotatePrint turns it off
  ASSERT_NE(s = find_span(st, "in transaction", &line), nullptr);
  EXPECT_EQ(line->justification, 1);

  // Feeds: 3 + 0 + 300 lines, then the lines fed before each of the three feed-and-cuts.
  EXPECT_EQ(st.fed_lines, 303u + 3 * 5);
  EXPECT_EQ(st.fed_units, 20u);

  // Cuts: fP, 30fP, sP, 5P, P, then CutPaper 50 in the transaction and CutPaper 100.
  ASSERT_EQ(st.cuts.size(), 7u);
  EXPECT_EQ(st.cuts[1].feed_units, 30);
  EXPECT_EQ(st.cuts[5].op, 0x1D56);
  EXPECT_EQ(st.cuts[6].op, 0x1B69);
  EXPECT_LT(line->seq, st.cuts[5].seq);  // the transaction's text before its cut

  ASSERT_EQ(st.barcodes.size(), 9u);
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(st.barcodes[i].type, codes[i].type);
    EXPECT_EQ(st.barcodes[i].hri, 2);
    EXPECT_EQ(st.barcodes[i].justification, 1);
  }
  EXPECT_EQ(st.barcodes[8].data, render_test::hex("7B 42 43 6F 64 65 31 32 38"));

  // The stored image, and the raster image centred.
  ASSERT_EQ(st.images.size(), 2u);
  EXPECT_EQ(st.images[0].kind, sim::PrintedImage::Kind::Downloaded);
  EXPECT_EQ(st.images[0].width, 16);
  EXPECT_EQ(st.images[0].height, 16);
  EXPECT_EQ(st.images[0].data,
            render_test::Bytes((*so_internals(*so_).session().bitmap_slots)[3].data,
                              (*so_internals(*so_).session().bitmap_slots)[3].data + 32));
  EXPECT_EQ(st.images[1].kind, sim::PrintedImage::Kind::Raster);
  EXPECT_EQ(st.images[1].width, 32);  // four bytes a row: the file's stride
  EXPECT_EQ(st.images[1].height, 8);
  EXPECT_EQ(st.images[1].justification, 1);
  // The frame's top row: its 16 dots, then the row padding.
  EXPECT_EQ(render_test::Bytes(st.images[1].data.begin(), st.images[1].data.begin() + 4),
            render_test::hex("FF FF 00 00"));
  EXPECT_EQ(render_test::Bytes(st.images[1].data.begin() + 4, st.images[1].data.begin() + 8),
            render_test::hex("80 01 00 00"));

  EXPECT_EQ(st.recover_requests, static_cast<uint32_t>(print_normal_calls_));
  EXPECT_EQ(st.process_id_requests, 1u);
  EXPECT_EQ(st.resets, 2u);  // after the claim and at the close
}

// Pictures and two-dimensional symbols over the line: the device entry's "Dither" value picks
// the threshold, so a flat-colour PNG logo arrives exactly; a symbol of each symbology arrives
// as commands the printer takes and prints.
TEST_F(PrintSession, ColourPicturesAndTwoDimensionalSymbolsArrive) {
  platform::RegKey key;
  ASSERT_EQ(platform::RegKey::open(platform::RegRoot::LocalMachine,
                                   device_registry::device_key_path("POSPrinter", spine::device_name()),
                                   platform::RegAccess::Write, key),
            platform::RegStatus::Ok);
  key.set_string("Dither", "threshold");
  ASSERT_EQ(open(), 0);
  ASSERT_EQ(claim(), 0);
  LONG rc = 0;

  constexpr int W = 140, H = 90;
  BStr png = bmp_file("logo.png", picture_files::make_png(W, H, picture_files::logo));
  ASSERT_EQ(so_->PrintBitmap(PTR_S_RECEIPT, png.get(), render::kBitmapAsIs, PTR_BM_CENTER, &rc), 0);
  ASSERT_EQ(so_->SetBitmap(1, PTR_S_RECEIPT, png.get(), 70, PTR_BM_CENTER, &rc), 0);
  const int32_t symbologies[] = {201, 202, 203, 204, 205, 206, 207};
  const std::u16string data[] = {u"PDF417 on a receipt", u"HELLO MAXICODE", u"0109506000134352",
                                 u"https://example.com/r/1", u"12345", u"AZTEC", u"Micro"};
  for (size_t i = 0; i < 7; ++i) {
    BStr d(data[i]);
    EXPECT_EQ(so_->PrintBarCode(PTR_S_RECEIPT, d.get(), symbologies[i], 300, 300, PTR_BC_CENTER,
                                PTR_BC_TEXT_NONE, &rc), 0)
        << symbologies[i];
  }
  close();

  sim::Printer parser;
  ASSERT_NO_FATAL_FAILURE(parse_everything_received(parser));
  const sim::PrinterState& st = parser.state();
  EXPECT_TRUE(ui_.boxes().empty());

  ASSERT_EQ(st.images.size(), 1u);
  const sim::PrintedImage& img = st.images[0];
  EXPECT_EQ(img.width, 144);  // 18 bytes a row
  ASSERT_EQ(img.height, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      ASSERT_EQ((img.data[size_t(y) * 18 + size_t(x / 8)] >> (7 - x % 8)) & 1,
                picture_files::luminance(picture_files::logo(x, y)) < 128 ? 1 : 0)
          << x << "," << y;
  // Stored at half the size: 70 x 45 dots, padded to 72 x 48.
  EXPECT_EQ(so_internals(*so_).session().bitmap_slots->at(1).width, 72);
  EXPECT_EQ(so_internals(*so_).session().bitmap_slots->at(1).height, 48);

  ASSERT_EQ(st.barcodes.size(), 7u);
  const uint8_t cn[] = {48, 50, 54, 49, 49, 53, 48};
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(st.barcodes[i].symbol, cn[i]) << i;
    EXPECT_EQ(platform::utf8_to_utf16(std::string(st.barcodes[i].data.begin(), st.barcodes[i].data.end())), data[i]);
  }
}

// The Unicode character set over the line: a text of several code tables arrives as spans in
// the tables the printer switched to, decoding back to the text; a Hebrew line arrives as a
// raster image of font A's height.
TEST_F(PrintSession, UnicodeTextArrivesInItsTablesAndDrawn) {
  ASSERT_EQ(open(), 0);
  ASSERT_EQ(claim(), 0);
  so_->SetPropertyNumber(PIDX_DeviceEnabled, 1);
  so_->SetPropertyNumber(PIDX_CharacterSet, 997);
  const std::u16string mixed = u"Gr\u00FC\u00DFe, \u00BD \u20AC \u2014 \u03A9\u043C\u0435\u0433\u0430 \u017D";
  ASSERT_EQ(print(mixed + u"\n\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD\nend\n"), 0);
  close();

  sim::Printer parser;
  ASSERT_NO_FATAL_FAILURE(parse_everything_received(parser));
  const sim::PrinterState& st = parser.state();

  // The first line, read through the table each span was printed in.
  ASSERT_GE(st.lines.size(), 2u);
  std::u16string read;
  for (const sim::TextSpan& s : st.lines[0].spans) {
    const render::CodeTable* table = nullptr;
    for (const auto& t : render::kCodeTables)
      if (t.table == s.attributes.code_table) table = &t;
    ASSERT_NE(table, nullptr) << int(s.attributes.code_table);
    for (char ch : s.text) {
      const auto b = static_cast<uint8_t>(ch);
      read += b < 0x80 ? static_cast<char16_t>(b) : table->upper[b - 0x80];
    }
  }
  EXPECT_EQ(read, mixed);
  ASSERT_EQ(st.images.size(), 1u);
  EXPECT_EQ(st.images[0].kind, sim::PrintedImage::Kind::Raster);
  EXPECT_EQ(st.images[0].height, 24);
  EXPECT_GT(st.images[0].width, 16);
  EXPECT_LT(st.lines[0].seq, st.images[0].seq);
  ASSERT_NE(find_span(st, "end"), nullptr);
}

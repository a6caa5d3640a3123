// The receipt preview: pictures of every text attribute, each barcode symbology and each image
// form against reviewed reference pictures (drawn with the pinned font), one changed byte
// changing only its own place, barcodes that a scanner reads back, one picture per cut, and
// a long recording drawn in the memory of one receipt.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "receipts.h"
#include "sample_job.h"
#include "sim/preview/receipt_renderer.h"
#include "so/render/text_encoding.h"
#include "tests/sim/memory_check.h"

extern char** environ;

namespace preview_test {
namespace {

namespace fs = std::filesystem;
using sim::Bytes;
using sim::preview::Picture;

std::vector<Picture> draw(const Bytes& bytes) {
  sim::Printer p;
  p.feed(bytes);
  std::string error;
  auto pictures = sim::preview::render_receipts(sim::printed_items(p.state()), &error);
  EXPECT_EQ(error, "");
  return pictures;
}

std::string run(const std::string& command) {
  std::string out;
  if (std::FILE* f = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    ::pclose(f);
  }
  return out;
}

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// "PACKAGE VERSION" of the font the reference pictures were drawn with.
std::string pinned_font() {
  std::string s = slurp(fs::path(GOLDEN_DIR) / "font-package");
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}
std::string installed_font() {
  const std::string pin = pinned_font();
  const std::string package = pin.substr(0, pin.find(' '));
  return package + " " + run("dpkg-query -W -f='${Version}' " + package + " 2>/dev/null");
}

struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // x1, y1 exclusive
  bool empty() const { return x1 < 0; }
  void add(int x, int y) {
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
  }
  bool inside(const Box& o) const {
    return x0 >= o.x0 && y0 >= o.y0 && x1 <= o.x1 && y1 <= o.y1;
  }
};
std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << "[" << b.x0 << "," << b.x1 << ") x [" << b.y0 << "," << b.y1 << ")";
}

// Where two pictures of the same size differ.
Box difference(const Picture& a, const Picture& b) {
  Box box;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.dot(x, y) != b.dot(x, y)) box.add(x, y);
  return box;
}

// Compares with the reviewed reference GOLDEN_DIR/NAME.png. The picture drawn is always left
// in ACTUAL_DIR/NAME.png, to be looked at when they differ.
void expect_golden(const std::string& name, const Picture& picture) {
  fs::create_directories(ACTUAL_DIR);
  const fs::path actual = fs::path(ACTUAL_DIR) / (name + ".png");
  const fs::path golden = fs::path(GOLDEN_DIR) / (name + ".png");
  std::string error;
  ASSERT_TRUE(sim::preview::write_png(picture, actual, &error)) << error;
  ASSERT_EQ(installed_font(), pinned_font()) << "the reference pictures are drawn with the pinned font";
  Picture ref;
  ASSERT_TRUE(sim::preview::read_png(golden, &ref, &error))
      << error << "\nno reference picture: look at " << actual << " and, when right, copy it there";
  ASSERT_EQ(picture.width, ref.width) << actual;
  ASSERT_EQ(picture.height, ref.height) << actual;
  const Box d = difference(picture, ref);
  EXPECT_TRUE(d.empty()) << name << " differs from its reference in " << d << ": see " << actual;
}

// Every text attribute, each barcode symbology, each image form and the sample receipt, each
// one picture, as its reference shows it.
TEST(PreviewGolden, EachReceiptMatchesItsReference) {
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {{"attributes", attributes_receipt()},
               {"barcodes", barcodes_receipt()},
               {"images", images_receipt()},
               {"sample-receipt", sample_receipt_job()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pictures = draw(c.bytes);
    ASSERT_EQ(pictures.size(), 1u);
    expect_golden(c.name, pictures[0]);
  }
}

// The raster image (rows) and the downloaded image (columns) of one picture print alike, in
// each scale mode, at the place their justification gives.
TEST(Preview, RasterAndDownloadedImagesOfOnePictureAreAlike) {
  for (uint8_t mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE(int(mode));
    Bytes raster = raster_16();
    raster[3] = mode;
    auto a = draw(B("\x1B\x61\x01") + raster + B("\x1B\x69"));
    auto b = draw(B("\x1B\x61\x01") + download_16() + Bytes{0x1D, 0x2F, mode} + B("\x1B\x69"));
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0], b[0]);
    const int sx = mode & 1 ? 2 : 1, sy = mode & 2 ? 2 : 1;
    const int x0 = sim::preview::kPaperMarginDots + (sim::preview::kPrintAreaDots - 16 * sx) / 2;
    const int y0 = sim::preview::kReceiptEdgeDots;
    EXPECT_EQ(a[0].height, 2 * y0 + 16 * sy);
    for (int y = 0; y < 16 * sy; ++y)
      for (int x = 0; x < 16 * sx; ++x)
        ASSERT_EQ(a[0].dot(x0 + x, y0 + y), picture_dot(x / sx, y / sy)) << x << "," << y;
  }
}

// One byte changed changes the picture, and only where that byte prints.
TEST(Preview, OneChangedByteChangesOnlyItsOwnPlace) {
  using sim::preview::kPaperMarginDots;
  using sim::preview::kReceiptEdgeDots;
  const int top = kReceiptEdgeDots, line = sim::preview::kDefaultLineSpacingDots;
  struct Case {
    const char* what;
    Bytes bytes;
    size_t at;
    uint8_t to;
    Box where;
  };
  const Bytes text = B("ABCDEFGH\nsecond line\n\x1B\x69");
  const Bytes raster = B("\x1D\x76\x30\x00\x02\x00\x02\x00\x00\x00\x00\x00" "after\n\x1B\x69");
  const Bytes code39 = B("\x1D\x48\x00\x1D\x68\x28\x1D\x6B\x45\x06" "CODE39" "after\n\x1B\x69");
  const Bytes justified = B("first\n\x1B\x61\x00" "moved\n\x1B\x61\x00" "last\n\x1B\x69");
  Case cases[] = {
      // the fourth character of font A's first line: its 12 x 24 cell
      {"a character", text, 3, 'X', Box{kPaperMarginDots + 36, top, kPaperMarginDots + 48, top + 24}},
      // the second data byte of a raster image: dots 8 to 15 of its first row
      {"an image byte", raster, 9, 0xFF, Box{kPaperMarginDots + 8, top, kPaperMarginDots + 16, top + 1}},
      // a barcode's data: its bars only, 40 dots high
      {"a barcode character", code39, 13, 'F', Box{0, top, 640, top + 40}},
      // the second line's justification: that line's band only
      {"a justification", justified, 8, 0x02, Box{0, top + line, 640, top + 2 * line}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes changed = c.bytes;
    ASSERT_NE(changed[c.at], c.to);
    changed[c.at] = c.to;
    auto a = draw(c.bytes), b = draw(changed);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    ASSERT_EQ(a[0].height, b[0].height);
    const Box d = difference(a[0], b[0]);
    EXPECT_FALSE(d.empty());
    EXPECT_TRUE(d.inside(c.where)) << d << " not inside " << c.where;
  }
}

// A print-and-feed command that prints a line measures its feed from that line's top: n lines
// after a text are n lines in all, as n line feeds would be.
TEST(Preview, PrintAndFeedCountsThePrintedLine) {
  const struct {
    const char* what;
    Bytes with_command, same_as;
  } cases[] = {
      {"1B 64 01", B("text\x1B\x64\x01" "next\n\x1B\x69"), B("text\nnext\n\x1B\x69")},
      {"1B 64 03", B("text\x1B\x64\x03" "next\n\x1B\x69"), B("text\n\n\nnext\n\x1B\x69")},
      // 60 units of 1/406 inch are the 30 dots of a line
      {"1B 4A 3C", B("text\x1B\x4A\x3C" "next\n\x1B\x69"), B("text\nnext\n\x1B\x69")},
      // a feed shorter than the characters still clears them
      {"1B 4A 02", B("text\x1B\x4A\x02\x1B\x33\x30" "next\n\x1B\x69"),
       B("\x1B\x33\x30" "text\nnext\n\x1B\x69")},
      // a feed after a line feed is a feed of its own
      {"0A 1B 64 01", B("text\n\x1B\x64\x01" "next\n\x1B\x69"), B("text\n\nnext\n\x1B\x69")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = draw(c.with_command), b = draw(c.same_as);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0].height, b[0].height);
    EXPECT_TRUE(a[0] == b[0]) << difference(a[0], b[0]);
  }
}

// Each cut ends one picture; what follows the last cut is one more; an empty rest is none.
TEST(Preview, OnePicturePerCutAndOneForTheRest) {
  EXPECT_EQ(draw(B("a\n\x1B\x69" "b\n\x1D\x56\x01" "\x1B\x69" "c\n")).size(), 4u);
  EXPECT_EQ(draw(B("a\n\x1B\x69\x1B\x40")).size(), 1u);
  EXPECT_TRUE(draw(B("\x1B\x40\x10\x04\x01")).empty());
  // A cut with nothing before it still makes its (blank) picture.
  auto blank = draw(B("\x1B\x69"));
  ASSERT_EQ(blank.size(), 1u);
  EXPECT_EQ(std::count(blank[0].dots.begin(), blank[0].dots.end(), 1), 0);
}

// Printed paper longer than the longest picture goes on in the next one: no input makes a
// picture without bound, and nothing printed is lost.
TEST(Preview, PaperLongerThanAPictureGoesOnInTheNext) {
  sim::preview::ReceiptRenderer r;
  ASSERT_TRUE(r.ok()) << r.error();
  int pictures = 0;
  bool last_has_text = false;
  r.set_receipt_handler([&](Picture&& p) {
    ++pictures;
    EXPECT_LE(p.height, sim::preview::kMaxPictureDots);
    last_has_text = std::count(p.dots.begin(), p.dots.end(), 1) > 0;
  });
  sim::Printer printer;
  printer.set_history(0);
  printer.set_item_handler([&](const sim::PrintedItem& item) { r.add(item); });
  // 12,000 printed lines of 30 dots: 360,000 dots of paper.
  for (int i = 0; i < 12000; ++i) printer.feed(B("x\n"));
  printer.feed(B("end\n"));
  r.finish();
  EXPECT_GE(pictures, 360000 / sim::preview::kMaxPictureDots + 1);
  EXPECT_TRUE(last_has_text);

  // A line that no longer fits the picture starts the next one, and that one is written too.
  pictures = 0;
  last_has_text = false;
  printer.feed(B("\x1B\x69\x1D\x50\x00\xCB"));  // a cut; motion units of 1 dot
  EXPECT_EQ(pictures, 1);
  // 32,710 dots of the 32,720 a picture holds between its edges, then a line of 30
  for (int i = 0; i < 1090; ++i) printer.feed(B("x\n"));
  printer.feed(B("\x1B\x4A\x0A" "end\n"));
  r.finish();
  EXPECT_EQ(pictures, 3);
  EXPECT_TRUE(last_has_text);
}

// Whether any dot is printed in the rows [from, to) of the paper's left margin, where the head
// never prints and only the gap mark draws.
bool margin_marked(const Picture& p, int from, int to) {
  for (int y = from; y < to; ++y)
    for (int x = 0; x < sim::preview::kPaperMarginDots; ++x)
      if (p.dot(x, y)) return true;
  return false;
}

// Blank paper is drawn as it is up to kMaxBlankDots in a row; beyond that, however long the
// feeds, it is one gap mark across the paper, so that the preview's time and disk follow the
// bytes received and not the paper they claim.
TEST(Preview, LongBlankPaperIsDrawnAsOneGapMark) {
  using sim::preview::kGapMarkDots;
  using sim::preview::kMaxBlankDots;
  using sim::preview::kReceiptEdgeDots;
  const int line = 30;
  // Motion units of one dot; 1015 dots of feed are three of 255 and one of 250.
  const Bytes at_bound = B("a\n\x1D\x50\x00\xCB\x1B\x4A\xFF\x1B\x4A\xFF\x1B\x4A\xFF\x1B\x4A\xFA" "b\n\x1B\x69");
  static_assert(kMaxBlankDots == 3 * 255 + 250);
  auto plain = draw(at_bound);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].height, 2 * kReceiptEdgeDots + 2 * line + kMaxBlankDots);
  EXPECT_FALSE(margin_marked(plain[0], 0, plain[0].height));

  const Bytes one_more = B("a\n\x1D\x50\x00\xCB\x1B\x4A\xFF\x1B\x4A\xFF\x1B\x4A\xFF\x1B\x4A\xFB" "b\n\x1B\x69");
  auto marked = draw(one_more);
  ASSERT_EQ(marked.size(), 1u);
  const int mark_top = kReceiptEdgeDots + line + kMaxBlankDots;
  EXPECT_EQ(marked[0].height, 2 * kReceiptEdgeDots + 2 * line + kMaxBlankDots + kGapMarkDots);
  EXPECT_FALSE(margin_marked(marked[0], 0, mark_top));
  EXPECT_TRUE(margin_marked(marked[0], mark_top, mark_top + kGapMarkDots));
  EXPECT_FALSE(margin_marked(marked[0], mark_top + kGapMarkDots, marked[0].height));
  // The text after the gap is drawn as the text before it.
  for (int y = 0; y < line; ++y)
    for (int x = 0; x < sim::preview::kPaperWidthDots; ++x)
      ASSERT_EQ(marked[0].dot(x, mark_top + kGapMarkDots + y), plain[0].dot(x, kReceiptEdgeDots + line + kMaxBlankDots + y));

  // 2,000 feeds of 255 lines (6 KB that claim 15 million dots of paper), and 200,000 line
  // feeds, through the PNG writer as vprinter runs it.
  Bytes feeds;
  for (int i = 0; i < 2000; ++i) feeds = feeds + B("\x1B\x64\xFF");
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {{"2,000 x 1B 64 FF", feeds + B("end\n")},
               {"200,000 x 0A", Bytes(200000, 0x0A) + B("end\n")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = fs::path(ACTUAL_DIR) / "long-feed";
    fs::remove_all(dir);
    const auto started = std::chrono::steady_clock::now();
    int pictures = 0;
    int height = 0;
    {
      sim::preview::PngReceiptWriter writer(dir.string());
      ASSERT_EQ(writer.error(), "");
      sim::Printer printer;
      printer.set_history(0);
      printer.set_item_handler([&](const sim::PrintedItem& item) { writer.add(item); });
      printer.feed(c.bytes);
      writer.finish();
      pictures = writer.count();
    }
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, std::chrono::seconds(2));
    ASSERT_EQ(pictures, 1);
    Picture p;
    std::string why;
    ASSERT_TRUE(sim::preview::read_png((dir / "receipt-0001.png").string(), &p, &why)) << why;
    height = p.height;
    EXPECT_EQ(height, 2 * kReceiptEdgeDots + kMaxBlankDots + kGapMarkDots + line);
    EXPECT_TRUE(margin_marked(p, kReceiptEdgeDots + kMaxBlankDots, kReceiptEdgeDots + kMaxBlankDots + kGapMarkDots));
  }
}

// zbarimg reads each symbology back to the data the printer was given (check digits
// included in the data, the printer's code set selection not being data).
TEST(Preview, EveryBarcodeScansBackToItsData) {
  if (run("command -v zbarimg").empty()) GTEST_FAIL() << "zbarimg (package zbar-tools) is missing";
  struct Case {
    const char* symbology;  // zbar's names of the decoders that read it
    uint8_t type;
    std::string data, decoded;
  };
  const Case cases[] = {
      {"ean13 upca", 0x41, "012345678905", "012345678905"},
      {"ean13 upce", 0x42, "01234565", "01234565"},
      {"ean13 upce", 0x42, "012000003455", "01234505"},  // the UPC-A form, zero-suppressed
      {"ean13", 0x43, "4902720005074", "4902720005074"},
      {"ean8", 0x44, "96385074", "96385074"},
      {"code39", 0x45, "CODE39", "CODE39"},
      {"i25", 0x46, "12345678", "12345678"},
      {"codabar", 0x47, "A40156B", "A40156B"},
      {"code93", 0x48, "CODE93", "CODE93"},
      {"code128", 0x49, "{BQorva-128", "Qorva-128"},
  };
  fs::create_directories(ACTUAL_DIR);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbology);
    Bytes job = B("\x1B\x61\x01\x1D\x68\x50\x1D\x77\x03\x1D\x48\x02") +
                Bytes{0x1D, 0x6B, c.type, static_cast<uint8_t>(c.data.size())} +
                Bytes(c.data.begin(), c.data.end()) + B("\x1B\x69");
    auto pictures = draw(job);
    ASSERT_EQ(pictures.size(), 1u);
    const fs::path png = fs::path(ACTUAL_DIR) / ("scan-" + std::to_string(c.type) + "-" + c.data + ".png");
    std::string error;
    ASSERT_TRUE(sim::preview::write_png(pictures[0], png, &error)) << error;
    // Only the decoders of this symbology: no other may read the bars as something else.
    std::string decoders;
    std::istringstream names(c.symbology);
    for (std::string n; names >> n;) decoders += " -S" + n + ".enable";
    std::string got = run("zbarimg -q --raw -Sdisable" + decoders + " " + png.string() + " 2>/dev/null");
    while (!got.empty() && got.back() == '\n') got.pop_back();
    EXPECT_EQ(got, c.decoded) << png;
  }
}

// The peak memory of `vprinter --render` for a recording of `lines` lines, a cut after every
// 100, and the pictures it wrote.
long render_peak_kib(int lines, const fs::path& dir, int* pictures) {
  const fs::path rec = dir / ("rec-" + std::to_string(lines) + ".bin");
  {
    std::ofstream out(rec, std::ios::binary);
    for (int i = 0; i < lines; ++i) {
      out << "\x1B\x61" << char(i % 3) << "line " << i << ", a receipt line of some length\n";
      if (i % 100 == 99) out << "\x1D\x56\x42" << '\0';
    }
  }
  const fs::path png = dir / ("png-" + std::to_string(lines));
  std::string a0 = VPRINTER_PATH, a1 = "--render", a2 = rec.string(), a3 = "--png", a4 = png.string();
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  *pictures = static_cast<int>(std::distance(fs::directory_iterator(png), fs::directory_iterator()));
  return usage.ru_maxrss;
}

TEST(Preview, ALongRecordingRendersInTheMemoryOfOneReceipt) {
  SKIP_MEMORY_CHECK_UNDER_ASAN();
  const fs::path dir = fs::path(ACTUAL_DIR) / "long";
  fs::remove_all(dir);
  fs::create_directories(dir);
  int small_count = 0, large_count = 0;
  const long small = render_peak_kib(1000, dir, &small_count);
  const long large = render_peak_kib(10000, dir, &large_count);
  ASSERT_GT(small, 0);
  ASSERT_GT(large, 0);
  EXPECT_EQ(small_count, 10);
  EXPECT_EQ(large_count, 100);
  // Ten times the recording, the same memory: one receipt's picture is 640 x about 3000 dots.
  EXPECT_LT(large - small, 2048) << small << " KiB for 1,000 lines, " << large << " for 10,000";
  fs::remove_all(dir);
}

// ---- text the printer's tables do not hold ------------------------------------------------

// The jobs of PrintNormal in the Unicode character set for each text, one call each, with the
// print mode and the printer's table carried from call to call as the service object does.
Bytes unicode_jobs(std::initializer_list<std::u16string_view> calls) {
  render::TextContext ctx;
  ctx.encoding = render::text_encoding_for(render::kCharacterSetUnicode);
  ctx.printer_table = 0;
  ctx.draw = &platform::draw_text_line;
  uint8_t print_mode = 0;
  Bytes all = B("\x1B\x40");
  for (std::u16string_view text : calls) {
    render::EscapeState st;
    st.print_mode_byte = print_mode;
    render::JobBuffer out;
    EXPECT_TRUE(render::render_print_normal_encoded(text, {4, 0}, st, ctx, out));
    print_mode = st.print_mode_byte;
    all.insert(all.end(), out.begin(), out.end());
  }
  return all + B("\x1B\x69");
}

// The font packages the drawn lines' reference picture depends on, one "PACKAGE VERSION" a line,
// each as installed.
void expect_raster_fonts_pinned() {
  std::istringstream pins(slurp(fs::path(GOLDEN_DIR) / "raster-font-packages"));
  std::string package, version;
  while (pins >> package >> version)
    ASSERT_EQ(run("dpkg-query -W -f='${Version}' " + package + " 2>/dev/null"), version)
        << package << ": the reference picture of the drawn lines is drawn with this version";
}

// Several code tables in one line, then the lines no table holds: right to left, joined Arabic
// letters, Thai and Devanagari marks, Chinese, mixed directions, bold and underline, double
// width and centring, font B, the missing-glyph box, and a line wrapped at the print width.
TEST(PreviewGolden, DrawnLinesMatchTheirReference) {
  const Bytes bytes = unicode_jobs({
      u"Gr\u00FC\u00DFe, \u00BD \u20AC \u2014 \u03A9\u043C\u0435\u0433\u0430 \u017D\n",
      u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD\n",
      u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645\n",
      u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E0A\u0E32\u0E27\u0E42\u0E25\u0E01 \u0E19\u0E49\u0E33\n",
      u"\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E \u0915\u094D\u0937\u093F\n",
      u"\u4F60\u597D\uFF0C\u4E16\u754C \u6536\u636E\n",
      u"Total \u20AA 12.50 \u05E1\u05D4\u05F4\u05DB\n",
      u"\x1B|bCBold \u05E9\u05DC\u05D5\u05DD \x1B|uCunder\n",
      u"\x1B|cA\x1B|2C\u05E9\u05DC\u05D5\u05DD wide\n",
      u"\x1B|N\x1B|2fTFont B: \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD\n",
      u"\x1B|1fTMissing: \U0010FFFD x\n",
      u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD "
      u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD "
      u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD "
      u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD\n",
  });
  auto pictures = draw(bytes);
  ASSERT_EQ(pictures.size(), 1u);
  expect_raster_fonts_pinned();
  expect_golden("drawn-lines", pictures[0]);
}

}  // namespace
}  // namespace preview_test

// The printer's items in print order (feeds included), the bounded history of a long session,
// the bounded log of received bytes, and the pace of a line of a given baud rate.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "sim/byte_log.h"
#include "sim/line_pacer.h"
#include "sim/virtual_printer.h"

namespace sim {
namespace {

using namespace std::chrono_literals;

// The item kinds of a state in print order, as letters: L line, I image, B barcode, F feed,
// C cut.
std::string kinds(const std::vector<PrintedItem>& items) {
  static const char letters[] = "LIBFC";
  std::string s;
  for (const PrintedItem& item : items) s += letters[item.index()];
  return s;
}

TEST(PrintedItems, FeedsAreItemsInPrintOrderAndTheHandlerSeesEachOnce) {
  Printer p;
  std::string seen;
  p.set_item_handler([&](const PrintedItem& item) { seen += "LIBFC"[item.index()]; });
  // text, feed 2 lines (prints the text first), a bare feed of 30 units with motion units
  // set, a barcode, a raster image, a line, a cut
  p.feed(std::string_view("ab\x1B\x64\x02\x1D\x50\x00\xCB\x1B\x4A\x1E", 13));
  p.feed(std::string_view("\x1D\x6B\x45\x03" "ABC", 7));
  p.feed(std::string_view("\x1D\x76\x30\x00\x01\x00\x01\x00\xFF" "x\n\x1B\x69", 13));
  const PrinterState& s = p.state();
  EXPECT_EQ(kinds(printed_items(s)), "LFFBILC");
  EXPECT_EQ(seen, "LFFBILC");
  ASSERT_EQ(s.feeds.size(), 2u);
  EXPECT_FALSE(s.feeds[0].units);
  EXPECT_EQ(s.feeds[0].count, 2);
  EXPECT_TRUE(s.feeds[1].units);
  EXPECT_EQ(s.feeds[1].count, 0x1E);
  EXPECT_EQ(s.feeds[1].motion_y, 0xCB);
  EXPECT_EQ(s.fed_lines, 2u);
  EXPECT_EQ(s.fed_units, 0x1Eu);
}

TEST(PrintedItems, PrintAreaAndBarcodeTextFontAreKeptAndResetByInitialise) {
  Printer p;
  p.feed(std::string_view("\x1D\x57\x00\x01\x1D\x66\x01\x1D\x6B\x45\x01Zq\n", 15));
  const PrinterState& s = p.state();
  EXPECT_EQ(s.unknown_commands + s.invalid_commands, 0u);
  EXPECT_EQ(s.print_area, 256);
  ASSERT_EQ(s.barcodes.size(), 1u);
  EXPECT_EQ(s.barcodes[0].hri_font, 1);
  ASSERT_EQ(s.lines.size(), 1u);
  EXPECT_EQ(s.lines[0].print_area, 256);
  p.feed(std::string_view("\x1D\x66\x05\x1B\x40", 5));
  EXPECT_EQ(p.state().invalid_commands, 1u);  // 05 is no font
  EXPECT_EQ(p.state().print_area, 0);
  EXPECT_EQ(p.state().hri_font, 0);
}

TEST(PrinterHistory, ALongSessionKeepsRecentEntriesAndCompleteTotals) {
  Printer p;
  p.set_history(100);
  const int kLines = 1000;
  for (int i = 0; i < kLines; ++i) p.feed("line " + std::to_string(i) + "\n\x1B\x64\x01");
  const PrinterState& s = p.state();
  // Each list holds at least the history and less than twice it; nothing recent is lost.
  for (size_t n : {s.lines.size(), s.feeds.size()}) {
    EXPECT_GE(n, 100u);
    EXPECT_LT(n, 200u);
  }
  EXPECT_EQ(s.lines.back().text(), "line 999");
  EXPECT_EQ(s.lines.back().seq + 1, s.feeds.back().seq);
  EXPECT_EQ(s.dropped_items + s.lines.size() + s.feeds.size(), 2u * kLines);
  EXPECT_EQ(s.fed_lines, uint64_t(kLines));
  // Three commands a line: text, line feed, feed.
  EXPECT_GE(p.commands().size(), 100u);
  EXPECT_LT(p.commands().size(), 200u);
  EXPECT_EQ(s.dropped_commands + p.commands().size(), 3u * kLines);
  EXPECT_EQ(p.commands().back().meaning, "print and feed 1 lines");
}

TEST(PrinterHistory, NoHistoryHandsEveryItemOutAndKeepsNone) {
  Printer p;
  p.set_history(0);
  int lines = 0;
  auto line_text = [](int i) {
    std::string s = "n";
    s += std::to_string(i);
    return s;
  };
  p.set_item_handler([&](const PrintedItem& item) {
    ASSERT_TRUE(std::holds_alternative<const TextLine*>(item));
    EXPECT_EQ(std::get<const TextLine*>(item)->text(), line_text(lines++));
  });
  for (int i = 0; i < 50; ++i) p.feed(line_text(i) + "\n");
  EXPECT_EQ(lines, 50);
  EXPECT_TRUE(p.state().lines.empty());
  EXPECT_TRUE(p.commands().empty());
  EXPECT_EQ(p.state().dropped_items, 50u);
  EXPECT_EQ(p.state().bytes_received, 50u * 3 + 40u);
}

TEST(ByteLog, KeepsTheMostRecentBytesAndCountsAll) {
  ByteLog log(100);
  Bytes all;
  for (int i = 0; i < 1000; ++i) {
    uint8_t b[3] = {uint8_t(i), uint8_t(i >> 8), 0x55};
    log.append(b, 3);
    all.insert(all.end(), b, b + 3);
  }
  EXPECT_EQ(log.total(), 3000u);
  const Bytes& kept = log.recent();
  ASSERT_GE(kept.size(), 100u);
  ASSERT_LT(kept.size(), 200u);
  EXPECT_TRUE(std::equal(kept.begin(), kept.end(), all.end() - static_cast<long>(kept.size())));
}

TEST(LinePacer, TakesBytesNoFasterThanTheLineCarriesThem) {
  using C = LinePacer::Clock;
  const C::time_point t0{};
  LinePacer pacer(9600);  // 960 bytes a second: one byte every 1041.7 us
  EXPECT_EQ(pacer.allowed(t0, 100), 1u);  // 2 ms of this line is less than 2 bytes
  pacer.take(t0, 10);
  EXPECT_EQ(pacer.allowed(t0 + 10ms, 100), 0u);
  EXPECT_EQ(pacer.allowed(t0 + 10417us, 100), 1u);

  // A reader that takes what it may every 100 us for one second gets one second's bytes.
  LinePacer fast(115200);
  EXPECT_EQ(fast.allowed(t0, 4096), 23u);  // about 2 ms of the line
  size_t got = 0;
  for (auto t = t0; t < t0 + 1s; t += 100us) {
    const size_t n = fast.allowed(t, 4096);
    fast.take(t, n);
    got += n;
  }
  EXPECT_LE(got, 11520u + 23u);
  EXPECT_GE(got, 11520u - 23u);

  // Rounding never adds up: 11520 single bytes back to back are exactly one second.
  LinePacer exact(115200);
  for (int i = 0; i < 11520; ++i) exact.take(t0, 1);
  EXPECT_EQ(exact.free_at(), t0 + 1s);
  // An idle line gives no credit for the time it was idle.
  exact.take(t0 + 5s, 1);
  EXPECT_EQ(exact.free_at(), t0 + 5s + 86805ns);
}

TEST(LinePacer, AReaderThatWakesLateStillTakesTheLinesRate) {
  using C = LinePacer::Clock;
  // Ten seconds of each line, the reader waking 1.5 ms after the line fell free every time (a
  // poll's time-out in whole milliseconds, a busy machine): within 0.5 % of the line's bytes.
  for (const uint32_t baud : {9600u, 19200u, 115200u, 921600u}) {
    LinePacer pacer(baud);
    const C::time_point t0{};
    const C::time_point end = t0 + 10s;
    uint64_t got = 0;
    for (C::time_point t = t0; t < end; t = std::max(t, pacer.free_at()) + 1500us) {
      const size_t n = pacer.allowed(t, 1u << 20);
      pacer.take(t, n);
      got += n;
    }
    const double line = baud / 10.0 * 10;
    EXPECT_GE(static_cast<double>(got), line * 0.995) << baud;
    EXPECT_LE(static_cast<double>(got), line * 1.005) << baud;
  }
}

TEST(ControlLines, BaudAndPng) {
  PrinterOptions o;
  EXPECT_TRUE(apply_control_line(o, "baud 115200"));
  EXPECT_EQ(o.baud, 115200u);
  EXPECT_TRUE(apply_control_line(o, "baud none"));
  EXPECT_FALSE(o.baud);
  for (const char* bad : {"baud 0", "baud fast", "baud 99999999", "png"}) {
    std::string why;
    EXPECT_FALSE(apply_control_line(o, bad, &why)) << bad;
    EXPECT_FALSE(why.empty());
  }
  EXPECT_TRUE(apply_control_line(o, "png /tmp/pictures"));
  EXPECT_EQ(o.png_dir, "/tmp/pictures");
  EXPECT_TRUE(apply_control_line(o, "png none"));
  EXPECT_EQ(o.png_dir, "");
}

}  // namespace
}  // namespace sim

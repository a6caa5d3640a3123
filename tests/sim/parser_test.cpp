// The virtual printer's parser and state: every command the service object sends, their
// lengths (data consumed by length), the state they set, replies, unknown and refused
// commands, and parsing that does not depend on how the bytes are split.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sim/virtual_printer.h"

namespace sim {
namespace {

Bytes B(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(static_cast<uint8_t>(x));
  return b;
}
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes filled(size_t n, uint8_t first) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

// One entry per command, fed in this order into one printer; `check` sees the state after it.
struct Case {
  const char* name;
  Bytes bytes;
  CommandKind kind;
  uint16_t op;
  std::function<void(const PrinterState&)> check;
};

const Bytes kDownloaded = B({0xFF, 0x00, 0x1B, 0x40, 0x0A, 0x10, 0x04, 0x01});  // 1D 2A 01 01

std::vector<Case> every_command() {
  using K = CommandKind;
  return {
      {"deselect 1B 3D 00", B({0x1B, 0x3D, 0x00}), K::Command, 0x1B3D,
       [](auto& s) { EXPECT_FALSE(s.selected); }},
      {"select 1B 3D 01", B({0x1B, 0x3D, 0x01}), K::Command, 0x1B3D,
       [](auto& s) { EXPECT_TRUE(s.selected); }},
      {"recover 10 05 02", B({0x10, 0x05, 0x02}), K::Command, 0x1005,
       [](auto& s) { EXPECT_EQ(s.recover_requests, 1u); }},
      {"print mode 1B 21 39", B({0x1B, 0x21, 0x39}), K::Command, 0x1B21,
       [](auto& s) {
         EXPECT_EQ(s.attributes.print_mode, 0x39);
         EXPECT_EQ(s.attributes.font, 1);
         EXPECT_TRUE(s.attributes.bold());
         EXPECT_EQ(s.attributes.width, 2);
         EXPECT_EQ(s.attributes.height, 2);
       }},
      {"left margin 1D 4C 10 01", B({0x1D, 0x4C, 0x10, 0x01}), K::Command, 0x1D4C,
       [](auto& s) { EXPECT_EQ(s.left_margin, 0x110); }},
      {"character size 1D 21 31", B({0x1D, 0x21, 0x31}), K::Command, 0x1D21,
       [](auto& s) {
         EXPECT_EQ(s.attributes.width, 4);
         EXPECT_EQ(s.attributes.height, 2);
       }},
      {"emphasis 1B 47 01", B({0x1B, 0x47, 0x01}), K::Command, 0x1B47,
       [](auto& s) { EXPECT_TRUE(s.attributes.emphasis); }},
      {"underline 1B 2D 02", B({0x1B, 0x2D, 0x02}), K::Command, 0x1B2D,
       [](auto& s) { EXPECT_EQ(s.attributes.underline, 2); }},
      {"reverse 1D 42 01", B({0x1D, 0x42, 0x01}), K::Command, 0x1D42,
       [](auto& s) { EXPECT_TRUE(s.attributes.reverse); }},
      {"justification 1B 61 02", B({0x1B, 0x61, 0x02}), K::Command, 0x1B61,
       [](auto& s) { EXPECT_EQ(s.justification, 2); }},
      {"text", text("ab"), K::Text, 0,
       [](auto& s) { EXPECT_EQ(s.pending.text(), "ab"); }},
      {"print and feed lines 1B 64 03", B({0x1B, 0x64, 0x03}), K::Command, 0x1B64,
       [](auto& s) {
         EXPECT_EQ(s.fed_lines, 3u);
         ASSERT_EQ(s.lines.size(), 1u);
         EXPECT_EQ(s.lines[0].text(), "ab");
         EXPECT_EQ(s.lines[0].justification, 2);
         EXPECT_EQ(s.lines[0].left_margin, 0x110);
       }},
      {"motion units 1D 50 B4 B4", B({0x1D, 0x50, 0xB4, 0xB4}), K::Command, 0x1D50,
       [](auto& s) {
         EXPECT_EQ(s.motion_x, 0xB4);
         EXPECT_EQ(s.motion_y, 0xB4);
       }},
      {"print and feed units 1B 4A 18", B({0x1B, 0x4A, 0x18}), K::Command, 0x1B4A,
       [](auto& s) { EXPECT_EQ(s.fed_units, 0x18u); }},
      {"rotation 1B 56 01", B({0x1B, 0x56, 0x01}), K::Command, 0x1B56,
       [](auto& s) { EXPECT_EQ(s.attributes.rotation, 1); }},
      {"feed and cut 1D 56 42 05", B({0x1D, 0x56, 0x42, 0x05}), K::Command, 0x1D56,
       [](auto& s) {
         ASSERT_EQ(s.cuts.size(), 1u);
         EXPECT_TRUE(s.cuts[0].partial);
         EXPECT_TRUE(s.cuts[0].feed);
         EXPECT_EQ(s.cuts[0].feed_units, 5);
       }},
      {"full cut 1D 56 00", B({0x1D, 0x56, 0x00}), K::Command, 0x1D56,
       [](auto& s) {
         ASSERT_EQ(s.cuts.size(), 2u);
         EXPECT_FALSE(s.cuts[1].partial);
         EXPECT_FALSE(s.cuts[1].feed);
       }},
      {"partial cut 1D 56 31", B({0x1D, 0x56, 0x31}), K::Command, 0x1D56,
       [](auto& s) { EXPECT_TRUE(s.cuts.at(2).partial); }},
      {"cut 1B 69", B({0x1B, 0x69}), K::Command, 0x1B69,
       [](auto& s) { EXPECT_EQ(s.cuts.at(3).op, 0x1B69); }},
      {"define downloaded image 1D 2A 01 01", cat(B({0x1D, 0x2A, 0x01, 0x01}), kDownloaded),
       K::Command, 0x1D2A,
       [](auto& s) {
         EXPECT_TRUE(s.downloaded.defined);
         EXPECT_EQ(s.downloaded.data, kDownloaded);
         EXPECT_EQ(s.resets, 0u);  // the 1B 40 inside the data is data
       }},
      {"print downloaded image 1D 2F 00", B({0x1D, 0x2F, 0x00}), K::Command, 0x1D2F,
       [](auto& s) {
         ASSERT_EQ(s.images.size(), 1u);
         EXPECT_EQ(s.images[0].kind, PrintedImage::Kind::Downloaded);
         EXPECT_EQ(s.images[0].width, 8);
         EXPECT_EQ(s.images[0].height, 8);
         EXPECT_EQ(s.images[0].data, kDownloaded);
       }},
      {"raster image 1D 76 30 00 01 00 02 00",
       B({0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x02, 0x00, 0x10, 0x04}), K::Command, 0x1D76,
       [](auto& s) {
         ASSERT_EQ(s.images.size(), 2u);
         EXPECT_EQ(s.images[1].kind, PrintedImage::Kind::Raster);
         EXPECT_EQ(s.images[1].width, 8);
         EXPECT_EQ(s.images[1].height, 2);
         EXPECT_EQ(s.images[1].data, B({0x10, 0x04}));
         EXPECT_EQ(s.status_requests, 0u);
       }},
      {"barcode height 1D 68 50", B({0x1D, 0x68, 0x50}), K::Command, 0x1D68,
       [](auto& s) { EXPECT_EQ(s.barcode_height, 0x50); }},
      {"module width 1D 77 02", B({0x1D, 0x77, 0x02}), K::Command, 0x1D77,
       [](auto& s) { EXPECT_EQ(s.module_width, 2); }},
      {"barcode text 1D 48 02", B({0x1D, 0x48, 0x02}), K::Command, 0x1D48,
       [](auto& s) { EXPECT_EQ(s.hri, 2); }},
      {"barcode ended by 00: 1D 6B 02", B({0x1D, 0x6B, 0x02, 0x31, 0x32, 0x33, 0x00}),
       K::Command, 0x1D6B,
       [](auto& s) {
         ASSERT_EQ(s.barcodes.size(), 1u);
         EXPECT_EQ(s.barcodes[0].type, 0x02);
         EXPECT_EQ(s.barcodes[0].data, text("123"));
         EXPECT_EQ(s.barcodes[0].height, 0x50);
         EXPECT_EQ(s.barcodes[0].module_width, 2);
         EXPECT_EQ(s.barcodes[0].hri, 2);
       }},
      {"barcode with a count: 1D 6B 43", B({0x1D, 0x6B, 0x43, 0x03, 0x0A, 0x1B, 0x00}),
       K::Command, 0x1D6B,
       [](auto& s) {
         ASSERT_EQ(s.barcodes.size(), 2u);
         EXPECT_EQ(s.barcodes[1].type, 0x43);
         EXPECT_EQ(s.barcodes[1].data, B({0x0A, 0x1B, 0x00}));
         EXPECT_EQ(s.lines.size(), 1u);  // the 0A in the data prints nothing
       }},
      {"kanji on 1C 26", B({0x1C, 0x26}), K::Command, 0x1C26,
       [](auto& s) { EXPECT_TRUE(s.attributes.kanji); }},
      {"kanji off 1C 2E", B({0x1C, 0x2E}), K::Command, 0x1C2E,
       [](auto& s) { EXPECT_FALSE(s.attributes.kanji); }},
      {"international set 1B 52 03", B({0x1B, 0x52, 0x03}), K::Command, 0x1B52,
       [](auto& s) { EXPECT_EQ(s.attributes.international, 3); }},
      {"code table 1B 74 10", B({0x1B, 0x74, 0x10}), K::Command, 0x1B74,
       [](auto& s) { EXPECT_EQ(s.attributes.code_table, 0x10); }},
      {"upside-down 1B 7B 01", B({0x1B, 0x7B, 0x01}), K::Command, 0x1B7B,
       [](auto& s) { EXPECT_TRUE(s.attributes.upside_down); }},
      {"line spacing 1B 33 3C", B({0x1B, 0x33, 0x3C}), K::Command, 0x1B33,
       [](auto& s) { EXPECT_EQ(s.line_spacing, 0x3C); }},
      {"smoothing 1D 62 01", B({0x1D, 0x62, 0x01}), K::Command, 0x1D62,
       [](auto& s) { EXPECT_TRUE(s.smoothing); }},
      {"process ID request 1D 28 48",
       B({0x1D, 0x28, 0x48, 0x06, 0x00, 0x30, 0x30, 0x30, 0x30, 0x30, 0x31}), K::Command,
       0x1D28, [](auto& s) { EXPECT_EQ(s.process_id_requests, 1u); }},
      {"identification request 1D 49 42", B({0x1D, 0x49, 0x42}), K::Command, 0x1D49,
       [](auto& s) { EXPECT_EQ(s.id_requests, 1u); }},
      {"status request 10 04 01", B({0x10, 0x04, 0x01}), K::Command, 0x1004,
       [](auto& s) { EXPECT_EQ(s.status_requests, 1u); }},
      {"no-op 00", B({0x00}), K::Ignored, 0, [](auto&) {}},
      {"line feed", B({0x0A}), K::LineFeed, 0,
       [](auto& s) {
         ASSERT_EQ(s.lines.size(), 2u);
         EXPECT_TRUE(s.lines[1].spans.empty());  // a blank line
         EXPECT_EQ(s.lines[1].line_spacing, 0x3C);
       }},
      {"drawer pulse 1B 70 00 30 30", B({0x1B, 0x70, 0x00, 0x30, 0x30}), K::Command, 0x1B70,
       [](auto& s) {
         ASSERT_EQ(s.pulses.size(), 1u);
         EXPECT_EQ(s.pulses[0].pin, 0);
         EXPECT_EQ(s.pulses[0].on_time, 0x30);
         EXPECT_EQ(s.pulses[0].off_time, 0x30);
       }},
      {"initialise 1B 40", B({0x1B, 0x40}), K::Command, 0x1B40,
       [](auto& s) {
         EXPECT_EQ(s.resets, 1u);
         EXPECT_EQ(s.attributes, TextAttributes{});
         EXPECT_EQ(s.justification, 0);
         EXPECT_EQ(s.left_margin, 0);
         EXPECT_FALSE(s.line_spacing.has_value());
         EXPECT_FALSE(s.downloaded.defined);
         EXPECT_EQ(s.barcode_height, 162);
         EXPECT_EQ(s.lines.size(), 2u);  // what was printed stays printed
       }},
  };
}

Bytes stream_of(const std::vector<Case>& cases) {
  Bytes all;
  for (const auto& c : cases) all = cat(all, c.bytes);
  return all;
}

TEST(PrinterParse, EveryCommandHasItsLengthAndEffect) {
  Printer p;
  size_t logged = 0;
  for (const auto& c : every_command()) {
    SCOPED_TRACE(c.name);
    p.feed(c.bytes);
    p.flush();
    ASSERT_EQ(p.commands().size(), logged + 1) << "the bytes must make exactly one command";
    const Command& got = p.commands().back();
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.op, c.op);
    EXPECT_EQ(got.bytes, c.bytes);
    EXPECT_FALSE(p.mid_command());
    c.check(p.state());
    ++logged;
  }
  EXPECT_EQ(p.state().unknown_commands, 0u);
  EXPECT_EQ(p.state().invalid_commands, 0u);
}

TEST(PrinterParse, SplitAtEveryByteBoundaryParsesAlike) {
  const Bytes all = stream_of(every_command());
  Printer whole;
  whole.feed(all);
  whole.flush();

  for (size_t k = 0; k <= all.size(); ++k) {
    Printer p;
    p.feed(all.data(), k);
    p.feed(all.data() + k, all.size() - k);
    p.flush();
    ASSERT_EQ(p.commands(), whole.commands()) << "split at " << k;
    ASSERT_EQ(p.state(), whole.state()) << "split at " << k;
  }
  Printer bytewise;
  for (uint8_t b : all) bytewise.feed(&b, 1);
  bytewise.flush();
  EXPECT_EQ(bytewise.commands(), whole.commands());
  EXPECT_EQ(bytewise.state(), whole.state());
}

TEST(PrinterParse, LogLineShowsBytesAndMeaning) {
  Printer p;
  p.feed(B({0x1B, 0x61, 0x01}));
  EXPECT_EQ(format_command(p.commands().back()), "1B 61 01  justification centre");
  // Long data is shortened to its head and a count of the rest.
  p.feed(cat(B({0x1D, 0x2A, 0x02, 0x02}), Bytes(32, 0xAA)));
  std::string line = format_command(p.commands().back());
  EXPECT_EQ(line.rfind("1D 2A 02 02 AA", 0), 0u) << line;
  EXPECT_NE(line.find("+20"), std::string::npos) << line;  // 36 bytes, 16 shown
}

// The log names the code table each 1B 74 n selects.
TEST(PrinterParse, LogNamesTheCodeTable) {
  const struct {
    uint8_t n;
    const char* line;
  } tables[] = {{0, "1B 74 00  character code table 0 (CP437)"},   {2, "1B 74 02  character code table 2 (CP850)"},
                {3, "1B 74 03  character code table 3 (CP860)"},   {4, "1B 74 04  character code table 4 (CP863)"},
                {5, "1B 74 05  character code table 5 (CP865)"},   {16, "1B 74 10  character code table 16 (CP1252)"},
                {17, "1B 74 11  character code table 17 (CP866)"}, {18, "1B 74 12  character code table 18 (CP852)"},
                {19, "1B 74 13  character code table 19 (CP858)"},
                {7, "1B 74 07  character code table 7 (not in this printer: prints as table 0)"}};
  Printer p;
  for (const auto& t : tables) {
    p.feed(B({0x1B, 0x74, t.n}));
    EXPECT_EQ(format_command(p.commands().back()), t.line);
    EXPECT_EQ(p.state().attributes.code_table, t.n);
  }
}

TEST(PrinterParse, UnknownCommandIsItsTwoBytesOnly) {
  struct {
    const char* name;
    Bytes in;
    std::vector<Bytes> commands;
  } cases[] = {
      // A second 1B protects the first from the escape translator: 1B 1B is unknown, and
      // the rest is text.
      {"ESC ESC", B({0x1B, 0x1B, 0x7C, 0x63, 0x41}), {B({0x1B, 0x1B}), text("|cA")}},
      // A text ending in a lone 1B arrives as 1B 00.
      {"ESC 00", B({0x41, 0x1B, 0x00}), {text("A"), B({0x1B, 0x00})}},
      {"GS FF then a command", B({0x1D, 0xFF, 0x1D, 0x21, 0x11}),
       {B({0x1D, 0xFF}), B({0x1D, 0x21, 0x11})}},
      {"FS 41", B({0x1C, 0x41, 0x42}), {B({0x1C, 0x41}), text("B")}},
      {"DLE 1B then ESC @", B({0x10, 0x1B, 0x1B, 0x40}), {B({0x10, 0x1B}), B({0x1B, 0x40})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Printer p;
    p.feed(c.in);
    p.flush();
    ASSERT_EQ(p.commands().size(), c.commands.size());
    int unknown = 0;
    for (size_t i = 0; i < c.commands.size(); ++i) {
      EXPECT_EQ(p.commands()[i].bytes, c.commands[i]);
      unknown += p.commands()[i].kind == CommandKind::Unknown;
    }
    EXPECT_EQ(unknown, 1);
    EXPECT_EQ(p.state().unknown_commands, 1u);
  }
  // The command after an unknown one takes effect.
  Printer p;
  p.feed(B({0x1D, 0xFF, 0x1D, 0x21, 0x11}));
  EXPECT_EQ(p.state().attributes.width, 2);
}

TEST(PrinterParse, BadParameterIsRefusedAndConsumed) {
  struct {
    const char* name;
    Bytes in;
    size_t refused_length;
  } cases[] = {
      {"justification 33", B({0x1B, 0x61, 0x33, 0x41}), 3},
      {"underline 3", B({0x1B, 0x2D, 0x03, 0x41}), 3},
      {"cut 07", B({0x1D, 0x56, 0x07, 0x41}), 3},
      {"module width 7", B({0x1D, 0x77, 0x07, 0x41}), 3},
      {"character size 80", B({0x1D, 0x21, 0x80, 0x41}), 3},
      // The service object sends a symbology outside its table as 1D 6B and a low byte.
      {"barcode type 105", B({0x1D, 0x6B, 0x69, 0x41}), 3},
      {"raster function other than 30", B({0x1D, 0x76, 0x31, 0x41}), 3},
      {"undefined downloaded image", B({0x1D, 0x2A, 0x00, 0x00, 0x41}), 4},
      {"print with nothing downloaded", B({0x1D, 0x2F, 0x00, 0x41}), 3},
      {"drawer pin 2", B({0x1B, 0x70, 0x02, 0x10, 0x10, 0x41}), 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Printer p;
    p.feed(c.in);
    p.flush();
    ASSERT_EQ(p.commands().size(), 2u);
    EXPECT_EQ(p.commands()[0].kind, CommandKind::Invalid);
    EXPECT_EQ(p.commands()[0].bytes.size(), c.refused_length);
    EXPECT_EQ(p.commands()[1].bytes, text("A"));
    EXPECT_EQ(p.state().invalid_commands, 1u);
    const PrinterState fresh;
    EXPECT_EQ(p.state().justification, fresh.justification);
    EXPECT_EQ(p.state().attributes.underline, 0);
    EXPECT_EQ(p.state().module_width, fresh.module_width);
    EXPECT_TRUE(p.state().cuts.empty());
    EXPECT_TRUE(p.state().barcodes.empty());
    EXPECT_TRUE(p.state().images.empty());
    EXPECT_TRUE(p.state().pulses.empty());
  }
}

TEST(PrinterParse, BarcodeWithoutTerminatorCannotSwallowTheStream) {
  Printer p;
  Bytes in = cat(B({0x1D, 0x6B, 0x04}), Bytes(Printer::kMaxBarcodeTerminatedBytes, 0x31));
  in = cat(in, B({0x1B, 0x40}));
  p.feed(in);
  ASSERT_EQ(p.commands().size(), 2u);
  EXPECT_EQ(p.commands()[0].kind, CommandKind::Invalid);
  EXPECT_EQ(p.commands()[0].bytes.size(), 3 + Printer::kMaxBarcodeTerminatedBytes);
  EXPECT_EQ(p.state().resets, 1u);
  EXPECT_TRUE(p.state().barcodes.empty());
}

TEST(PrinterParse, DataIsConsumedByLengthNeverAsCommands) {
  // Requests inside image, barcode and process-ID data get no reply and change nothing.
  const Bytes inside = B({0x1D, 0x49, 0x42, 0x10, 0x04, 0x01, 0x1B, 0x40, 0x0A});
  const Bytes streams[] = {
      cat(B({0x1D, 0x76, 0x30, 0x00, 0x09, 0x00, 0x01, 0x00}), inside),
      cat(B({0x1D, 0x2A, 0x02, 0x01}), cat(inside, Bytes(7, 0x00))),
      cat(B({0x1D, 0x6B, 0x45, 0x09}), inside),
      cat(B({0x1D, 0x28, 0x48, 0x09, 0x00}), inside),
  };
  for (const auto& s : streams) {
    SCOPED_TRACE(hex(s));
    Printer p;
    int replies = 0;
    p.set_reply_handler([&](const uint8_t*, size_t) { ++replies; });
    p.feed(s);
    EXPECT_EQ(replies, 0);
    EXPECT_EQ(p.commands().size(), 1u);
    EXPECT_EQ(p.state().resets, 0u);
    EXPECT_TRUE(p.state().lines.empty());
    EXPECT_FALSE(p.mid_command());
  }
}

// ---- what the service object's jobs leave in the printer --------------------------------------

TEST(PrinterJobs, PrintNormalTextAndTrailerLeaveAPendingLine) {
  Printer p;
  // PrintNormal of "abc" with MapMode 1: prologue, font prologue, text, trailer.
  p.feed(B({0x1B, 0x3D, 0x01, 0x10, 0x05, 0x02, 0x1B, 0x21, 0x00, 0x1D, 0x4C, 0x00, 0x00,
            0x61, 0x62, 0x63, 0x1D, 0x21, 0x00, 0x1B, 0x47, 0x00, 0x1B, 0x2D, 0x00, 0x1D, 0x42,
            0x00}));
  EXPECT_TRUE(p.state().lines.empty());  // no line feed yet
  EXPECT_EQ(p.state().pending.text(), "abc");
  // The centre escape, a word and a line feed: a centred line.
  p.feed(B({0x1B, 0x61, 0x01, 0x77, 0x6F, 0x72, 0x64, 0x0A}));
  ASSERT_EQ(p.state().lines.size(), 1u);
  EXPECT_EQ(p.state().lines[0].text(), "abcword");
  EXPECT_EQ(p.state().lines[0].justification, 0);  // in effect when "abc" started the line
  p.feed(B({0x1B, 0x61, 0x01, 0x77, 0x0A}));
  EXPECT_EQ(p.state().lines[1].justification, 1);
}

TEST(PrinterJobs, SpansKeepTheAttributesInEffect) {
  Printer p;
  // Bold, double width (1B 21 20), then reverse on a plain word.
  p.feed(B({0x1B, 0x47, 0x01, 0x41, 0x1B, 0x21, 0x20, 0x42, 0x1B, 0x47, 0x00, 0x1B, 0x21,
            0x00, 0x1D, 0x42, 0x01, 0x43, 0x0A}));
  ASSERT_EQ(p.state().lines.size(), 1u);
  const auto& spans = p.state().lines[0].spans;
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[0].text, "A");
  EXPECT_TRUE(spans[0].attributes.bold());
  EXPECT_EQ(spans[0].attributes.width, 1);
  EXPECT_EQ(spans[1].text, "B");
  EXPECT_TRUE(spans[1].attributes.bold());
  EXPECT_EQ(spans[1].attributes.width, 2);
  EXPECT_EQ(spans[2].text, "C");
  EXPECT_FALSE(spans[2].attributes.bold());
  EXPECT_TRUE(spans[2].attributes.reverse);
  EXPECT_EQ(spans[2].attributes.width, 1);
}

TEST(PrinterJobs, LinesEndAtFeedsAndBeforeBarcodesImagesAndCuts) {
  Printer p;
  p.feed(text("one"));
  p.feed(B({0x1B, 0x64, 0x02}));  // print and feed 2 lines
  p.feed(B({0x1B, 0x64, 0x01}));  // nothing pending: a feed only
  p.feed(text("two"));
  p.feed(B({0x1D, 0x6B, 0x45, 0x01, 0x41}));  // a barcode after text on the line
  p.feed(text("three"));
  p.feed(B({0x0D}));                      // carriage return: ignored
  p.feed(B({0x1D, 0x56, 0x42, 0x00}));    // feed and cut
  const auto& s = p.state();
  ASSERT_EQ(s.lines.size(), 3u);
  EXPECT_EQ(s.lines[0].text(), "one");
  EXPECT_EQ(s.lines[1].text(), "two");
  EXPECT_EQ(s.lines[2].text(), "three");
  EXPECT_EQ(s.fed_lines, 3u);
  ASSERT_EQ(s.barcodes.size(), 1u);
  ASSERT_EQ(s.cuts.size(), 1u);
  EXPECT_LT(s.lines[1].seq, s.barcodes[0].seq);
  EXPECT_LT(s.barcodes[0].seq, s.lines[2].seq);
  EXPECT_LT(s.lines[2].seq, s.cuts[0].seq);
}

TEST(PrinterJobs, ResetDropsTheLineInProgress) {
  Printer p;
  p.feed(text("lost"));
  p.feed(B({0x1B, 0x40, 0x0A}));
  ASSERT_EQ(p.state().lines.size(), 1u);
  EXPECT_TRUE(p.state().lines[0].spans.empty());
}

TEST(PrinterJobs, BarcodesAsTheServiceObjectSendsThem) {
  Printer p;
  // EAN-13, MapMode 1, height 100, module width 4, centred, text below.
  const Bytes digits = text("4901234567894");
  p.feed(cat(B({0x1B, 0x3D, 0x01, 0x1D, 0x68, 0x64, 0x1D, 0x77, 0x04, 0x1B, 0x61, 0x01, 0x1D,
                0x48, 0x02, 0x1D, 0x6B, 0x43, 0x0D}),
             digits));
  // Code 128: an extra 00 after the text position, then the count with code set B.
  p.feed(B({0x1D, 0x48, 0x02, 0x00, 0x1D, 0x6B, 0x49, 0x07, 0x7B, 0x42, 0x41, 0x42, 0x43, 0x44,
            0x45}));
  // ITF: right, text above.
  p.feed(B({0x1B, 0x3D, 0x01, 0x1D, 0x68, 0x50, 0x1D, 0x77, 0x02, 0x1B, 0x61, 0x02, 0x1D, 0x48,
            0x01, 0x00, 0x1D, 0x6B, 0x46, 0x03, 0x31, 0x32, 0x33}));
  const auto& bc = p.state().barcodes;
  ASSERT_EQ(bc.size(), 3u);
  EXPECT_EQ(bc[0], (PrintedBarcode{0x43, digits, 100, 4, 2, 1, bc[0].seq}));
  EXPECT_EQ(bc[1], (PrintedBarcode{0x49, text("{BABCDE"), 100, 4, 2, 1, bc[1].seq}));
  EXPECT_EQ(bc[2], (PrintedBarcode{0x46, text("123"), 80, 2, 1, 2, bc[2].seq}));
  EXPECT_EQ(p.state().unknown_commands + p.state().invalid_commands, 0u);
}

TEST(PrinterJobs, BitmapsAsTheServiceObjectSendsThem) {
  Printer p;
  // PrintBitmap of a 16-dot-wide, 8-row file: centred raster image, 4 bytes a row.
  const Bytes rows = filled(32, 0x80);
  p.feed(cat(B({0x1B, 0x3D, 0x01, 0x1B, 0x61, 0x01, 0x1D, 0x76, 0x30, 0x00, 0x04, 0x00, 0x08,
                0x00}),
             rows));
  // SetBitmap of an 8x8 file downloads 16x16 dots; the bitmap escape prints it.
  const Bytes columns = filled(32, 0x10);
  p.feed(cat(B({0x1D, 0x2A, 0x02, 0x02}), columns));
  p.feed(B({0x1D, 0x2F, 0x00}));
  const auto& im = p.state().images;
  ASSERT_EQ(im.size(), 2u);
  EXPECT_EQ(im[0].kind, PrintedImage::Kind::Raster);
  EXPECT_EQ(im[0].width, 32);
  EXPECT_EQ(im[0].height, 8);
  EXPECT_EQ(im[0].data, rows);
  EXPECT_EQ(im[0].justification, 1);
  EXPECT_EQ(im[1].kind, PrintedImage::Kind::Downloaded);
  EXPECT_EQ(im[1].width, 16);
  EXPECT_EQ(im[1].height, 16);
  EXPECT_EQ(im[1].data, columns);
}

TEST(PrinterJobs, TransactionResetSequence) {
  Printer p;
  p.feed(B({0x1B, 0x74, 0x05, 0x1B, 0x7B, 0x01, 0x1D, 0x4C, 0x20, 0x00}));
  p.feed(B({0x1B, 0x3D, 0x01, 0x1B, 0x52, 0x00, 0x1D, 0x4C, 0x00, 0x00, 0x1B, 0x21, 0x00, 0x1B,
            0x74, 0x00, 0x1B, 0x7B, 0x00, 0x1B, 0x33, 0x3C, 0x1D, 0x62, 0x01}));
  const auto& s = p.state();
  EXPECT_EQ(s.attributes.code_table, 0);
  EXPECT_FALSE(s.attributes.upside_down);
  EXPECT_EQ(s.left_margin, 0);
  EXPECT_EQ(s.line_spacing, 0x3C);
  EXPECT_TRUE(s.smoothing);
  EXPECT_EQ(s.unknown_commands + s.invalid_commands, 0u);
}

// ---- replies ----------------------------------------------------------------------------------

TEST(PrinterReplies, RequestsAnswerAsConfigured) {
  const Bytes id = B({0x5F, 0x45, 0x50, 0x53, 0x4F, 0x4E, 0x00});
  const Bytes pid_request = B({0x1D, 0x28, 0x48, 0x06, 0x00, 0x30, 0x30, 0x30, 0x30, 0x30, 0x31});
  struct {
    const char* control;
    Bytes request;
    Bytes reply;
  } cases[] = {
      {"", B({0x1D, 0x49, 0x42}), id},
      {"", B({0x10, 0x04, 0x01}), B({0x16})},
      {"status 1E", B({0x10, 0x04, 0x01}), B({0x1E})},
      {"status 5F 12", B({0x10, 0x04, 0x01}), B({0x5F, 0x12})},
      {"status none", B({0x10, 0x04, 0x01}), {}},
      {"id none", B({0x1D, 0x49, 0x42}), {}},
      {"id 5F 45 50 53 4F 4E 01", B({0x1D, 0x49, 0x42}), B({0x5F, 0x45, 0x50, 0x53, 0x4F, 0x4E, 0x01})},
      {"", pid_request, {}},
      {"process-id-reply 37 22 30 30 30 31 00", pid_request,
       B({0x37, 0x22, 0x30, 0x30, 0x30, 0x31, 0x00})},
      // The process ID request answered with the request's own four ID bytes.
      {"process-id-reply on", pid_request, B({0x37, 0x22, 0x30, 0x30, 0x30, 0x31, 0x00})},
      {"process-id-reply on", B({0x1D, 0x28, 0x48, 0x06, 0x00, 0x30, 0x30, 0x41, 0x42, 0x43, 0x44}),
       B({0x37, 0x22, 0x41, 0x42, 0x43, 0x44, 0x00})},
      // The real-time status requests answer from the cover and the paper: bits 1 and 4 always,
      // 10 04 02 bit 2 cover open and bit 5 paper end, 10 04 04 bits 2 and 3 near end and bits
      // 5 and 6 roll end. The answer to 10 04 01 does not change them.
      {"", B({0x10, 0x04, 0x02}), B({0x12})},
      {"status 1E", B({0x10, 0x04, 0x02}), B({0x12})},
      {"cover open", B({0x10, 0x04, 0x02}), B({0x16})},
      {"cover closed", B({0x10, 0x04, 0x02}), B({0x12})},
      {"paper out", B({0x10, 0x04, 0x02}), B({0x32})},
      {"paper near-end", B({0x10, 0x04, 0x02}), B({0x12})},
      {"", B({0x10, 0x04, 0x04}), B({0x12})},
      {"paper near-end", B({0x10, 0x04, 0x04}), B({0x1E})},
      {"paper out", B({0x10, 0x04, 0x04}), B({0x7E})},
      {"paper ok", B({0x10, 0x04, 0x04}), B({0x12})},
      {"cover open", B({0x10, 0x04, 0x01}), B({0x16})},
      {"", B({0x10, 0x04, 0x03}), {}},
      // A printer without power answers nothing.
      {"unpowered 1", B({0x10, 0x04, 0x02}), {}},
      {"unpowered 1", B({0x10, 0x04, 0x01}), {}},
      {"unpowered 1", B({0x1D, 0x49, 0x42}), {}},
      {"", B({0x1D, 0x49, 0x43}), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " / " + hex(c.request));
    PrinterOptions o;
    ASSERT_TRUE(apply_control_line(o, c.control));
    Printer p(o);
    Bytes got;
    p.set_reply_handler([&](const uint8_t* b, size_t n) { got.insert(got.end(), b, b + n); });
    // Split before the last byte: the reply comes with the request's last byte only.
    p.feed(c.request.data(), c.request.size() - 1);
    EXPECT_TRUE(got.empty());
    p.feed(&c.request.back(), 1);
    EXPECT_EQ(got, c.reply);
  }
}

TEST(PrinterOptionsText, HexAndControlLines) {
  EXPECT_EQ(parse_hex("5F 45:50-53,4f"), B({0x5F, 0x45, 0x50, 0x53, 0x4F}));
  EXPECT_EQ(parse_hex("0x16"), B({0x16}));
  EXPECT_EQ(parse_hex("5f12"), B({0x5F, 0x12}));
  for (const char* bad : {"", "1", "5G", "16 2", "none"}) {
    EXPECT_FALSE(parse_hex(bad).has_value()) << bad;
  }

  PrinterOptions o;
  EXPECT_TRUE(apply_control_line(o, "  stall-after 10 "));
  EXPECT_EQ(o.stall_after, 10u);
  EXPECT_TRUE(apply_control_line(o, "stall-after none"));
  EXPECT_FALSE(o.stall_after.has_value());
  EXPECT_TRUE(apply_control_line(o, "hangup-after 3"));
  EXPECT_EQ(o.hangup_after, 3u);
  EXPECT_TRUE(apply_control_line(o, "reply-delay 250"));
  EXPECT_EQ(o.reply_delay_ms, 250);
  EXPECT_TRUE(apply_control_line(o, "unpowered 1"));
  EXPECT_TRUE(o.unpowered);
  EXPECT_TRUE(apply_control_line(o, "# a comment"));

  const PrinterOptions before = o;
  std::string error;
  for (const char* bad : {"status xyz", "bogus 1", "stall-after -1", "unpowered yes", "status", "cover ajar",
                          "paper low", "cover", "process-id-reply off"}) {
    EXPECT_FALSE(apply_control_line(o, bad, &error)) << bad;
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(o.status_reply, before.status_reply);
    EXPECT_EQ(o.stall_after, before.stall_after);
  }
}

}  // namespace
}  // namespace sim

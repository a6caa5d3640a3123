// PrintNormal's text: conversion of the wide text, hexadecimal pairs, the escape table and the
// whole job with its prologue and trailer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>

#include "so/render/print_jobs.h"
#include "render_test_util.h"

using namespace render_test;

namespace {

// A stand-in for the ANSI code page: ASCII as itself, the Cyrillic capital A as C0 (as a
// Cyrillic code page has it), everything else unknown ("?").
std::string fake_ansi(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : c == 0x0410 ? '\xC0' : '?';
  return out;
}

Bytes translate(std::string_view text, render::EscapeState& st) {
  Bytes out;
  render::translate_escapes(text, st, out);
  return out;
}

Bytes translate(std::string_view text) {
  render::EscapeState st;
  return translate(text, st);
}

}  // namespace

TEST(PrintTextConversion, LatinOneIsDirectEuroIs80AndTheRestComesFromTheCodePage) {
  std::string out;
  // Characters up to U+00FF keep their value even where the code page would not have them
  // (E9 stays E9, not "?"); from the first other character on the code page decides.
  render::convert_print_text(u"a\u00E9\u20AC\u0410b\u00E9", &fake_ansi, out);
  EXPECT_EQ(out, std::string("a\xE9\x80\xC0" "b?"));

  render::convert_print_text(u"x\u20ACy", &fake_ansi, out);
  EXPECT_EQ(out, std::string("x\x80y"));

  render::convert_print_text(std::u16string_view(), &fake_ansi, out);
  EXPECT_TRUE(out.empty());
}

TEST(PrintTextConversion, DirectConversionEndsAtTheFirstCharacterBeyondLatinOne) {
  std::string out;
  EXPECT_EQ(render::convert_direct(u"ab\u00FFc\u20ACde", 256, out), 4u);
  EXPECT_EQ(out, std::string("ab\xFF" "c"));
  // A limit cuts the copy but still counts the whole text, so the caller can refuse it.
  EXPECT_EQ(render::convert_direct(u"abcdef", 3, out), 6u);
  EXPECT_EQ(out, "abc");
}

TEST(HexPairs, DecodeAsTheDigitPairsSay) {
  struct Case {
    const char* text;
    bool stop_at_nul;
    Bytes expected;
  } cases[] = {
      {"1B40", true, hex("1B 40")},
      {"1b40", true, hex("1B 40")},
      {"0A41", true, hex("0A 41")},
      {"41424", true, hex("41 42 40")},  // odd: the last digit pairs with the terminating 00
      {"4100", true, hex("41")},         // a decoded 00 ends the text
      {"41GZ42", true, hex("41")},       // two non-digits make 00 as well
      {"4100", false, hex("41 00")},
      {"410042", false, hex("41 00 42")},
      {"\n4", true, hex("0A")},            // a line feed first in a pair yields 0A alone
      {"41\n9", true, hex("41 0A")},
      {"", false, hex("00")},              // the pair at position 0 is always taken
  };
  for (const Case& c : cases) {
    std::string out;
    render::decode_hex_pairs(c.text, c.stop_at_nul, out);
    EXPECT_EQ(Bytes(out.begin(), out.end()), c.expected) << '"' << c.text << '"';
  }
}

// Every form of the escape table, with the print mode before and after it.
TEST(EscapeTable, EachFormSendsItsBytes) {
  struct Case {
    const char* after_bar;  // characters after 1B 7C
    uint8_t mode_before;
    Bytes expected;
    uint8_t mode_after;
  } cases[] = {
      {"P", 0, hex("1B 56 01 1D 56 42 00"), 0},
      {"5P", 0, hex("1D 56 42 00"), 0},
      {"999P", 0, hex("1D 56 42 00"), 0},
      {"fP", 0, hex("1B 64 05 1D 56 42 00"), 0},
      {"sP", 0, hex("1B 64 05 1D 56 42 00"), 0},
      {"20fP", 0, hex("1B 64 05 1D 56 42 14"), 0},
      {"7sP", 0, hex("1B 64 05 1D 56 42 07"), 0},
      {"0fT", 0x31, hex("1B 21 30"), 0x30},
      {"1fT", 0x31, hex("1B 21 30"), 0x30},
      {"2fT", 0x30, hex("1B 21 31"), 0x31},
      {"vC", 0, hex("1D 21 00"), 0},
      {"3vC", 0, hex("1D 21 03"), 0},
      {"hC", 0, hex("1D 21 00"), 0},
      {"2hC", 0, hex("1D 21 20"), 0},
      {"lF", 0, hex("1B 64 00"), 0},
      {"3lF", 0, hex("1B 64 03"), 0},
      {"255lF", 0, hex("1B 64 FF"), 0},
      {"uF", 0, hex("1D 50 00 00 1B 4A 00"), 0},
      {"7uF", 0, hex("1D 50 00 00 1B 4A 07"), 0},
      {"cA", 0, hex("1B 61 01"), 0},
      {"rA", 0, hex("1B 61 02"), 0},
      {"lA", 0, hex("1B 61 00"), 0},
      {"N", 0x31, hex("1B 61 00 1D 21 00 1B 47 00 1B 2D 00 1D 42 00 1B 21 00"), 0},
      {"1C", 0x31, hex("1D 21 00"), 0},
      {"2C", 0x11, hex("1B 21 21"), 0x21},
      {"3C", 0x21, hex("1B 21 11"), 0x11},
      {"4C", 0x01, hex("1B 21 31"), 0x31},
      {"uC", 0, hex("1B 2D 01"), 0},
      {"1uC", 0, hex("1B 2D 01"), 0},
      {"bC", 0, hex("1B 47 01"), 0},
      {"rvC", 0x31, hex("1D 42 01 1B 21 00"), 0},
      {"4B", 0, hex("1D 2A 00 00 1D 2F 00"), 0},  // a slot never set
  };
  for (const Case& c : cases) {
    render::BitmapSlotTable empty{};
    render::EscapeState st;
    st.print_mode_byte = c.mode_before;
    st.lines_to_paper_cut = 5;
    st.slots = &empty;
    EXPECT_EQ(translate(std::string("\x1B|") + c.after_bar, st), c.expected) << c.after_bar;
    EXPECT_EQ(st.print_mode_byte, c.mode_after) << c.after_bar;
  }
}

// Forms written with too many digits, a value out of range or letters the table does not have
// lose their 1B 7C; the rest prints as text.
TEST(EscapeTable, UnknownFormsPrintAsText) {
  const char* forms[] = {"XY", "1000P", "12B", "3fT", "00fT", "100vC", "100hC", "5C", "0C",
                         "tL", "bL", "iC", "2rC", "50sC", "3rF", "uA", "", "12"};
  for (const char* f : forms) {
    render::EscapeState st;
    st.print_mode_byte = 0x11;
    EXPECT_EQ(str(translate(std::string("A\x1B|") + f + "Z", st)), std::string("A") + f + "Z") << f;
    EXPECT_EQ(st.print_mode_byte, 0x11) << f;
  }
}

TEST(EscapeTable, ClampsAndStateChanges) {
  EXPECT_EQ(translate("\x1B|16vC"), hex("1D 21 0F"));
  EXPECT_EQ(translate("\x1B|99vC"), hex("1D 21 0F"));
  EXPECT_EQ(translate("\x1B|9uC"), hex("1B 2D 02"));
  EXPECT_EQ(translate("\x1B|0uC"), hex("1B 2D 00"));

  render::EscapeState st;
  st.rec_line_chars = 58;
  EXPECT_EQ(translate("\x1B|20hC", st), hex("1D 21 F0"));
  EXPECT_EQ(st.rec_line_chars, 42);

  // Font B, then double width on top of it.
  render::EscapeState font;
  EXPECT_EQ(translate("\x1B|2fT\x1B|2C", font), hex("1B 21 01 1B 21 21"));
  EXPECT_EQ(font.print_mode_byte, 0x21);
}

// Feeds longer than one command carries are sent whole, in commands of at most 255; the cut
// offset of the feed-and-cut forms is one byte and stops at 255.
TEST(EscapeTable, LongFeedsAreSplitNotWrapped) {
  EXPECT_EQ(translate("\x1B|300lF"), hex("1B 64 FF 1B 64 2D"));
  EXPECT_EQ(translate("\x1B|510lF"), hex("1B 64 FF 1B 64 FF"));
  EXPECT_EQ(translate("\x1B|999lF"), hex("1B 64 FF 1B 64 FF 1B 64 FF 1B 64 EA"));
  EXPECT_EQ(translate("\x1B|256uF"), hex("1D 50 00 00 1B 4A FF 1B 4A 01"));
  render::EscapeState st;
  st.lines_to_paper_cut = 5;
  EXPECT_EQ(translate("\x1B|300fP", st), hex("1B 64 05 1D 56 42 FF"));
  EXPECT_EQ(translate("\x1B|999sP", st), hex("1B 64 05 1D 56 42 FF"));
}

TEST(EscapeTable, EscapesWithoutTheBar) {
  EXPECT_EQ(translate("ab\x1B"), hex("61 62 1B 00"));  // a lone ESC takes the terminator along
  EXPECT_EQ(translate("\x1B\x1B|cA"), hex("1B 1B 7C 63 41"));  // the second ESC is protected
  EXPECT_EQ(translate("\x1B@x"), hex("1B 40 78"));
  EXPECT_EQ(translate("a\x1B|"), hex("61"));
  const std::string plain = "Total\r\n12.50\x01\xFF\n";
  EXPECT_EQ(str(translate(plain)), plain);
}

TEST(EscapeTable, StoredBitmapPrintsItsSlot) {
  render::BitmapSlotTable slots{};
  slots[7].width = 16;  // x = 2
  slots[7].height = 8;  // y = 1
  for (int i = 0; i < 16; ++i) slots[7].data[i] = static_cast<uint8_t>(i + 1);
  slots[7].data[16] = 0xEE;  // beyond the image: never sent
  render::EscapeState st;
  st.slots = &slots;
  Bytes expected = hex("1D 2A 02 01");
  for (int i = 0; i < 16; ++i) expected.push_back(static_cast<uint8_t>(i + 1));
  expected = cat({expected, hex("1D 2F 00")});
  EXPECT_EQ(translate("\x1B|7B", st), expected);
  EXPECT_EQ(translate("\x1B|7B\x1B|7B", st), cat({expected, expected}));  // sent at every use
}

// ---- the whole PrintNormal job -------------------------------------------------------------

namespace {

Bytes print_normal(std::string_view text, int32_t map_mode, int32_t binary_conversion,
                   render::EscapeState& st) {
  Bytes out;
  render::build_print_normal(text, {map_mode, binary_conversion}, st, out);
  return out;
}

}  // namespace

TEST(PrintNormalJob, PrologueFontPrologueAndTrailer) {
  render::EscapeState st;
  st.rec_line_chars = 0;
  EXPECT_EQ(print_normal("abc", 1, 0, st),
            hex("1B 3D 01 10 05 02 1B 21 00 1D 4C 00 00 61 62 63 1D 21 00 1B 47 00 1B 2D 00 1D 42 00"));
  EXPECT_EQ(st.rec_line_chars, 42);

  EXPECT_EQ(print_normal("abc", 2, 0, st),
            cat({hex("1B 3D 01 10 05 02 1B 21 01 1D 4C 00 00 61 62 63"), trailer()}));
  EXPECT_EQ(st.rec_line_chars, 58);
  EXPECT_EQ(st.print_mode_byte, 0x01);

  for (int32_t mm : {3, 4, 0}) {
    render::EscapeState other;
    other.rec_line_chars = 40;
    EXPECT_EQ(print_normal("abc", mm, 0, other), cat({hex("1B 3D 01 10 05 02 61 62 63"), trailer()}));
    EXPECT_EQ(other.rec_line_chars, 40);
  }
}

TEST(PrintNormalJob, PrintModeCarriesOverToTheNextCall) {
  render::EscapeState st;
  print_normal("\x1B|4CBIG", 1, 0, st);
  EXPECT_EQ(print_normal("", 1, 0, st), cat({hex("1B 3D 01 10 05 02 1B 21 30 1D 4C 00 00"), trailer()}));
}

TEST(PrintNormalJob, TextEndsAtItsFirstNul) {
  render::EscapeState st;
  EXPECT_EQ(print_normal(std::string_view("ab\0cd", 5), 3, 0, st),
            cat({hex("1B 3D 01 10 05 02 61 62"), trailer()}));
}

TEST(PrintNormalJob, BinaryConversion) {
  const Bytes prologue = hex("1B 3D 01 10 05 02");
  struct Case {
    const char* text;
    int32_t conversion;
    Bytes body;
  } cases[] = {
      {"1B7C6341", 1, hex("1B 61 01")},  // decoded, then translated as the centre form
      {"4100", 1, hex("41")},
      {"41424", 1, hex("41 42 40")},
      {"1B7C6341", 2, {}},  // unknown conversions print nothing between prologue and trailer
      {"1B7C6341", -1, {}},
  };
  for (const Case& c : cases) {
    render::EscapeState st;
    EXPECT_EQ(print_normal(c.text, 4, c.conversion, st), cat({prologue, c.body, trailer()}))
        << c.text << " / " << c.conversion;
  }
}

// ---- PrintNormal from the wide text, in the job's own buffer --------------------------------

namespace {

// The job that render_print_normal builds, or nullopt when it refuses the text.
std::optional<Bytes> render_wide(std::u16string_view data, int32_t map_mode, int32_t conversion,
                                 render::EscapeState& st) {
  render::JobBuffer out;
  if (!render::render_print_normal(data, &fake_ansi, {map_mode, conversion}, st, out))
    return std::nullopt;
  return Bytes(out.begin(), out.end());
}

// The same job built in the two steps the method is made of: conversion, then the builder.
std::optional<Bytes> two_steps(std::u16string_view data, int32_t map_mode, int32_t conversion,
                               render::EscapeState& st) {
  std::string text;
  render::convert_print_text(data, &fake_ansi, text);
  if (text.size() > render::kMaxTextBytes) return std::nullopt;
  return print_normal(text, map_mode, conversion, st);
}

std::u16string filler(size_t n) {
  std::u16string t;
  for (size_t i = 0; i < n; ++i) t += static_cast<char16_t>(u'a' + i % 26);
  return t;
}

std::string narrow(std::u16string_view t) { return std::string(t.begin(), t.end()); }

}  // namespace

// A plain text goes straight into its place; an escape, a 00 or a character beyond Latin-1 at
// any position (inside, at the edge or just past a block of 16, 32 or 64 characters) is met
// where it is. Every job is the prologue of map mode 1, the text as the table says, the trailer,
// and equal to what the two steps build, state included.
TEST(PrintNormalFromWideText, SpecialCharactersAnywhereInTheText) {
  const Bytes prologue = hex("1B 3D 01 10 05 02 1B 21 00 1D 4C 00 00");
  for (size_t at : {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 200}) {
    const std::u16string head = filler(at), tail = filler(40);
    const std::string h = narrow(head), t = narrow(tail);
    struct Case {
      std::u16string text;
      std::string body;  // what the printer gets between prologue and trailer
    } cases[] = {
        {head + tail, h + t},
        {head + u"\x1B|bC" + tail, h + "\x1B\x47\x01" + t},            // bold
        {head + u"\x1B|4C" + tail, h + "\x1B\x21\x30" + t},            // double size
        {head + u'\0' + tail, h},                                       // the text ends at 00
        {head + u"\x1Bx" + tail, h + "\x1Bx" + t},                      // ESC without "|"
        {head + u'\x1B', h + std::string("\x1B\0", 2)},                 // a lone ESC at the end
        {head + u'\xFF' + tail, h + "\xFF" + t},                        // Latin-1 is direct
        {head + u'\u20AC' + tail, h + "\x80" + t},                      // the euro sign is 80
        {head + u'\u0410' + tail, h + "\xC0" + t},                      // the code page's byte
        {head + u'\u4E00' + tail, h + "?" + t},                         // unknown there: "?"
    };
    for (const Case& c : cases) {
      render::EscapeState st, st2;
      const std::optional<Bytes> job = render_wide(c.text, 1, 0, st);
      ASSERT_TRUE(job) << at;
      Bytes body(c.body.begin(), c.body.end());
      EXPECT_EQ(*job, cat({prologue, body, trailer()})) << at << ": " << str(body);
      EXPECT_EQ(job, two_steps(c.text, 1, 0, st2)) << at;
      EXPECT_EQ(st.print_mode_byte, st2.print_mode_byte) << at;
      EXPECT_EQ(st.rec_line_chars, st2.rec_line_chars) << at;
    }
  }
}

// Each version of the run copy (every vector width this processor has, and one by one) stops
// at the same character with the same bytes before it, whatever block the character falls in.
TEST(PrintNormalFromWideText, EveryVersionOfTheRunCopyStopsAtTheSameCharacter) {
  const std::vector<render::RunCopyVersion> versions = render::run_copy_versions();
  ASSERT_FALSE(versions.empty());
  EXPECT_STREQ(versions.back().name, "one by one");
  for (size_t at : {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 191, 200, 1000}) {
    const std::u16string head = filler(at), tail = filler(150);
    const std::string h = narrow(head);
    struct Case {
      char16_t c;
      bool ends_plain, ends_latin1;
    } cases[] = {{u'\x1B', true, false}, {u'\0', true, false}, {u'\xFF', false, false},
                 {u'\x80', false, false}, {u'\u0100', true, true}, {u'\u20AC', true, true},
                 {u'\uFFFF', true, true}, {u'\u01FF', true, true}};
    for (const Case& c : cases) {
      const std::u16string text = head + c.c + tail;
      for (const render::RunCopyVersion& v : versions) {
        std::vector<uint8_t> to(text.size(), 0xEE);
        const size_t plain = v.plain(text, to.data());
        EXPECT_EQ(plain, c.ends_plain ? at : text.size()) << v.name << " at " << at << " U+" << std::hex << int(c.c);
        EXPECT_EQ(std::string(to.begin(), to.begin() + static_cast<std::ptrdiff_t>(std::min(plain, at))),
                  h.substr(0, std::min(plain, at)))
            << v.name << " at " << at;
        std::fill(to.begin(), to.end(), 0xEE);
        const size_t latin1 = v.latin1(text, to.data());
        EXPECT_EQ(latin1, c.ends_latin1 ? at : text.size()) << v.name << " at " << at << " U+" << std::hex << int(c.c);
        if (!c.ends_latin1) {
          EXPECT_EQ(to[at], static_cast<uint8_t>(c.c)) << v.name << " at " << at;
        }
      }
    }
  }
}

// The limit counts the converted bytes: 99,999 are printed, one more is refused, plain or not.
TEST(PrintNormalFromWideText, LimitOfTheTextBuffer) {
  render::EscapeState st;
  const std::u16string longest = filler(render::kMaxTextBytes);
  const std::optional<Bytes> job = render_wide(longest, 3, 0, st);
  ASSERT_TRUE(job);
  const std::string t = narrow(longest);
  EXPECT_EQ(*job, cat({hex("1B 3D 01 10 05 02"), Bytes(t.begin(), t.end()), trailer()}));
  EXPECT_FALSE(render_wide(longest + u'a', 3, 0, st));
  EXPECT_FALSE(render_wide(longest + u'\x1B', 3, 0, st));
  EXPECT_FALSE(render_wide(u'\u0410' + longest, 3, 0, st));
  // What lies behind a 00 still counts.
  EXPECT_FALSE(render_wide(u"ab" + std::u16string(1, u'\0') + longest, 3, 0, st));
}

// Map modes, hexadecimal pairs and print modes carried in: the same job as the two steps.
TEST(PrintNormalFromWideText, ModesAndConversionsAsTheTwoSteps) {
  for (int32_t map_mode : {1, 2, 3})
    for (int32_t conversion : {0, 1, 2})
      for (const std::u16string& text : {std::u16string(u"plain text\n"), std::u16string(u"1B7C624341"),
                                         std::u16string(u"\x1B|2Cwide\x1B|N"), std::u16string()}) {
        render::EscapeState st, st2;
        st.print_mode_byte = st2.print_mode_byte = 0x30;
        st.rec_line_chars = st2.rec_line_chars = 40;
        EXPECT_EQ(render_wide(text, map_mode, conversion, st), two_steps(text, map_mode, conversion, st2))
            << map_mode << " " << conversion << " " << narrow(text);
        EXPECT_EQ(st.print_mode_byte, st2.print_mode_byte);
        EXPECT_EQ(st.rec_line_chars, st2.rec_line_chars);
      }
}

// The job buffer as the builders use it: appends keep what was there across growth, and the
// block handed over holds the bytes.
TEST(JobBuffer, GrowsKeepingItsBytesAndHandsTheBlockOver) {
  render::JobBuffer b;
  Bytes expected;
  for (int i = 0; i < 1000; ++i) {
    const uint8_t v = static_cast<uint8_t>(i * 7);
    if (i % 3 == 0) {
      b.push_back(v);
      expected.push_back(v);
    } else {
      b.insert(b.end(), {v, static_cast<uint8_t>(v + 1)});
      expected.insert(expected.end(), {v, static_cast<uint8_t>(v + 1)});
    }
  }
  ASSERT_EQ(Bytes(b.begin(), b.end()), expected);
  b.truncate(10);
  EXPECT_EQ(Bytes(b.begin(), b.end()), Bytes(expected.begin(), expected.begin() + 10));
  const std::unique_ptr<uint8_t[]> block = b.release();
  EXPECT_EQ(Bytes(block.get(), block.get() + 10), Bytes(expected.begin(), expected.begin() + 10));
  EXPECT_TRUE(b.empty());
}

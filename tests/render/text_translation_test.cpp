// PrintNormal's text: conversion of the wide text, hexadecimal pairs, the escape table and the
// whole job with its prologue and trailer.
#include <gtest/gtest.h>

#include <cstring>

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

// Print text in the printer's code tables: the nine tables against the system's iconv, the
// bytes of each character set, the table changes of the Unicode character set, and the lines it
// draws for what no table holds (shaped and ordered by the text rasteriser).
#include <gtest/gtest.h>

#ifndef _WIN32
#include <iconv.h>
#endif

#include <algorithm>
#include <optional>
#include <string>

#include "platform/text_raster.h"
#include "render_test_util.h"
#include "so/render/text_encoding.h"

using namespace render_test;

namespace {

// Map mode 4: no font prologue, so a job is 1B 3D 01 10 05 02, the text and the trailer.
constexpr int32_t kNoFontPrologue = 4;
const Bytes kPrologue = hex("1B 3D 01 10 05 02");

struct Job {
  Bytes bytes;
  int table_after = 0;
};

Job print_normal(std::u16string_view text, int32_t character_set, int printer_table,
                 int32_t conversion = 0, uint8_t print_mode = 0) {
  render::TextContext ctx;
  ctx.encoding = render::text_encoding_for(character_set);
  ctx.printer_table = printer_table;
  ctx.draw = &platform::draw_text_line;
  render::EscapeState st;
  st.print_mode_byte = print_mode;
  render::PrintNormalInput in;
  in.map_mode = kNoFontPrologue;
  in.binary_conversion = conversion;
  render::JobBuffer out;
  EXPECT_TRUE(render::render_print_normal_encoded(text, in, st, ctx, out));
  return {Bytes(out.begin(), out.end()), ctx.printer_table};
}

// The text between the prologue and the trailer of a job.
Bytes body(const Bytes& job) {
  const Bytes t = trailer();
  EXPECT_GE(job.size(), kPrologue.size() + t.size());
  EXPECT_TRUE(std::equal(kPrologue.begin(), kPrologue.end(), job.begin()));
  EXPECT_TRUE(std::equal(t.begin(), t.end(), job.end() - static_cast<ptrdiff_t>(t.size())));
  return Bytes(job.begin() + static_cast<ptrdiff_t>(kPrologue.size()), job.end() - static_cast<ptrdiff_t>(t.size()));
}

// The characters of a table's upper half (bytes 80 to FF); a byte without a character stands
// for the control character of its own value.
std::u16string upper_half(const render::CodeTable& t) {
  std::u16string s;
  for (int i = 0; i < 128; ++i) s += t.upper[i] ? t.upper[i] : static_cast<char16_t>(0x80 + i);
  return s;
}

Bytes bytes_80_to_ff() {
  Bytes b;
  for (int i = 0x80; i <= 0xFF; ++i) b.push_back(static_cast<uint8_t>(i));
  return b;
}

// Reads a job's text back as the printer prints it: 1B 74 n switches the table, bytes from 80
// on are the characters of the table in effect.
std::u16string decode(const Bytes& text, int table) {
  std::u16string s;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == 0x1B && i + 2 < text.size() && text[i + 1] == 0x74) {
      table = text[i + 2];
      i += 2;
      continue;
    }
    if (text[i] < 0x80) {
      s += static_cast<char16_t>(text[i]);
      continue;
    }
    const render::CodeTable* t = nullptr;
    for (const auto& c : render::kCodeTables)
      if (c.table == table) t = &c;
    s += t ? t->upper[text[i] - 0x80] : u'\uFFFD';
  }
  return s;
}

// The raster images (1D 76 30 m xL xH yL yH) of a job: width in bytes and height in dots.
struct Raster {
  int xbytes, rows;
  size_t at;
};
std::vector<Raster> rasters(const Bytes& job) {
  std::vector<Raster> out;
  for (size_t i = 0; i + 8 <= job.size();) {
    if (job[i] == 0x1D && job[i + 1] == 0x76 && job[i + 2] == 0x30) {
      Raster r{job[i + 4] | job[i + 5] << 8, job[i + 6] | job[i + 7] << 8, i};
      out.push_back(r);
      i += 8 + static_cast<size_t>(r.xbytes) * static_cast<size_t>(r.rows);
      continue;
    }
    ++i;
  }
  return out;
}

}  // namespace

// ---- the tables ---------------------------------------------------------------------------

#ifndef _WIN32
// The tables compiled into the library are the system's own: every byte from 80 to FF decodes
// through iconv to the table's character, and a byte iconv does not decode has none.
TEST(CodeTables, AreTheSystemsIconvTables) {
  for (const auto& t : render::kCodeTables) {
    SCOPED_TRACE(t.name);
    iconv_t cd = iconv_open("UTF-16LE", t.name);
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int i = 0; i < 128; ++i) {
      char in = static_cast<char>(0x80 + i);
      unsigned char out[8] = {};
      char* ip = &in;
      char* op = reinterpret_cast<char*>(out);
      size_t il = 1, ol = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      const bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && ol == sizeof out - 2;
      EXPECT_EQ(t.upper[i], ok ? static_cast<char16_t>(out[0] | out[1] << 8) : char16_t{0}) << std::hex << 0x80 + i;
    }
    iconv_close(cd);
  }
}
#endif

TEST(CodeTables, Cp858IsCp850WithTheEuroSignAtD5) {
  const auto& t850 = render::kCodeTables[render::code_table_index(850)];
  const auto& t858 = render::kCodeTables[render::code_table_index(858)];
  for (int i = 0; i < 128; ++i)
    EXPECT_EQ(t858.upper[i], i == 0xD5 - 0x80 ? u'\u20AC' : t850.upper[i]) << std::hex << 0x80 + i;
}

TEST(CodeTables, CharacterSetsSelectTheirTables) {
  const struct {
    int32_t cs;
    uint8_t n;
  } tables[] = {{437, 0}, {850, 2}, {860, 3}, {863, 4}, {865, 5}, {1252, 16}, {866, 17}, {852, 18}, {858, 19}};
  for (const auto& t : tables) {
    const int i = render::code_table_index(t.cs);
    ASSERT_GE(i, 0) << t.cs;
    EXPECT_EQ(render::kCodeTables[i].table, t.n) << t.cs;
    EXPECT_EQ(render::text_encoding_for(t.cs).mode, render::TextMode::Table);
  }
  // The order in which the Unicode character set looks for a table.
  const int32_t order[] = {437, 850, 858, 852, 866, 1252, 860, 863, 865};
  for (int i = 0; i < render::kCodeTableCount; ++i) EXPECT_EQ(render::kCodeTables[i].code_page, order[i]);
  for (int32_t cs : {999, 255, 11, 0, 12345, -1})
    EXPECT_EQ(render::text_encoding_for(cs).mode, render::TextMode::Legacy) << cs;
  EXPECT_EQ(render::text_encoding_for(998).mode, render::TextMode::Ascii);
  EXPECT_EQ(render::text_encoding_for(997).mode, render::TextMode::Unicode);
}

// ---- one table for the whole text -----------------------------------------------------------

// The whole upper half of each code page arrives as exactly its bytes, after the command that
// selects its table when the printer is on another one.
TEST(TableCharacterSet, UpperHalfArrivesAsTheCodePagesBytes) {
  for (const auto& t : render::kCodeTables) {
    SCOPED_TRACE(t.name);
    const int other = t.table == 0 ? 16 : 0;
    Job j = print_normal(upper_half(t), t.code_page, other);
    EXPECT_EQ(body(j.bytes), cat({hex("1B 74"), Bytes{t.table}, bytes_80_to_ff()}));
    EXPECT_EQ(j.table_after, t.table);
    // On its table already, and unknown (in a transaction): without and with the selection.
    EXPECT_EQ(body(print_normal(upper_half(t), t.code_page, t.table).bytes), bytes_80_to_ff());
    Job unknown = print_normal(u"A\u0080", t.code_page, render::kTableUnknown);
    EXPECT_EQ(body(unknown.bytes), cat({hex("1B 74"), Bytes{t.table}, hex("41 80")}));
    EXPECT_EQ(unknown.table_after, t.table);
    // An ASCII text prints alike in every table: it selects none, and the table stays unknown.
    Job ascii = print_normal(u"A\n", t.code_page, render::kTableUnknown);
    EXPECT_EQ(body(ascii.bytes), hex("41 0A"));
    EXPECT_EQ(ascii.table_after, render::kTableUnknown);
  }
}

TEST(TableCharacterSet, WhatThePageLacksIsAQuestionMarkAndControlCharactersKeepTheirValues) {
  std::u16string controls;
  Bytes control_bytes;
  for (char16_t c = 0x80; c <= 0x9F; ++c) {
    controls += c;
    control_bytes.push_back(static_cast<uint8_t>(c));
  }
  for (const auto& t : render::kCodeTables) {
    SCOPED_TRACE(t.name);
    // The shekel sign is in none of the tables; an emoji (a surrogate pair) is one character.
    EXPECT_EQ(body(print_normal(u"a\u20AAb\U0001F600c", t.code_page, t.table).bytes), hex("61 3F 62 3F 63"));
    EXPECT_EQ(body(print_normal(controls, t.code_page, t.table).bytes), control_bytes);
  }
  // 437 as the user tried it.
  EXPECT_EQ(body(print_normal(u"Caf\u00E9 \u00FCber \u00A3\u00BD\n", 437, 0).bytes),
            hex("43 61 66 82 20 81 62 65 72 20 9C AB 0A"));
  // The euro sign: 80 in Windows Latin 1, D5 in 858, "?" in 437.
  EXPECT_EQ(body(print_normal(u"\u20AC", 1252, 16).bytes), hex("80"));
  EXPECT_EQ(body(print_normal(u"\u20AC", 858, 19).bytes), hex("D5"));
  EXPECT_EQ(body(print_normal(u"\u20AC", 437, 0).bytes), hex("3F"));
}

TEST(TableCharacterSet, EscapesAndHexadecimalPairsWorkAsBefore) {
  // The escapes are ASCII: translated as ever, around the encoded text.
  EXPECT_EQ(body(print_normal(u"\x1B|cA\u00E9\x1B|bC\u00E9", 850, 2).bytes), hex("1B 61 01 82 1B 47 01 82"));
  // Hexadecimal pairs decode to the bytes they give, after the table's selection.
  EXPECT_EQ(body(print_normal(u"8241", 852, 0, 1).bytes), hex("1B 74 12 82 41"));
  // The text ends at its first U+0000.
  EXPECT_EQ(body(print_normal(std::u16string(u"ab\0\u00E9", 4), 850, 2).bytes), hex("61 62"));
}

TEST(AsciiCharacterSet, EveryCharacterAboveU007FIsAQuestionMark) {
  Job j = print_normal(u"Caf\u00E9 \u0080\u00A0\u20AC\U0001F600~\x7F", 998, 16);
  EXPECT_EQ(body(j.bytes), hex("43 61 66 3F 20 3F 3F 3F 3F 7E 7F"));
  EXPECT_EQ(j.table_after, 16);  // no table is selected
}

// ---- the Unicode character set --------------------------------------------------------------

TEST(UnicodeCharacterSet, EachCharacterGoesOutInATableThatHoldsIt) {
  const std::u16string text = u"Gr\u00FC\u00DFe, \u00BD \u20AC \u2014 \u03A9\u043C\u0435\u0433\u0430 \u017D";
  Job j = print_normal(text, 997, 0);
  // From table 0 (437): ü ß ½ are there; the euro sign first in 858, the dash in 1252, Omega
  // back in 437, the Cyrillic word in 866, Z with caron in 852 (before 1252 in the order).
  EXPECT_EQ(body(j.bytes), hex("47 72 81 E1 65 2C 20 AB 20 1B 74 13 D5 20 1B 74 10 97 20 1B 74 00 EA "
                               "1B 74 11 AC A5 A3 A0 20 1B 74 12 A6"));
  EXPECT_EQ(decode(body(j.bytes), 0), text);
  // The selection stays in force for the next call: 852 holds "é" too.
  EXPECT_EQ(j.table_after, 18);
  EXPECT_EQ(body(print_normal(u"\u00E9", 997, j.table_after).bytes), hex("82"));
  // From an unknown table the first character above U+009F selects one.
  EXPECT_EQ(body(print_normal(u"a\u00E9", 997, render::kTableUnknown).bytes), hex("61 1B 74 00 82"));
}

TEST(UnicodeCharacterSet, PlainTextAndEscapesAreUnchanged) {
  EXPECT_EQ(body(print_normal(u"abc\n\x1B|cAx\x80", 997, 5).bytes), hex("61 62 63 0A 1B 61 01 78 80"));
  // The character after an ESC belongs to its command: no table change goes between them.
  EXPECT_EQ(body(print_normal(u"\x1B\u00E9\u00E9", 997, 16).bytes), hex("1B E9 E9"));
  EXPECT_EQ(body(print_normal(u"\x1B\u2014\u2014", 997, 0).bytes), hex("1B 3F 1B 74 10 97"));
}

// A line with a character that no table holds is drawn: one raster per printed row, in place of
// the line and its line feed, at the font's height.
TEST(UnicodeCharacterSet, LinesNoTableHoldsAreDrawnAtTheFontsHeight) {
  const char16_t* lines[] = {u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD",  // Hebrew
                             u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",  // Arabic
                             u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35",                      // Thai
                             u"\u0928\u092E\u0938\u094D\u0924\u0947",                      // Devanagari
                             u"\u4F60\u597D\uFF0C\u4E16\u754C"};                            // Chinese
  for (const char16_t* line : lines) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(line)));
    const Job j = print_normal(std::u16string(u"a\n") + line + u"\nb", 997, 0);
    const Bytes b = body(j.bytes);
    const auto r = rasters(b);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].rows, 24);
    EXPECT_GT(r[0].xbytes, 1);
    EXPECT_LE(r[0].xbytes, 64);
    // "a" and its line feed before, the raster, then "b": the line's own feed is the raster's.
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 2), hex("61 0A"));
    EXPECT_EQ(r[0].at, 2u);
    EXPECT_EQ(b.size(), 2 + 8 + static_cast<size_t>(r[0].xbytes * r[0].rows) + 1);
    EXPECT_EQ(b.back(), 0x62);
    EXPECT_EQ(j.table_after, 0);
    // Font B is 17 dots high; double height doubles it and double width the width.
    const auto rb = rasters(print_normal(line, 997, 0, 0, 0x01).bytes);
    ASSERT_EQ(rb.size(), 1u);
    EXPECT_EQ(rb[0].rows, 17);
    const auto rd = rasters(print_normal(line, 997, 0, 0, 0x30).bytes);
    ASSERT_EQ(rd.size(), 1u);
    EXPECT_EQ(rd[0].rows, 48);
    EXPECT_GE(rd[0].xbytes, 2 * r[0].xbytes - 1);
  }
}

TEST(UnicodeCharacterSet, DrawnLinesWrapAtThePrintWidthAndKeepTheirEscapes) {
  std::u16string long_line;
  for (int i = 0; i < 12; ++i) long_line += u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD ";
  const Bytes b = body(print_normal(u"\x1B|cA\x1B|bC" + long_line + u"\n", 997, 0).bytes);
  const auto r = rasters(b);
  ASSERT_GE(r.size(), 2u);
  for (const Raster& x : r) {
    EXPECT_LE(x.xbytes, 512 / 8);
    EXPECT_EQ(x.rows, 24);
  }
  // The escapes go out as ever, before the drawing; the line feed is not sent.
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 6), hex("1B 61 01 1B 47 01"));
  EXPECT_EQ(r[0].at, 6u);
  EXPECT_EQ(r.back().at + 8 + static_cast<size_t>(r.back().xbytes * r.back().rows), b.size());
  // A cut in the line prints the drawing before it.
  const Bytes c = body(print_normal(u"\u05E9\x1B|P\u05E9", 997, 0).bytes);
  const auto rc = rasters(c);
  ASSERT_EQ(rc.size(), 2u);
  const size_t after_first = rc[0].at + 8 + static_cast<size_t>(rc[0].xbytes * rc[0].rows);
  EXPECT_EQ(Bytes(c.begin() + static_cast<ptrdiff_t>(after_first), c.begin() + static_cast<ptrdiff_t>(after_first) + 7),
            hex("1B 56 01 1D 56 42 00"));
}

// Without a rasteriser (none installed) such a line still prints, as "?" for each character.
TEST(UnicodeCharacterSet, WithoutARasteriserALineNoTableHoldsIsQuestionMarks) {
  render::TextContext ctx;
  ctx.encoding = render::text_encoding_for(997);
  render::EscapeState st;
  render::JobBuffer out;
  ASSERT_TRUE(render::render_print_normal_encoded(u"\u05E9\u05DC a\U0001F600\n", {kNoFontPrologue, 0}, st, ctx, out));
  EXPECT_EQ(body(Bytes(out.begin(), out.end())), hex("3F 3F 20 61 3F 0A"));
}

TEST(UnicodeCharacterSet, PrintImmediateCutsEscapeRunsAndDrawsTheRest) {
  render::TextContext ctx;
  ctx.encoding = render::text_encoding_for(997);
  ctx.printer_table = 0;
  ctx.draw = &platform::draw_text_line;
  render::EscapeRunJob job;
  ASSERT_TRUE(render::render_escape_run_job_encoded(u"\u00E9\u2014\n\x1B|cA\u05E9", false, 0, ctx, job));
  // é in 437, the dash in 1252, then the Hebrew line drawn; its escape run goes to ValidateData.
  const Bytes& b = job.bytes;
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 12), hex("1B 3D 01 10 05 02 82 1B 74 10 97 0A"));
  ASSERT_EQ(rasters(b).size(), 1u);
  EXPECT_EQ(rasters(b)[0].at, 12u);
  ASSERT_EQ(job.runs.size(), 1u);
  EXPECT_EQ(job.runs[0], "\x1B|cA");
  EXPECT_EQ(ctx.printer_table, 16);
  // PrintImmediate holds 256 characters.
  EXPECT_FALSE(render::render_escape_run_job_encoded(std::u16string(257, u'a'), false, 0, ctx, job));
  render::EscapeRunJob two;
  EXPECT_TRUE(render::render_escape_run_job_encoded(std::u16string(257, u'a'), true, 0, ctx, two));
}

// ---- the rasteriser -------------------------------------------------------------------------

namespace {

bool has_ink(const platform::TextRaster& r, int x0, int x1) {
  for (int y = 0; y < r.height; ++y)
    for (int x = std::max(0, x0); x < std::min(r.width, x1); ++x)
      if (r.dots[static_cast<size_t>(y * r.width + x)]) return true;
  return false;
}

int centre(const platform::TextRaster& r, size_t unit) { return (r.unit_x0[unit] + r.unit_x1[unit]) / 2; }

}  // namespace

// "Total ₪ 12.50 סה״כ": a left-to-right paragraph (its first letter is Latin) in which the Hebrew
// word runs right to left after the number.
TEST(TextRaster, MixedDirectionsAreOrderedByTheBidirectionalAlgorithm) {
  const std::u16string text = u"Total \u20AA 12.50 \u05E1\u05D4\u05F4\u05DB";
  platform::TextRaster r;
  ASSERT_TRUE(platform::draw_text_line(text, 24, r));
  EXPECT_EQ(r.height, 24);
  ASSERT_EQ(r.unit_x0.size(), text.size());
  EXPECT_LT(centre(r, 0), centre(r, 1));    // T before o
  EXPECT_LT(centre(r, 4), centre(r, 6));    // l before the shekel sign
  EXPECT_LT(centre(r, 8), centre(r, 12));   // 1 before 0
  const size_t samekh = 14, he = 15, gershayim = 16, kaf = 17;
  EXPECT_LT(centre(r, 12), centre(r, kaf));  // the number before the Hebrew word
  EXPECT_GT(centre(r, samekh), centre(r, he));
  EXPECT_GT(centre(r, he), centre(r, gershayim));
  EXPECT_GT(centre(r, gershayim), centre(r, kaf));
  EXPECT_TRUE(has_ink(r, r.unit_x0[samekh], r.unit_x1[samekh]));

  // A Hebrew paragraph runs right to left: its first word is at the right.
  platform::TextRaster h;
  ASSERT_TRUE(platform::draw_text_line(u"\u05E9\u05DC\u05D5\u05DD abc", 24, h));
  EXPECT_GT(centre(h, 0), centre(h, 5));
}

TEST(TextRaster, ACharacterNoFontHasIsTheMissingGlyphBox) {
  platform::TextRaster r;
  // U+10FFFD: a private-use character of the last plane, in no font.
  ASSERT_TRUE(platform::draw_text_line(u"\U0010FFFD", 24, r));
  EXPECT_GT(r.width, 2);
  EXPECT_TRUE(has_ink(r, 0, r.width));
  EXPECT_EQ(r.unit_x0[0], r.unit_x0[1]);  // both units of the pair are one cluster
}

TEST(TextRaster, ArabicLettersJoin) {
  // Joined, the letters of a word are narrower than the same letters drawn apart.
  const std::u16string word = u"\u0645\u0631\u062D\u0628\u0627";
  platform::TextRaster joined;
  ASSERT_TRUE(platform::draw_text_line(word, 24, joined));
  int apart = 0;
  for (char16_t c : word) {
    platform::TextRaster one;
    ASSERT_TRUE(platform::draw_text_line(std::u16string(1, c), 24, one));
    apart += one.width;
  }
  EXPECT_LT(joined.width, apart);
}

// PrintBarCode's two-dimensional symbols: the symbol command of each symbology (settings, the
// data stored, the print function), the module size chosen from Width and Height, and the data
// or sizes refused with nothing built.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "so/render/barcode_2d.h"
#include "symbol_payloads.h"
#include "render_test_util.h"

using namespace render_test;
using render::BarcodeResult;

using namespace symbol_payloads;

namespace {

struct Built {
  BarcodeResult result;
  Bytes bytes;
};

Built symbol(std::string_view data, int32_t symbology, int32_t height, int32_t width,
             int32_t alignment = -1, int32_t map_mode = 1) {
  Built b;
  b.result = render::build_symbol_2d(data, {symbology, height, width, alignment, -11, map_mode}, b.bytes);
  return b;
}

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }



}  // namespace

TEST(Symbol2D, WholeSequences) {
  const std::string url = url120(), text = text300();
  const std::string& gs1 = kGs1;
  const std::string& postal = kPostal;
  struct Case {
    const char* what;
    Built got;
    Bytes expected;
  } cases[] = {
      // 120 bytes in byte mode take 4 + 8 + 960 bits: version 7 at level M (124 data
      // codewords), 45 modules, so 8 dots a module in 400 dots.
      {"QR Code: a 120-character URL, centred", symbol(url, 204, 400, 400, -2),
       cat({hex("1B 3D 01 1B 61 01"), hex("1D 28 6B 04 00 31 41 32 00"), hex("1D 28 6B 03 00 31 43 08"),
            hex("1D 28 6B 03 00 31 45 31"), hex("1D 28 6B 7B 00 31 50 30"), bytes_of(url),
            hex("1D 28 6B 03 00 31 51 30")})},
      // 2400 bytes (4 + 16 + 19200 bits) pass level M's 2334 codewords at version 40 and fit
      // level L at version 36 (2434): 161 modules, 3 dots each in the 512-dot print area,
      // whatever Width allows beyond it.
      {"QR Code: too long for level M goes at level L", symbol(std::string(2400, 'x'), 204, 1000, 1000),
       cat({hex("1B 3D 01 1B 61 00"), hex("1D 28 6B 04 00 31 41 32 00"), hex("1D 28 6B 03 00 31 43 03"),
            hex("1D 28 6B 03 00 31 45 30"), hex("1D 28 6B 63 09 31 50 30"), Bytes(2400, 'x'),
            hex("1D 28 6B 03 00 31 51 30")})},
      // Five digits take 1 + 4 + 17 bits: M2 at level M (32 bits), 13 modules.
      {"Micro QR Code: model 51, 10 dots a module", symbol("12345", 205, 130, 130, -3),
       cat({hex("1B 3D 01 1B 61 02"), hex("1D 28 6B 04 00 31 41 33 00"), hex("1D 28 6B 03 00 31 43 0A"),
            hex("1D 28 6B 03 00 31 45 31"), hex("1D 28 6B 08 00 31 50 30 31 32 33 34 35"),
            hex("1D 28 6B 03 00 31 51 30")})},
      // 300 printable bytes: 251 codewords of byte compaction, a fifth more and the length:
      // 303, level 4 (32 more): 335. 8 to 4 dots a module leave fewer than 90 rows for no column
      // count in 512 dots; at 3, 5 columns (67 rows). Height 24 makes the rows 8 modules high.
      {"PDF417: a 300-character text", symbol(text, 201, 24, 512),
       cat({hex("1B 3D 01 1B 61 00"), hex("1D 28 6B 03 00 30 41 05"), hex("1D 28 6B 03 00 30 42 00"),
            hex("1D 28 6B 03 00 30 43 03"), hex("1D 28 6B 03 00 30 44 08"),
            hex("1D 28 6B 04 00 30 45 30 34"), hex("1D 28 6B 03 00 30 46 00"),
            hex("1D 28 6B 2F 01 30 50 30"), bytes_of(text), hex("1D 28 6B 03 00 30 51 30")})},
      // 9 printable bytes: 9 codewords, a fifth more: 11; one column (38 modules) holds 20; 5
      // dots a module in 200 dots.
      {"MicroPDF417: one column, option 2", symbol("Micro PDF", 207, 20, 200),
       cat({hex("1B 3D 01 1B 61 00"), hex("1D 28 6B 03 00 30 41 01"), hex("1D 28 6B 03 00 30 42 00"),
            hex("1D 28 6B 03 00 30 43 05"), hex("1D 28 6B 03 00 30 44 04"), hex("1D 28 6B 03 00 30 46 02"),
            hex("1D 28 6B 0C 00 30 50 30"), bytes_of("Micro PDF"), hex("1D 28 6B 03 00 30 51 30")})},
      // 20 codewords in ASCII encodation (digit pairs): 20 x 20 (22), 10 dots a module.
      {"Data Matrix: a GS1 element string", symbol(gs1, 203, 200, 200),
       cat({hex("1B 3D 01 1B 61 00"), hex("1D 28 6B 05 00 36 42 00 14 14"), hex("1D 28 6B 03 00 36 43 0A"),
            hex("1D 28 6B 25 00 36 50 30"), bytes_of(gs1), hex("1D 28 6B 03 00 36 51 30")})},
      // Ten capitals are 50 bits, 7 bytes' worth: more than five sixths of one compact layer's
      // 7 bytes, within two layers' 20. Two compact layers are 19 modules: 7 dots in 150.
      {"Aztec Code: capitals in two compact layers", symbol("AZTEC CODE", 206, 150, 150),
       cat({hex("1B 3D 01 1B 61 00"), hex("1D 28 6B 04 00 35 42 01 02"), hex("1D 28 6B 03 00 35 43 07"),
            hex("1D 28 6B 03 00 35 45 17"), hex("1D 28 6B 0D 00 35 50 30"), bytes_of("AZTEC CODE"),
            hex("1D 28 6B 03 00 35 51 30")})},
      {"MaxiCode: a structured carrier message in mode 2", symbol(postal, 202, 300, 300),
       cat({hex("1B 3D 01 1B 61 00"), hex("1D 28 6B 03 00 32 41 32"),
            hex("1D 28 6B 22 00 32 50 30"), bytes_of(postal), hex("1D 28 6B 03 00 32 51 30")})},
      {"MaxiCode: a carrier's message with its header, mode 2", symbol(kCarrier, 202, 300, 300),
       cat({hex("1B 3D 01 1B 61 00"), hex("1D 28 6B 03 00 32 41 32"),
            hex("1D 28 6B 2D 00 32 50 30"), bytes_of(kCarrier), hex("1D 28 6B 03 00 32 51 30")})},
      {"MaxiCode: a 6-character postal code in mode 3", symbol("W1A1AA\x1D" "826\x1D" "001\x1D", 202, 300, 300),
       cat({hex("1B 3D 01 1B 61 00"), hex("1D 28 6B 03 00 32 41 33"),
            hex("1D 28 6B 12 00 32 50 30"), bytes_of("W1A1AA\x1D" "826\x1D" "001\x1D"), hex("1D 28 6B 03 00 32 51 30")})},
      {"MaxiCode: other data in mode 4", symbol("Hello MaxiCode", 202, 300, 300),
       cat({hex("1B 3D 01 1B 61 00"), hex("1D 28 6B 03 00 32 41 34"),
            hex("1D 28 6B 11 00 32 50 30"), bytes_of("Hello MaxiCode"), hex("1D 28 6B 03 00 32 51 30")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got.result, BarcodeResult::Ok);
    EXPECT_EQ(c.got.bytes, c.expected);
  }
}

TEST(Symbol2D, WhatCannotBeHeldOrCannotFitIsRefusedWithNothingBuilt) {
  const std::string url = url120();
  struct Case {
    const char* what;
    Built got;
  } cases[] = {
      {"QR Code: more than version 40 holds at level L", symbol(std::string(3000, 'x'), 204, 600, 600)},
      {"QR Code: version 7 (45 modules) in 40 dots", symbol(url, 204, 400, 40)},
      {"QR Code: Height bounds it too", symbol(url, 204, 40, 400)},
      {"QR Code: no data", symbol("", 204, 400, 400)},
      {"Micro QR Code: 40 letters", symbol(std::string(40, 'a'), 205, 400, 400)},
      {"Micro QR Code: M2 (13 modules) in 12 dots", symbol("12345", 205, 400, 12)},
      {"MicroPDF417: 38 modules of at least 2 dots in 75", symbol("Micro PDF", 207, 20, 75)},
      {"Aztec Code: 19 modules of at least 2 dots in 37", symbol("AZTEC CODE", 206, 400, 37)},
      {"PDF417: more than 928 codewords", symbol(std::string(1200, 'x'), 201, 24, 512)},
      {"PDF417: 69 modules of one column and indicators in 100 dots", symbol("abc", 201, 24, 100)},
      {"PDF417: rows lower than two modules", symbol("abc", 201, 3, 512)},
      {"MicroPDF417: more than four columns hold", symbol(std::string(151, '\x85'), 207, 20, 512)},
      {"Data Matrix: more than 144 x 144 holds", symbol(std::string(1600, 'x'), 203, 512, 512)},
      {"Data Matrix: 10 x 10 needs 20 dots", symbol("1", 203, 19, 19)},
      {"Aztec Code: more than 32 layers hold", symbol(std::string(2000, 'x'), 206, 512, 512)},
      {"MaxiCode: more than 93 codewords", symbol(std::string(100, 'A'), 202, 300, 300)},
      {"MaxiCode: its one size needs 239 dots", symbol("Hello", 202, 300, 238)},
      {"Width 0", symbol("abc", 204, 400, 0)},
      {"Height -1", symbol("abc", 204, -1, 400)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got.result, BarcodeResult::Refused);
    EXPECT_TRUE(c.got.bytes.empty());
  }
}

TEST(Symbol2D, WidthAndHeightFollowTheMapMode) {
  // Five digits make a Micro QR Code M2 of 13 modules; 8 dots a millimetre.
  struct Case {
    int32_t map_mode, height, width;
    uint8_t module;
  } cases[] = {
      {1, 130, 130, 10},
      {4, 5000, 1300, 8},    // 13 mm: 104 dots
      {3, 5000, 1000, 15},   // an inch: 203 dots
      {2, 7200, 1440, 15},   // an inch
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map_mode);
    const Built b = symbol("12345", 205, c.height, c.width, -1, c.map_mode);
    ASSERT_EQ(b.result, BarcodeResult::Ok);
    const Bytes module_command = hex("1D 28 6B 03 00 31 43");
    auto at = std::search(b.bytes.begin(), b.bytes.end(), module_command.begin(), module_command.end());
    ASSERT_NE(at, b.bytes.end());
    EXPECT_EQ(at[7], c.module);
  }
}

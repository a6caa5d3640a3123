// PrintBarCode's byte sequence: symbology table, height and width by map mode, module width,
// justification, text position and the data count.
#include <gtest/gtest.h>

#include "so/render/barcode.h"
#include "render_test_util.h"

using namespace render_test;
using render::BarcodeResult;

namespace {

struct Built {
  BarcodeResult result;
  Bytes bytes;
};

Built barcode(std::string_view data, int32_t symbology, int32_t height, int32_t width,
              int32_t alignment = -1, int32_t text_position = -11, int32_t map_mode = 1) {
  Built b;
  b.result = render::build_barcode(data, {symbology, height, width, alignment, text_position, map_mode},
                                   b.bytes);
  return b;
}

}  // namespace

TEST(Barcode, WholeSequences) {
  struct Case {
    const char* what;
    Built got;
    Bytes expected;
    BarcodeResult result;
  } cases[] = {
      {"EAN-13, 50 mm: module 4, centred, text below",
       barcode("4901234567894", 104, 100, 400, -2, -13),
       cat({hex("1B 3D 01 1D 68 64 1D 77 04 1B 61 01 1D 48 02 1D 6B 43 0D"), hex("34 39 30 31 32 33 34 35 36 37 38 39 34")}),
       BarcodeResult::Ok},
      {"ITF: an extra 00 after the text position", barcode("123", 106, 80, 200, -3, -12),
       hex("1B 3D 01 1D 68 50 1D 77 02 1B 61 02 1D 48 01 00 1D 6B 46 03 31 32 33"), BarcodeResult::Ok},
      {"Code 128: count plus 2 and code set B", barcode("ABCDE", 110, 80, 200),
       hex("1B 3D 01 1D 68 50 1D 77 02 1B 61 00 1D 48 00 00 1D 6B 49 07 7B 42 41 42 43 44 45"),
       BarcodeResult::Ok},
      {"height 300 prints at 162 and reports", barcode("123", 101, 300, 200),
       hex("1B 3D 01 1D 68 A2 1D 77 02 1B 61 00 1D 48 00 1D 6B 41 03 31 32 33"), BarcodeResult::OutOfRange},
      {"width 7 dots is 0 mm: module 3 and reports", barcode("123", 101, 80, 7),
       hex("1B 3D 01 1D 68 50 1D 77 03 1B 61 00 1D 48 00 1D 6B 41 03 31 32 33"), BarcodeResult::OutOfRange},
      // Outside the table the Height argument is the reference length: 25 mm is above 0.282 x 80.
      {"symbology 105 is outside the table: its type and no data", barcode("123", 105, 80, 200),
       hex("1B 3D 01 1D 68 50 1D 77 03 1B 61 00 1D 48 00 1D 6B 69"), BarcodeResult::Ok},
      {"a number of 6 or below gets one 00", barcode("123", 4, 80, 10),
       hex("1B 3D 01 1D 68 50 1D 77 02 1B 61 00 1D 48 00 1D 6B 04 00"), BarcodeResult::Ok},
      {"a printer type number outside the table sends its data", barcode("12", 69, 80, 10),
       hex("1B 3D 01 1D 68 50 1D 77 02 1B 61 00 1D 48 00 1D 6B 45 02 31 32"), BarcodeResult::Ok},
      {"73 outside the table takes the Code 128 count and code set", barcode("AB", 73, 80, 10),
       hex("1B 3D 01 1D 68 50 1D 77 02 1B 61 00 1D 48 00 1D 6B 49 04 7B 42 41 42"), BarcodeResult::Ok},
      // The whole number decides what follows, not its low byte (321 is 0x141).
      {"321: its low byte 41 and no data", barcode("123", 321, 80, 200),
       hex("1B 3D 01 1D 68 50 1D 77 03 1B 61 00 1D 48 00 1D 6B 41"), BarcodeResult::Ok},
      {"-191: its low byte 41, then 00 as for any number of 6 or below", barcode("123", -191, 80, 200),
       hex("1B 3D 01 1D 68 50 1D 77 03 1B 61 00 1D 48 00 1D 6B 41 00"), BarcodeResult::Ok},
      // Outside the table a Height of 128 is a reference length of 128: the extra 00 follows.
      {"200 with Height 128", barcode("123", 200, 128, 200),
       hex("1B 3D 01 1D 68 80 1D 77 02 1B 61 00 1D 48 00 00 1D 6B C8"), BarcodeResult::Ok},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got.bytes, c.expected) << c.what;
    EXPECT_EQ(c.got.result, c.result) << c.what;
  }
}

// The byte after 1D 68, 1D 77, 1B 61 and 1D 48 of a UPC-A barcode (no extra 00, 12 data).
struct Params {
  uint8_t h, n, a, t;
};
Params params_of(const Bytes& b) { return {b[5], b[8], b[11], b[14]}; }

TEST(Barcode, ModuleWidthThresholds) {
  struct Case {
    int32_t symbology, width, map_mode;
    uint8_t module;
    BarcodeResult result;
  } cases[] = {
      {101, 232, 1, 2, BarcodeResult::Ok},   // 29 mm, just under 0.282 x 103 = 29.046
      {101, 240, 1, 3, BarcodeResult::Ok},   // 30 mm
      {104, 400, 1, 4, BarcodeResult::Ok},   // 50 mm: above 47.376, at most 63.168
      {104, 5000, 4, 4, BarcodeResult::Ok},  // metric: 50 mm
      {104, 2835, 2, 4, BarcodeResult::Ok},  // twips: 50.006 mm
      {104, 1969, 3, 4, BarcodeResult::Ok},  // English: 50.01 mm
      {102, 344, 1, 5, BarcodeResult::Ok},   // 43 mm, at most 0.706 x 61 = 43.066
      {102, 352, 1, 6, BarcodeResult::Ok},   // 44 mm, at most 0.847 x 61 = 51.667
      {102, 416, 1, 3, BarcodeResult::OutOfRange},  // 52 mm: wider than 0.847 x 61
      {102, -8, 1, 3, BarcodeResult::OutOfRange},
  };
  for (const Case& c : cases) {
    Built b = barcode("123", c.symbology, 80, c.width, -1, -11, c.map_mode);
    EXPECT_EQ(params_of(b.bytes).n, c.module) << c.symbology << " width " << c.width;
    EXPECT_EQ(b.result, c.result) << c.symbology << " width " << c.width;
  }
}

// The height factors of twips and English units agree with the metric rule (255 dots per
// 36.12 mm): one inch is 179 dots in each.
TEST(Barcode, HeightByMapMode) {
  struct Case {
    int32_t height, map_mode;
    uint8_t dots;
    BarcodeResult result;
  } cases[] = {
      {1000, 4, 70, BarcodeResult::Ok},    // 1000 x 255 / 3612 = 70.6
      {2540, 4, 179, BarcodeResult::Ok},
      {1440, 2, 179, BarcodeResult::Ok},   // twips
      {1000, 3, 179, BarcodeResult::Ok},   // 0.001 inch
      {80, 1, 80, BarcodeResult::Ok},
      {80, 7, 80, BarcodeResult::Ok},      // other map modes take dots
      {255, 1, 255, BarcodeResult::Ok},
      {256, 1, 162, BarcodeResult::OutOfRange},
      {0, 1, 162, BarcodeResult::OutOfRange},
      {-5, 1, 162, BarcodeResult::OutOfRange},
      {3000, 2, 162, BarcodeResult::OutOfRange},  // 373 dots
      {2147483647, 4, 162, BarcodeResult::OutOfRange},
  };
  for (const Case& c : cases) {
    Built b = barcode("123", 101, c.height, 200, -1, -11, c.map_mode);
    EXPECT_EQ(params_of(b.bytes).h, c.dots) << c.height << " in map mode " << c.map_mode;
    EXPECT_EQ(b.result, c.result) << c.height << " in map mode " << c.map_mode;
  }
}

TEST(Barcode, AlignmentAndTextPosition) {
  struct Case {
    int32_t alignment, text_position;
    uint8_t a, t;
  } cases[] = {
      {-1, -11, 0, 0}, {-2, -12, 1, 1}, {-3, -13, 2, 2}, {100, -14, 0, 3}, {0, 5, 0, 5}, {-4, 258, 0, 2},
  };
  for (const Case& c : cases) {
    Params p = params_of(barcode("123", 101, 80, 200, c.alignment, c.text_position).bytes);
    EXPECT_EQ(p.a, c.a) << c.alignment;
    EXPECT_EQ(p.t, c.t) << c.text_position;
  }
}

// A count byte that would wrap is refused: nothing is built.
TEST(Barcode, DataTooLongForTheCountIsRefused) {
  const std::string d253(253, '1'), d254(254, '1'), d255(255, '1'), d256(256, '1');
  EXPECT_EQ(barcode(d255, 108, 80, 200).result, BarcodeResult::Ok);
  Built refused = barcode(d256, 108, 80, 200);
  EXPECT_EQ(refused.result, BarcodeResult::Refused);
  EXPECT_TRUE(refused.bytes.empty());

  Built code128 = barcode(d253, 110, 80, 200);
  EXPECT_EQ(code128.result, BarcodeResult::Ok);
  EXPECT_EQ(code128.bytes[code128.bytes.size() - 256], 0xFF);  // the count: 253 + 2
  EXPECT_EQ(barcode(d254, 110, 80, 200).result, BarcodeResult::Refused);

  // Symbologies whose command carries no data have no count to wrap.
  EXPECT_EQ(barcode(d256, 105, 80, 200).result, BarcodeResult::Ok);
  // The data end at their first 00.
  EXPECT_EQ(barcode(std::string(10, '1') + std::string(1, '\0') + d256, 108, 80, 200).result,
            BarcodeResult::Ok);
}

// Monochrome BMP files: the download image of SetBitmap (padding, masking, row order, column
// transpose, polarity, limits) and the raster image of PrintBitmap.
#include <gtest/gtest.h>

#include "so/render/bitmap.h"
#include "render_test_util.h"

using namespace render_test;
using render::BmpStatus;

namespace {

render::DownloadImage download(const Bytes& file, BmpStatus expected = BmpStatus::Ok) {
  render::DownloadImage image;
  EXPECT_EQ(render::read_download_image(file, image), expected);
  return image;
}

Bytes raster(const Bytes& file, BmpStatus expected = BmpStatus::Ok) {
  Bytes out;
  EXPECT_EQ(render::append_raster_image(file, out), expected);
  return out;
}

bool all_black(int, int) { return true; }
bool diagonal(int r, int c) { return r == c; }
bool top_row(int r, int) { return r == 0; }
bool checker(int r, int c) { return (r / 3 + c / 5) % 2 == 0 || c == 31; }

// The download layout in the words of the command: column c, band b is the byte at
// c * (H / 8) + b, and its bit 7 - k is the dot at row 8b + k.
Bytes columns_of(const Picture& p, int W, int H) {
  Bytes out(static_cast<size_t>(W) * H / 8, 0);
  for (int c = 0; c < W; ++c)
    for (int b = 0; b < H / 8; ++b)
      for (int k = 0; k < 8; ++k) {
        int row = 8 * b + k;
        if (row < p.height && c < p.width && p.at(row, c))
          out[static_cast<size_t>(c) * (H / 8) + b] |= static_cast<uint8_t>(0x80 >> k);
      }
  return out;
}

}  // namespace

TEST(DownloadImage, EightByEightGrowsToSixteenWithBlankRightAndBottom) {
  render::DownloadImage img = download(make_bmp(picture(8, 8, all_black)));
  EXPECT_EQ(img.width, 16);
  EXPECT_EQ(img.height, 16);
  Bytes expected;
  for (int c = 0; c < 8; ++c) expected.insert(expected.end(), {0xFF, 0x00});
  for (int c = 8; c < 16; ++c) expected.insert(expected.end(), {0x00, 0x00});
  EXPECT_EQ(img.columns, expected);

  // Orientation: the top dot is the most significant bit, columns run left to right.
  img = download(make_bmp(picture(8, 8, diagonal)));
  ASSERT_EQ(img.columns.size(), 32u);
  for (int c = 0; c < 8; ++c) EXPECT_EQ(img.columns[2 * c], 0x80 >> c) << c;
  // Rows are stored bottom-up in the file: the top row comes out on top.
  img = download(make_bmp(picture(8, 8, top_row)));
  for (int c = 0; c < 8; ++c) EXPECT_EQ(img.columns[2 * c], 0x80) << c;
}

TEST(DownloadImage, ThirteenDotsKeepOnlyTheTopFiveBitsOfTheSecondByte) {
  // The fixture stores black in the padding bits beyond the width.
  render::DownloadImage img = download(make_bmp(picture(13, 1, all_black)));
  EXPECT_EQ(img.width, 16);
  EXPECT_EQ(img.height, 8);
  Bytes expected(13, 0x80);
  expected.insert(expected.end(), 3, 0x00);
  EXPECT_EQ(img.columns, expected);
}

// A row that fills its stride exactly (a multiple of 32 dots): the blank byte that padding
// adds must not eat into the next row.
TEST(DownloadImage, WidthOfThirtyTwoDotsConvertsWithoutSmearing) {
  render::DownloadImage img = download(make_bmp(picture(32, 2, all_black)));
  EXPECT_EQ(img.width, 40);
  EXPECT_EQ(img.height, 8);
  Bytes expected(32, 0xC0);
  expected.insert(expected.end(), 8, 0x00);
  EXPECT_EQ(img.columns, expected);

  Picture p = picture(32, 21, checker);
  img = download(make_bmp(p));
  EXPECT_EQ(img.columns, columns_of(p, 40, 24));
}

TEST(DownloadImage, PolarityAndImageSizeFieldDoNotChangeTheImage) {
  for (int width : {8, 13, 16, 32, 45}) {
    Picture p = picture(width, 11, checker);
    const int W = width + 8 - width % 8;
    const Bytes expected = columns_of(p, W, 16);
    BmpOptions black_first;
    black_first.entry0_black = true;
    BmpOptions no_size;
    no_size.zero_image_size = true;
    EXPECT_EQ(download(make_bmp(p)).columns, expected) << width;
    EXPECT_EQ(download(make_bmp(p, black_first)).columns, expected) << width;
    EXPECT_EQ(download(make_bmp(p, no_size)).columns, expected) << width;
  }
}

TEST(DownloadImage, FilesThatAreNoMonochromeBitmap) {
  Bytes f = make_bmp(picture(8, 8, diagonal));
  Bytes sig = f;
  sig[1] = 'A';
  download(sig, BmpStatus::NotMonochrome);
  BmpOptions eight_bit;
  eight_bit.bits_per_pixel = 8;
  download(make_bmp(picture(8, 8, diagonal), eight_bit), BmpStatus::NotMonochrome);
  download(Bytes(f.begin(), f.begin() + 40), BmpStatus::NotMonochrome);
  download(Bytes(), BmpStatus::NotMonochrome);
}

TEST(DownloadImage, LimitsOfTheWorkingBuffersAreRefused) {
  // 576 dots (72 bytes a row) is the widest row; 577 needs 76.
  EXPECT_EQ(download(make_bmp(picture(576, 8, diagonal))).width, 584);
  download(make_bmp(picture(577, 8, diagonal)), BmpStatus::Refused);
  // The padded image must fit the 81920-byte slot: 73 bytes a column band x 1104 rows fits,
  // 73 x 1128 does not.
  EXPECT_EQ(download(make_bmp(picture(576, 1100, diagonal))).height, 1104);
  download(make_bmp(picture(576, 1125, diagonal)), BmpStatus::Refused);
  // At most 255 bands of 8 rows, even where the bytes would fit.
  download(make_bmp(picture(4, 2040, diagonal)), BmpStatus::Refused);
  EXPECT_EQ(download(make_bmp(picture(4, 2031, diagonal))).height, 2032);

  Bytes f = make_bmp(picture(16, 8, diagonal));
  Bytes zero_height = f;
  put32(zero_height, 22, 0);
  download(zero_height, BmpStatus::Refused);
  Bytes top_down = f;
  put32(top_down, 22, static_cast<uint32_t>(-8));
  download(top_down, BmpStatus::Refused);
  Bytes short_pixels(f.begin(), f.end() - 1);
  download(short_pixels, BmpStatus::Refused);
  // The image-size field may claim rows longer than the width needs; all of it must still fit
  // the 81920-byte pixel buffer.
  Bytes narrow_tall = make_bmp(picture(7, 1200, diagonal));
  narrow_tall.resize(62 + 72 * 1200);
  put32(narrow_tall, 34, 72 * 1200);
  download(narrow_tall, BmpStatus::Refused);
  put32(narrow_tall, 34, 68 * 1200);
  EXPECT_EQ(download(narrow_tall).height, 1208);
  Bytes narrow_rows = f;
  put32(narrow_rows, 34, 8);  // one byte a row cannot hold 16 dots
  download(narrow_rows, BmpStatus::Refused);
  Bytes far_offset = f;
  put32(far_offset, 10, 0xFFFFFFF0u);
  download(far_offset, BmpStatus::Refused);
}

TEST(RasterImage, SixteenDotsEightRows) {
  Picture p = picture(16, 8, checker);
  Bytes file = make_bmp(p);
  Bytes expected = hex("1D 76 30 00 04 00 08 00");
  // From the top of the picture down: the complements of the two file bytes, then 00 00.
  for (int r = 0; r < 8; ++r) {
    const uint8_t* row = &file[62 + static_cast<size_t>(7 - r) * 4];
    expected.insert(expected.end(), {static_cast<uint8_t>(~row[0]), static_cast<uint8_t>(~row[1]), 0, 0});
  }
  EXPECT_EQ(raster(file), expected);
}

TEST(RasterImage, ReadsNoColourTableSoTheTwoPolaritiesPrintAsNegatives) {
  Picture p = picture(13, 5, checker);
  BmpOptions black_first;
  black_first.entry0_black = true;
  Bytes a = raster(make_bmp(p)), b = raster(make_bmp(p, black_first));
  ASSERT_EQ(a.size(), 8u + 5 * 4);
  for (size_t row = 0; row < 5; ++row) {
    const size_t at = 8 + row * 4;
    EXPECT_EQ(a[at] ^ b[at], 0xFF);
    EXPECT_EQ(a[at + 1] ^ b[at + 1], 0xF8);  // dots 13 to 15 are cleared in both
    EXPECT_EQ(a[at + 1] & 0x07, 0);
    EXPECT_EQ(a[at + 2] | a[at + 3] | b[at + 2] | b[at + 3], 0);
  }
}

// Heights beyond one byte are sent with their high byte.
TEST(RasterImage, TallImagesCarryTheHighByteOfTheirHeight) {
  Bytes tall = raster(make_bmp(picture(8, 300, diagonal)));
  EXPECT_EQ(Bytes(tall.begin(), tall.begin() + 8), hex("1D 76 30 00 04 00 2C 01"));
  EXPECT_EQ(tall.size(), 8u + 4 * 300);

  BmpOptions no_size;
  no_size.zero_image_size = true;
  Picture p = picture(16, 8, checker);
  EXPECT_EQ(raster(make_bmp(p, no_size)), raster(make_bmp(p)));
}

TEST(RasterImage, RefusedFilesAppendNothing) {
  Bytes f = make_bmp(picture(16, 8, diagonal));
  Bytes sig = f;
  sig[0] = 'X';
  EXPECT_TRUE(raster(sig, BmpStatus::NotMonochrome).empty());
  Bytes zero_height = f;
  put32(zero_height, 22, 0);
  EXPECT_TRUE(raster(zero_height, BmpStatus::Refused).empty());
  EXPECT_TRUE(raster(Bytes(f.begin(), f.end() - 3), BmpStatus::Refused).empty());
}

// The printer's line is 576 dots (72 bytes): the widest image prints, one dot more is refused,
// and so is a file whose image-size field claims rows longer than the line.
TEST(RasterImage, ImagesWiderThanThePrinterCanPrintAreRefused) {
  Bytes widest = raster(make_bmp(picture(576, 2, diagonal)));
  EXPECT_EQ(Bytes(widest.begin(), widest.begin() + 8), hex("1D 76 30 00 48 00 02 00"));
  EXPECT_EQ(widest.size(), 8u + 72 * 2);
  EXPECT_TRUE(raster(make_bmp(picture(577, 2, diagonal)), BmpStatus::Refused).empty());
  EXPECT_TRUE(raster(make_bmp(picture(100000, 1, diagonal)), BmpStatus::Refused).empty());
  Bytes long_rows = make_bmp(picture(16, 2, diagonal));
  long_rows.resize(62 + 76 * 2);
  put32(long_rows, 34, 76 * 2);
  EXPECT_TRUE(raster(long_rows, BmpStatus::Refused).empty());
  put32(long_rows, 34, 72 * 2);
  EXPECT_EQ(raster(long_rows).size(), 8u + 72 * 2);
}

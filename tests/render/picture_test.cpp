// Pictures that are not monochrome BMP files: every depth of BMP, PNG and JPEG read to the
// expected size; the mean darkness of the dots against the source's luminance for the
// error-diffusion modes; a flat-colour logo exact at the threshold; transparency on white;
// scaling by Width; the printer's line; bands of raster rows; hostile files refused.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include "picture_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "so/render/bitmap.h"
#include "so/render/picture_reader.h"

using namespace picture_files;
using render::Dither;
using render::MonoPicture;
using render::PictureStatus;

namespace {

MonoPicture read(const Bytes& file, Dither dither = Dither::FloydSteinberg, int32_t width = render::kBitmapAsIs,
                 PictureStatus expected = PictureStatus::Ok) {
  MonoPicture pic;
  EXPECT_EQ(render::read_picture(file, {width, dither}, pic), expected);
  return pic;
}

bool dot(const MonoPicture& p, int x, int y) {
  return (p.rows[size_t(y) * p.row_bytes + size_t(x / 8)] >> (7 - x % 8)) & 1;
}

double darkness(const MonoPicture& p) {
  size_t n = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) n += dot(p, x, y);
  return double(n) / (double(p.width) * p.height);
}

double source_darkness(int w, int h, const Pixels& px) {
  double sum = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgba c = px(x, y);
      // On white paper.
      sum += 1.0 - (luminance(c) * c.a + 255.0 * (255 - c.a)) / 255.0 / 255.0;
    }
  return sum / (double(w) * h);
}

// The photo with a transparent band and a half-transparent corner.
Rgba photo_with_alpha(int x, int y) {
  Rgba c = photo(x, y);
  if (y < 30) c.a = 0;
  else if (x < 60) c.a = 128;
  return c;
}

}  // namespace

TEST(Pictures, EveryFormatReadsToItsSizeAndKeepsItsTone) {
  constexpr int W = 300, H = 200;
  const Pixels grey = [](int x, int y) {
    const Rgba c = photo(x, y);
    const auto g = static_cast<uint8_t>(luminance(c));
    return Rgba{g, g, g};
  };
  struct Case {
    const char* what;
    Bytes file;
    Pixels source;
    double tolerance;  // of the mean darkness, absolute
  } cases[] = {
      {"24-bit BMP photo", make_bmp(W, H, 24, false, photo), photo, 0.05},
      {"24-bit BMP photo, top-down", make_bmp(W, H, 24, true, photo), photo, 0.05},
      {"32-bit BMP with alpha", make_bmp(W, H, 32, false, photo_with_alpha), photo_with_alpha, 0.05},
      {"16-bit BMP", make_bmp(W, H, 16, false, photo), photo, 0.05},
      {"8-bit greyscale BMP", make_bmp(W, H, 8, false, grey), grey, 0.05},
      // 16 greys: the source's tones are each up to 1/30 off already.
      {"4-bit BMP with a palette", make_bmp(W, H, 4, true, grey), grey, 0.06},
      {"PNG with transparency", make_png(W, H, photo_with_alpha), photo_with_alpha, 0.05},
      {"JPEG", make_jpeg(W, H, photo), photo, 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double want = source_darkness(W, H, c.source);
    for (Dither d : {Dither::FloydSteinberg, Dither::Atkinson}) {
      const MonoPicture p = read(c.file, d);
      ASSERT_EQ(p.width, W);
      ASSERT_EQ(p.height, H);
      EXPECT_EQ(p.row_bytes, (W + 7) / 8u);
      EXPECT_NEAR(darkness(p), want, c.tolerance) << (d == Dither::Atkinson ? "Atkinson" : "Floyd-Steinberg");
    }
  }
}

TEST(Pictures, TheThresholdReproducesAFlatColourLogoExactly) {
  constexpr int W = 140, H = 90;
  for (const Bytes& file : {make_png(W, H, logo), make_bmp(W, H, 24, false, logo), make_bmp(W, H, 32, true, logo)}) {
    const MonoPicture p = read(file, Dither::Threshold);
    ASSERT_EQ(p.width, W);
    ASSERT_EQ(p.height, H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) ASSERT_EQ(dot(p, x, y), luminance(logo(x, y)) < 128) << x << "," << y;
    // Bits beyond the width stay blank.
    for (int y = 0; y < H; ++y) EXPECT_EQ(p.rows[size_t(y) * p.row_bytes + p.row_bytes - 1] & 0x0F, 0);
  }
}

TEST(Pictures, TransparencyIsPaper) {
  const MonoPicture clear = read(make_png(64, 32, [](int, int) { return Rgba{0, 0, 0, 0}; }));
  EXPECT_EQ(darkness(clear), 0.0);
  const MonoPicture solid = read(make_png(64, 32, [](int, int) { return Rgba{0, 0, 0, 255}; }));
  EXPECT_EQ(darkness(solid), 1.0);
}

TEST(Pictures, WidthScalesAndTheLineBoundsIt) {
  const Bytes wide = make_png(800, 400, photo);
  // 800 dots are more than the line: as is, refused; scaled to 576, kept in proportion.
  read(wide, Dither::FloydSteinberg, render::kBitmapAsIs, PictureStatus::Refused);
  const MonoPicture fit = read(wide, Dither::FloydSteinberg, 576);
  EXPECT_EQ(fit.width, 576);
  EXPECT_EQ(fit.height, 288);
  EXPECT_NEAR(darkness(fit), source_darkness(800, 400, photo), 0.05);
  // Up as well as down.
  const MonoPicture up = read(make_png(100, 50, logo), Dither::Threshold, 300);
  EXPECT_EQ(up.width, 300);
  EXPECT_EQ(up.height, 150);
  EXPECT_TRUE(dot(up, 180, 45));  // the bar, rows 10 to 19 of the source
  EXPECT_FALSE(dot(up, 180, 100));
  read(make_png(100, 50, logo), Dither::Threshold, 577, PictureStatus::Refused);
  // 0 and other values not above 0 keep the size, as PTR_BM_ASIS does.
  EXPECT_EQ(read(make_png(100, 50, logo), Dither::Threshold, 0).width, 100);
}

TEST(Pictures, TallPicturesPrintInBandsOfRasterRows) {
  const Bytes tall = make_png(100, 2500, [](int x, int y) {
    return (x + y) % 2 ? Rgba{0, 0, 0} : Rgba{255, 255, 255};
  });
  render::Bytes out;
  ASSERT_EQ(render::append_raster_picture(tall, {render::kBitmapAsIs, Dither::Threshold}, out),
            render::BmpStatus::Ok);
  // 13 bytes a row; 1024 + 1024 + 452 rows, each band its own raster command.
  const size_t band = 8 + 13 * 1024;
  ASSERT_EQ(out.size(), 2 * band + 8 + 13 * 452);
  EXPECT_EQ(render::Bytes(out.begin(), out.begin() + 8), (render::Bytes{0x1D, 0x76, 0x30, 0x00, 13, 0, 0x00, 0x04}));
  EXPECT_EQ(render::Bytes(out.begin() + band, out.begin() + band + 8), (render::Bytes{0x1D, 0x76, 0x30, 0x00, 13, 0, 0x00, 0x04}));
  EXPECT_EQ(render::Bytes(out.begin() + 2 * band, out.begin() + 2 * band + 8), (render::Bytes{0x1D, 0x76, 0x30, 0x00, 13, 0, 0xC4, 0x01}));
  // Row 1024 (the second band's first) starts with a blank dot: x + y even.
  EXPECT_EQ(out[band + 8], 0x55);
  EXPECT_EQ(out[8], 0x55);
  EXPECT_EQ(out[8 + 13], 0xAA);
}

TEST(Pictures, SetBitmapPadsToWholeBandsAndRefusesWhatTheSlotCannotHold) {
  render::DownloadImage image;
  ASSERT_EQ(render::read_download_picture(make_png(140, 90, logo), {render::kBitmapAsIs, Dither::Threshold}, image),
            render::BmpStatus::Ok);
  EXPECT_EQ(image.width, 144);
  EXPECT_EQ(image.height, 96);
  ASSERT_EQ(image.columns.size(), 144u * 96 / 8);
  // Column 60, band 1 (rows 8 to 15): rows 10 to 15 are the bar.
  EXPECT_EQ(image.columns[60 * 12 + 1], 0x3F);
  // 576 x 1200 dots are 86400 bytes: more than a slot's 81920.
  EXPECT_EQ(render::read_download_picture(make_png(576, 1200, logo), {render::kBitmapAsIs, Dither::Threshold}, image),
            render::BmpStatus::Refused);
}

TEST(Pictures, HostileFilesAreRefusedQuickly) {
  const Bytes png = make_png(64, 64, photo);
  Bytes huge = png;  // IHDR width and height, big-endian at 16 and 20: 100000 x 100000
  for (size_t at : {16u, 20u}) huge[at] = 0, huge[at + 1] = 0x01, huge[at + 2] = 0x86, huge[at + 3] = 0xA0;
  Bytes bmp_huge = make_bmp(8, 8, 24, false, photo);
  put32(bmp_huge, 18, 20000), put32(bmp_huge, 22, 20000);
  struct Case {
    const char* what;
    Bytes file;
    PictureStatus status;
  } cases[] = {
      {"PNG cut short", Bytes(png.begin(), png.begin() + long(png.size() / 2)), PictureStatus::Refused},
      {"PNG header only", Bytes(png.begin(), png.begin() + 33), PictureStatus::Refused},
      {"PNG of 100000 x 100000", huge, PictureStatus::Refused},
      {"BMP of 20000 x 20000", bmp_huge, PictureStatus::Refused},
      {"JPEG cut short", [] { Bytes j = make_jpeg(64, 64, photo); j.resize(j.size() / 3); return j; }(), PictureStatus::Refused},
      {"a PNG signature and noise", [&] { Bytes n(png.begin(), png.begin() + 8); for (int i = 0; i < 500; ++i) n.push_back(uint8_t(i * 37)); return n; }(), PictureStatus::Refused},
      {"wider than the line, kept at its size", make_png(577, 2, photo), PictureStatus::Refused},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, PictureStatus::NotAPicture},
      {"nothing", Bytes{}, PictureStatus::NotAPicture},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MonoPicture pic;
    EXPECT_EQ(render::read_picture(c.file, {render::kBitmapAsIs, Dither::FloydSteinberg}, pic), c.status);
  }
}

TEST(Pictures, MonochromeBmpFilesKeepTheirOwnConversion) {
  // A 1-bit file that the monochrome reader takes goes through it unchanged (its padding grows
  // by 8 dots), whatever Width says; one it refuses (top-down) is read as a picture.
  Bytes mono = make_bmp(16, 8, 1, false, logo);
  render::DownloadImage a, b;
  ASSERT_EQ(render::read_download_image(mono, a), render::BmpStatus::Ok);
  ASSERT_EQ(render::read_download_picture(mono, {300, Dither::Atkinson}, b), render::BmpStatus::Ok);
  EXPECT_EQ(a.width, 24);
  EXPECT_EQ(b.width, a.width);
  EXPECT_EQ(b.columns, a.columns);
  Bytes top_down = make_bmp(16, 8, 1, true, logo);
  ASSERT_EQ(render::read_download_image(top_down, a), render::BmpStatus::Refused);
  ASSERT_EQ(render::read_download_picture(top_down, {render::kBitmapAsIs, Dither::Threshold}, b), render::BmpStatus::Ok);
  EXPECT_EQ(b.width, 16);
  EXPECT_EQ(b.height, 8);
}

TEST(Pictures, TheDitherSetting) {
  EXPECT_EQ(render::parse_dither("threshold"), Dither::Threshold);
  EXPECT_EQ(render::parse_dither("Floyd-Steinberg"), Dither::FloydSteinberg);
  EXPECT_EQ(render::parse_dither("ATKINSON"), Dither::Atkinson);
  EXPECT_EQ(render::parse_dither("floyd"), std::nullopt);
  EXPECT_EQ(render::parse_dither(""), std::nullopt);
}

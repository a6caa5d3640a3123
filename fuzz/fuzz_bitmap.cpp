// Fuzz target: SetBitmap's and PrintBitmap's file loading, from memory. The first byte chooses
// between the input taken as a whole file and a file made of a valid 1-bit header (width,
// height, image-size field and polarity from the next bytes) with the rest as pixel data,
// repeated to fill the rows, so that both the header checks and the conversions are reached.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "so/render/bitmap.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> made_file(const uint8_t* data, size_t size) {
  if (size < 6) return {};
  const uint32_t width = 1 + (data[0] | (data[1] & 0x03) << 8);   // 1 to 1024 dots
  const uint32_t height = 1 + (data[2] | (data[3] & 0x07) << 8);  // 1 to 2048 rows
  const bool zero_size = data[4] & 1, black_first = data[4] & 2;
  const uint32_t stride = (width + 31) / 32 * 4;
  std::vector<uint8_t> f(62, 0);
  f[0] = 'B';
  f[1] = 'M';
  put32(f, 10, 62);
  put32(f, 14, 40);
  put32(f, 18, width);
  put32(f, 22, height);
  f[26] = 1;
  f[28] = 1;
  put32(f, 34, zero_size ? 0 : stride * height);
  if (!black_first) f[54] = f[55] = f[56] = 0xFF;
  f.insert(f.end(), data + 5, data + size);
  // Unless told to keep the file short, repeat the given pixel bytes until every row is there.
  const size_t given = size - 5, full = 62 + size_t{stride} * height;
  if (!(data[4] & 4) && given > 0 && f.size() < full) {
    const size_t from = f.size();
    f.resize(full);
    for (size_t i = from; i < full; ++i) f[i] = data[5 + (i - from) % given];
  }
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> file =
      data[0] & 1 ? made_file(data + 1, size - 1) : std::vector<uint8_t>(data + 1, data + size);

  render::DownloadImage image;
  if (render::read_download_image(file, image) == render::BmpStatus::Ok) {
    check(image.width % 8 == 0 && image.height % 8 == 0);
    check(image.width / 8 <= 255 && image.height / 8 <= 255);
    check(image.columns.size() == static_cast<size_t>(image.width) * image.height / 8);
    check(image.columns.size() <= render::kBitmapSlotBytes);
    // The padding added to the right and at the bottom is blank.
    const size_t bands = static_cast<size_t>(image.height) / 8;
    for (size_t b = 0; b < bands; ++b) check(image.columns[(image.width - 1) * bands + b] == 0);
  }

  render::Bytes raster;
  if (render::append_raster_image(file, raster) == render::BmpStatus::Ok) {
    check(raster.size() >= 8 && raster[0] == 0x1D && raster[1] == 0x76);
    const size_t row = raster[4] | raster[5] << 8, rows = raster[6] | raster[7] << 8;
    check(raster.size() == 8 + row * rows);
  } else {
    check(raster.empty());
  }
  return 0;
}

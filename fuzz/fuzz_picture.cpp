// Fuzz target: the picture reader (BMP of any depth, PNG, JPEG) and the SetBitmap and
// PrintBitmap conversions around it. Input: one byte choosing the reduction and whether to
// scale, one byte of width, then the file. Whatever the file, the reader must end in bounded
// time and memory, and a picture it reads must be one the printer can take.
#include <cstdint>
#include <cstdlib>

#include "so/render/bitmap.h"
#include "so/render/picture_reader.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  render::PictureOptions options;
  options.dither = static_cast<render::Dither>(data[0] % 3);
  options.width = (data[0] & 0x80) ? 1 + data[1] * 2 : render::kBitmapAsIs;  // up to 511 dots
  const std::span<const uint8_t> file(data + 2, size - 2);

  render::MonoPicture pic;
  const render::PictureStatus status = render::read_picture(file, options, pic);
  check(status != render::PictureStatus::NotAPicture || !render::has_picture_signature(file));
  if (status == render::PictureStatus::Ok) {
    check(pic.width > 0 && pic.width <= render::kMaxPictureDots && pic.height > 0);
    check(options.width <= 0 || pic.width == options.width);
    check(pic.row_bytes == static_cast<uint32_t>(pic.width + 7) / 8);
    check(pic.rows.size() == size_t(pic.row_bytes) * size_t(pic.height));
    if (pic.width % 8)
      for (int32_t y = 0; y < pic.height; ++y)
        check((pic.rows[size_t(y) * pic.row_bytes + pic.row_bytes - 1] & (0xFF >> (pic.width % 8))) == 0);
  }

  render::DownloadImage image;
  if (render::read_download_picture(file, options, image) == render::BmpStatus::Ok) {
    check(image.width % 8 == 0 && image.height % 8 == 0 && image.width / 8 <= 255 && image.height / 8 <= 255);
    check(image.columns.size() == size_t(image.width) * size_t(image.height) / 8);
    check(image.columns.size() <= render::kBitmapSlotBytes);
  }
  render::Bytes raster;
  if (render::append_raster_picture(file, options, raster) == render::BmpStatus::Ok) {
    // Raster commands one after the other, each counting exactly its rows.
    for (size_t at = 0; at < raster.size();) {
      check(at + 8 <= raster.size() && raster[at] == 0x1D && raster[at + 1] == 0x76);
      const size_t x = raster[at + 4] | raster[at + 5] << 8, y = raster[at + 6] | raster[at + 7] << 8;
      check(x > 0 && x <= 72 && y > 0);
      at += 8 + x * y;
      check(at <= raster.size());
    }
  }
  return 0;
}

// PNG files of receipt pictures, through libpng's simplified interface.
#include "sim/preview/picture.h"

#include <png.h>
#include <zlib.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace sim::preview {

namespace {

// libpng reports an error by a long jump back to the writer, with the reason kept here.
struct WriteState {
  std::FILE* file = nullptr;
  std::string reason;
};

void on_png_error(png_structp png, png_const_charp message) {
  static_cast<WriteState*>(png_get_error_ptr(png))->reason = message;
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// A row of dots as a 1-bit grey row: eight dots a byte, the first in the high bit, a 1 bit
// white paper (any dot that is not 0 is printed).
void pack_row(const uint8_t* dots, size_t width, uint8_t* row) {
  size_t x = 0;
  for (; x + 8 <= width; x += 8) {
    uint64_t v;
    std::memcpy(&v, dots + x, 8);
    // Bit 0 of each byte becomes whether the byte is not 0 (the shifts stay within each byte
    // for the bits they bring to bit 0) ...
    v |= v >> 4;
    v |= v >> 2;
    v |= v >> 1;
    v &= 0x0101010101010101ull;
    // ... and the eight bits gather in the top byte, the first dot (the lowest address on a
    // little-endian machine) highest.
    uint8_t black;
    if constexpr (std::endian::native == std::endian::little) {
      black = static_cast<uint8_t>((v * 0x8040201008040201ull) >> 56);
    } else {
      black = 0;
      for (size_t k = 0; k < 8; ++k) black = static_cast<uint8_t>(black << 1 | (dots[x + k] != 0));
    }
    row[x / 8] = static_cast<uint8_t>(~black);
  }
  if (x < width) {
    row[x / 8] = 0;
    for (; x < width; ++x)
      if (!dots[x]) row[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
  }
}

// The writing itself, on its own, so that nothing it changes lives across the long jump.
bool write_rows(png_structp png, png_infop info, std::FILE* file, const Picture& picture,
                std::vector<uint8_t>& row) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_init_io(png, file);
  // Runs of blank paper and of black are what a receipt is made of: run-length matching finds
  // them as well as the full search does, at a fraction of its cost.
  png_set_compression_level(png, 1);
  png_set_compression_strategy(png, Z_RLE);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 1,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  for (size_t y = 0; y < static_cast<size_t>(picture.height); ++y) {
    pack_row(picture.dots.data() + y * static_cast<size_t>(picture.width), static_cast<size_t>(picture.width),
             row.data());
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool write_png(const Picture& picture, const std::string& path, std::string* error) {
  if (picture.width <= 0 || picture.height <= 0) {
    if (error) *error = "empty picture";
    return false;
  }
  // One bit a dot (a receipt is black and white), rows without filters and the fastest
  // compression: a picture costs well under a millisecond, and its file is smaller than 8-bit
  // grey. Each row is packed as it is written.
  std::vector<uint8_t> row((static_cast<size_t>(picture.width) + 7) / 8);
  WriteState state;
  state.file = std::fopen(path.c_str(), "wb");
  if (!state.file) {
    if (error) *error = path + ": cannot create the file";
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_png_error, on_png_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info && write_rows(png, info, state.file, picture, row);
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  if (std::fclose(state.file) != 0) ok = false;
  if (!ok) {
    if (error) *error = path + ": " + (state.reason.empty() ? "cannot write the picture" : state.reason);
    std::remove(path.c_str());
  }
  return ok;
}

bool read_png(const std::string& path, Picture* picture, std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    if (error) *error = path + ": " + image.message;
    return false;
  }
  image.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> grey(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr)) {
    if (error) *error = path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  picture->width = static_cast<int>(image.width);
  picture->height = static_cast<int>(image.height);
  picture->dots.resize(grey.size());
  for (size_t i = 0; i < grey.size(); ++i) picture->dots[i] = grey[i] < 128;
  return true;
}

}  // namespace sim::preview

// PNG files of receipt pictures, through libpng's simplified interface.
#include "sim/preview/picture.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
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

// The writing itself, on its own, so that nothing it changes lives across the long jump.
bool write_rows(png_structp png, png_infop info, std::FILE* file, const Picture& picture,
                const std::vector<uint8_t>& rows, size_t row_bytes) {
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
  for (size_t y = 0; y < static_cast<size_t>(picture.height); ++y)
    png_write_row(png, const_cast<uint8_t*>(rows.data()) + y * row_bytes);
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
  // compression: a picture costs about a millisecond, and its file is smaller than 8-bit grey.
  const size_t width = static_cast<size_t>(picture.width);
  const size_t row_bytes = (width + 7) / 8;
  std::vector<uint8_t> rows(row_bytes * static_cast<size_t>(picture.height));
  for (size_t y = 0; y < static_cast<size_t>(picture.height); ++y) {
    const uint8_t* dots = picture.dots.data() + y * width;
    uint8_t* row = rows.data() + y * row_bytes;
    // Eight dots a byte, the first in the high bit; a 1 bit is white paper.
    size_t x = 0;
    for (; x + 8 <= width; x += 8) {
      unsigned black = 0;
      for (size_t k = 0; k < 8; ++k) black = (black << 1) | (dots[x + k] != 0);
      row[x / 8] = static_cast<uint8_t>(~black);
    }
    for (; x < width; ++x)
      if (!dots[x]) row[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
  }
  WriteState state;
  state.file = std::fopen(path.c_str(), "wb");
  if (!state.file) {
    if (error) *error = path + ": cannot create the file";
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_png_error, on_png_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info && write_rows(png, info, state.file, picture, rows, row_bytes);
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

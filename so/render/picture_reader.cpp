// Picture decoding (stb_image), scaling (stb_image_resize) and the reduction to one bit a dot.
#include "so/render/picture_reader.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// The decoders read memory only, and only the formats the printer's pictures come in.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_BMP
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_MAX_DIMENSIONS 16384
#include <stb_image.h>

#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>

namespace render {

std::optional<Dither> parse_dither(std::string_view text) {
  std::string t;
  for (char c : text) t.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (t == "threshold") return Dither::Threshold;
  if (t == "floyd-steinberg") return Dither::FloydSteinberg;
  if (t == "atkinson") return Dither::Atkinson;
  return std::nullopt;
}

bool has_picture_signature(std::span<const uint8_t> f) {
  static constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (f.size() >= 2 && f[0] == 'B' && f[1] == 'M') return true;
  if (f.size() >= 3 && f[0] == 0xFF && f[1] == 0xD8 && f[2] == 0xFF) return true;
  return f.size() >= sizeof kPng && std::equal(std::begin(kPng), std::end(kPng), f.begin());
}

namespace {

struct StbFree {
  void operator()(unsigned char* p) const { stbi_image_free(p); }
};

// Error diffusion over the picture, row by row in alternate directions (so that the error does
// not drift to one side). Each kernel entry: offset along the row (in the row's direction), rows
// down, weight; the weights are out of `divisor`.
struct Tap {
  int dx, dy, weight;
};
constexpr Tap kFloydSteinberg[] = {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}};
constexpr Tap kAtkinson[] = {{1, 0, 1}, {2, 0, 1}, {-1, 1, 1}, {0, 1, 1}, {1, 1, 1}, {0, 2, 1}};

void diffuse(const uint8_t* lum, int32_t w, int32_t h, std::span<const Tap> taps, int divisor,
             MonoPicture& out) {
  // Three rows of error, each with two columns of margin either side; in 1/16 units.
  const size_t span = size_t(w) + 4;
  std::vector<int32_t> err(3 * span, 0);
  for (int32_t y = 0; y < h; ++y) {
    int32_t* rows[3] = {&err[(size_t(y) % 3) * span + 2], &err[(size_t(y + 1) % 3) * span + 2],
                        &err[(size_t(y + 2) % 3) * span + 2]};
    const bool ltr = y % 2 == 0;
    uint8_t* dst = out.rows.data() + size_t(y) * out.row_bytes;
    for (int32_t i = 0; i < w; ++i) {
      const int32_t x = ltr ? i : w - 1 - i;
      const int32_t want = int32_t{lum[size_t(y) * size_t(w) + size_t(x)]} * 16 + rows[0][x];
      const bool black = want < 128 * 16;
      if (black) dst[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      const int32_t e = want - (black ? 0 : 255 * 16);
      for (const Tap& t : taps) {
        const int32_t tx = x + (ltr ? t.dx : -t.dx);
        if (tx < 0 || tx >= w) continue;
        rows[t.dy][tx] += e * t.weight / divisor;
      }
    }
    std::fill(rows[0] - 2, rows[0] - 2 + span, 0);  // becomes the row two below
  }
}

// The JPEG decoder trusts the symbol counts of a Huffman table (DHT): more than 256 symbols in
// one table would write past its arrays. Walks the file's marker segments (and the entropy-coded
// data after each scan header) and finds every table; false when one is bad or the walk does.
bool jpeg_tables_sane(std::span<const uint8_t> f) {
  size_t at = 2;  // after SOI
  while (at + 4 <= f.size()) {
    if (f[at] != 0xFF) return false;
    const uint8_t marker = f[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xD9) return true;  // EOI
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length
      at += 2;
      continue;
    }
    const size_t len = size_t{f[at + 2]} << 8 | f[at + 3];
    if (len < 2 || at + 2 + len > f.size()) return false;
    if (marker == 0xC4) {  // DHT: tables of 1 + 16 + n bytes
      size_t t = at + 4;
      const size_t end = at + 2 + len;
      while (t < end) {
        if (t + 17 > end) return false;
        size_t n = 0;
        for (size_t i = 1; i <= 16; ++i) n += f[t + i];
        if (n > 256 || t + 17 + n > end) return false;
        t += 17 + n;
      }
    }
    at += 2 + len;
    if (marker == 0xDA) {  // SOS: entropy-coded data up to the next marker
      while (at + 1 < f.size() && !(f[at] == 0xFF && f[at + 1] != 0x00 && (f[at + 1] < 0xD0 || f[at + 1] > 0xD7)))
        ++at;
    }
  }
  return true;  // cut short: the decoder refuses it itself
}

}  // namespace

PictureStatus reduce_luminance(const uint8_t* luminance, int32_t width, int32_t height,
                               const PictureOptions& options, MonoPicture& out) {
  if (width <= 0 || height <= 0) return PictureStatus::Refused;
  const uint8_t* lum = luminance;
  std::vector<uint8_t> scaled;
  int32_t w = width, h = height;
  if (options.width > 0 && options.width != width) {
    if (options.width > kMaxPictureDots) return PictureStatus::Refused;
    w = options.width;
    h = static_cast<int32_t>(std::max<int64_t>(1, (int64_t{height} * w + width / 2) / width));
    if (h > kMaxPictureSide) return PictureStatus::Refused;
    scaled.resize(size_t(w) * size_t(h));
    // Mitchell filter down, Catmull-Rom up; the grey values are averaged as they stand, so that
    // the mean darkness of the picture stays what it was.
    if (!stbir_resize_uint8_generic(luminance, width, height, 0, scaled.data(), w, h, 0, 1,
                                    STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP,
                                    STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_LINEAR, nullptr))
      return PictureStatus::Refused;
    lum = scaled.data();
  }
  if (w > kMaxPictureDots) return PictureStatus::Refused;

  out.width = w;
  out.height = h;
  out.row_bytes = static_cast<uint32_t>((w + 7) / 8);
  out.rows.assign(size_t(out.row_bytes) * size_t(h), 0);
  switch (options.dither) {
    case Dither::Threshold:
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          if (lum[size_t(y) * size_t(w) + size_t(x)] < 128)
            out.rows[size_t(y) * out.row_bytes + size_t(x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
      break;
    case Dither::FloydSteinberg: diffuse(lum, w, h, kFloydSteinberg, 16, out); break;
    case Dither::Atkinson: diffuse(lum, w, h, kAtkinson, 8, out); break;
  }
  return PictureStatus::Ok;
}

PictureStatus read_picture(std::span<const uint8_t> file, const PictureOptions& options, MonoPicture& out) {
  if (!has_picture_signature(file)) return PictureStatus::NotAPicture;
  if (file.size() > size_t{1} << 30) return PictureStatus::Refused;
  if (file[0] == 0xFF && !jpeg_tables_sane(file)) return PictureStatus::Refused;
  const auto* bytes = file.data();
  const int len = static_cast<int>(file.size());
  int w = 0, h = 0, channels = 0;
  // The header alone first: the limits hold before anything is decoded.
  if (!stbi_info_from_memory(bytes, len, &w, &h, &channels)) return PictureStatus::Refused;
  // A top-down BMP file's height is negative in its header.
  if (h < 0 && h >= -kMaxPictureSide) h = -h;
  if (w <= 0 || h <= 0 || w > kMaxPictureSide || h > kMaxPictureSide ||
      int64_t{w} * h > kMaxPicturePixels)
    return PictureStatus::Refused;
  // Kept at its size, a picture wider than the line cannot print: no need to decode it.
  if (options.width <= 0 && w > kMaxPictureDots) return PictureStatus::Refused;
  // Grey and alpha: stb_image weighs red, green and blue by their luminance (77, 150, 29 of 256).
  std::unique_ptr<unsigned char, StbFree> pixels(stbi_load_from_memory(bytes, len, &w, &h, &channels, 2));
  if (!pixels || w <= 0 || h <= 0 || int64_t{w} * h > kMaxPicturePixels) return PictureStatus::Refused;
  std::vector<uint8_t> lum(size_t(w) * size_t(h));
  const unsigned char* p = pixels.get();
  for (size_t i = 0; i < lum.size(); ++i) {
    // Transparent parts show the white paper.
    const uint32_t grey = p[2 * i], alpha = p[2 * i + 1];
    lum[i] = static_cast<uint8_t>((grey * alpha + 255 * (255 - alpha) + 127) / 255);
  }
  pixels.reset();
  return reduce_luminance(lum.data(), w, h, options, out);
}

}  // namespace render

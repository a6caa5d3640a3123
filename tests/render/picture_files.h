// Picture files of every kind the service object reads, made in memory for the tests: BMP files
// of 1 to 32 bits (with a palette where the depth has one, bottom-up or top-down), PNG and JPEG
// (written by stb_image_write).
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include <stb_image_write.h>

namespace picture_files {

using Bytes = std::vector<uint8_t>;

struct Rgba {
  uint8_t r, g, b, a = 255;
};
using Pixels = std::function<Rgba(int x, int y)>;

inline void put16(Bytes& f, size_t at, uint32_t v) {
  f[at] = static_cast<uint8_t>(v), f[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(Bytes& f, size_t at, uint32_t v) {
  put16(f, at, v & 0xFFFF), put16(f, at + 2, v >> 16);
}

// The luminance the readers use (stb_image: 77, 150 and 29 of 256).
inline int luminance(Rgba c) { return (c.r * 77 + c.g * 150 + c.b * 29) >> 8; }

// A BMP file with a BITMAPINFOHEADER. Depths 1, 4 and 8 take a grey palette of 2, 16 or 256
// entries and store each pixel's nearest grey; 16 stores 5-5-5, 24 and 32 store the colour
// (32 with its alpha, which BMP readers take as such when it is not all 0).
inline Bytes make_bmp(int w, int h, int bpp, bool top_down, const Pixels& px) {
  const int colours = bpp <= 8 ? 1 << bpp : 0;
  const uint32_t stride = (uint32_t(w) * uint32_t(bpp) + 31) / 32 * 4;
  const uint32_t offset = 54 + 4 * uint32_t(colours);
  Bytes f(offset + stride * uint32_t(h), 0);
  f[0] = 'B', f[1] = 'M';
  put32(f, 2, uint32_t(f.size()));
  put32(f, 10, offset);
  put32(f, 14, 40);
  put32(f, 18, uint32_t(w));
  put32(f, 22, top_down ? uint32_t(-h) : uint32_t(h));
  put16(f, 26, 1);
  put16(f, 28, uint32_t(bpp));
  put32(f, 34, stride * uint32_t(h));
  put32(f, 46, uint32_t(colours));
  for (int i = 0; i < colours; ++i) {
    const auto g = static_cast<uint8_t>(i * 255 / (colours - 1));
    f[54 + 4 * size_t(i)] = g, f[55 + 4 * size_t(i)] = g, f[56 + 4 * size_t(i)] = g;
  }
  for (int y = 0; y < h; ++y) {
    const int stored = top_down ? y : h - 1 - y;
    uint8_t* row = f.data() + offset + size_t(stored) * stride;
    for (int x = 0; x < w; ++x) {
      const Rgba c = px(x, y);
      if (bpp <= 8) {
        const int index = (luminance(c) * (colours - 1) + 127) / 255;
        const int bit = x * bpp;
        row[bit / 8] |= static_cast<uint8_t>(index << (8 - bpp - bit % 8));
      } else if (bpp == 16) {
        put16(f, size_t(row - f.data()) + 2 * size_t(x), uint32_t(c.r >> 3) << 10 | uint32_t(c.g >> 3) << 5 | uint32_t(c.b >> 3));
      } else {
        uint8_t* p = row + size_t(x) * size_t(bpp / 8);
        p[0] = c.b, p[1] = c.g, p[2] = c.r;
        if (bpp == 32) p[3] = c.a;
      }
    }
  }
  return f;
}

inline void append_to(void* context, void* data, int size) {
  auto* out = static_cast<Bytes*>(context);
  const auto* d = static_cast<const uint8_t*>(data);
  out->insert(out->end(), d, d + size);
}

inline std::vector<uint8_t> rgba_of(int w, int h, const Pixels& px) {
  std::vector<uint8_t> p(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgba c = px(x, y);
      uint8_t* q = &p[(size_t(y) * size_t(w) + size_t(x)) * 4];
      q[0] = c.r, q[1] = c.g, q[2] = c.b, q[3] = c.a;
    }
  return p;
}

inline Bytes make_png(int w, int h, const Pixels& px) {
  Bytes out;
  const std::vector<uint8_t> p = rgba_of(w, h, px);
  stbi_write_png_to_func(append_to, &out, w, h, 4, p.data(), w * 4);
  return out;
}

inline Bytes make_jpeg(int w, int h, const Pixels& px, int quality = 95) {
  Bytes out;
  const std::vector<uint8_t> p = rgba_of(w, h, px);
  stbi_write_jpg_to_func(append_to, &out, w, h, 4, p.data(), quality);
  return out;
}

// A photo-like picture: smooth colour gradients with a bright disc, all tones from dark to light.
inline Rgba photo(int x, int y) {
  const double fx = x / 300.0, fy = y / 200.0;
  const double disc = std::exp(-((fx - 0.6) * (fx - 0.6) + (fy - 0.4) * (fy - 0.4)) * 8);
  auto c = [&](double v) { return static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, v)))); };
  return {c(40 + 180 * fx + 60 * disc), c(30 + 150 * fy + 80 * disc), c(90 + 100 * (1 - fx) * fy + 50 * disc)};
}

// A flat-colour logo: white paper, a dark blue bar, a red ring, a mid-grey box that is lighter
// than half (so white at a threshold), each colour far from the threshold.
inline Rgba logo(int x, int y) {
  if (y >= 10 && y < 20) return {20, 30, 110};
  const int dx = x - 60, dy = y - 50;
  if (dx * dx + dy * dy < 900 && dx * dx + dy * dy >= 400) return {200, 20, 20};
  if (x >= 100 && x < 130 && y >= 40 && y < 70) return {180, 180, 180};
  return {255, 255, 255};
}

}  // namespace picture_files

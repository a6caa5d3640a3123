// Helpers of the rendering tests: byte sequences written as hexadecimal text, and small
// monochrome BMP files made in memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace render_test {

using Bytes = std::vector<uint8_t>;

// "1B 3D 01" -> {0x1B, 0x3D, 0x01}; blanks are ignored.
inline Bytes hex(std::string_view text) {
  auto v = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  Bytes out;
  int hi = -1;
  for (char c : text) {
    if (c == ' ') continue;
    if (hi < 0) hi = v(c);
    else { out.push_back(static_cast<uint8_t>(hi * 16 + v(c))); hi = -1; }
  }
  return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The trace line of send_to_queue that carries every queued job, and the job read back from
// its hex dump ("\n" before every eighth byte, each byte as "%02X ").
inline constexpr std::string_view kQueuedJobLine = "CPOSPrinterSO::send_to_queue(): pBuffer = \n";
inline bool queued_job(std::string_view line, Bytes& job) {
  if (line.substr(0, kQueuedJobLine.size()) != kQueuedJobLine) return false;
  std::string_view dump = line.substr(kQueuedJobLine.size());
  job.clear();
  for (size_t i = 0; i + 1 < dump.size(); ++i) {
    if (dump[i] == '\n' || dump[i] == ' ') continue;
    job.push_back(hex(dump.substr(i, 2))[0]);
    ++i;
  }
  return true;
}

// The trailer of every text job: size 1x1, emphasis, underline and reverse off.
inline Bytes trailer() { return hex("1D 21 00 1B 47 00 1B 2D 00 1D 42 00"); }

// A picture of width x height dots, top row first; true is a printed (black) dot.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::vector<bool>> dots;  // [row][column]
  bool at(int row, int col) const { return dots[row][col]; }
};

inline Picture picture(int width, int height, bool (*black)(int row, int col)) {
  Picture p{width, height, {}};
  p.dots.assign(height, std::vector<bool>(width, false));
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) p.dots[r][c] = black(r, c);
  return p;
}

struct BmpOptions {
  bool entry0_black = false;   // colour table entry 0 black, so that a 0 bit is a black dot
  bool zero_image_size = false;  // image-size field left 0, as many writers do
  uint16_t bits_per_pixel = 1;
  bool junk_in_padding = true;  // bits beyond the width stored as black
};

inline void put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(Bytes& b, size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

inline uint32_t bmp_stride(int width) { return (static_cast<uint32_t>(width) + 31) / 32 * 4; }

// A 1 bit per pixel BMP file: 62-byte header with a two-entry colour table, rows bottom-up,
// each padded to 4 bytes.
inline Bytes make_bmp(const Picture& p, const BmpOptions& o = {}) {
  const uint32_t stride = bmp_stride(p.width);
  const uint32_t size = stride * static_cast<uint32_t>(p.height);
  Bytes f(62 + size, 0);
  f[0] = 'B';
  f[1] = 'M';
  put32(f, 2, static_cast<uint32_t>(f.size()));
  put32(f, 10, 62);
  put32(f, 14, 40);
  put32(f, 18, static_cast<uint32_t>(p.width));
  put32(f, 22, static_cast<uint32_t>(p.height));
  put16(f, 26, 1);
  put16(f, 28, o.bits_per_pixel);
  put32(f, 34, o.zero_image_size ? 0 : size);
  put32(f, 46, 2);
  const uint8_t black[4] = {0, 0, 0, 0}, white[4] = {0xFF, 0xFF, 0xFF, 0};
  const uint8_t* e0 = o.entry0_black ? black : white;
  const uint8_t* e1 = o.entry0_black ? white : black;
  for (int i = 0; i < 4; ++i) {
    f[54 + i] = e0[i];
    f[58 + i] = e1[i];
  }
  const bool one_is_black = !o.entry0_black;
  for (int r = 0; r < p.height; ++r) {
    uint8_t* row = &f[62 + static_cast<size_t>(p.height - 1 - r) * stride];
    for (uint32_t bit = 0; bit < stride * 8; ++bit) {
      bool dark = bit < static_cast<uint32_t>(p.width) ? p.at(r, static_cast<int>(bit)) : o.junk_in_padding;
      bool one = dark == one_is_black;
      if (one) row[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    }
  }
  return f;
}

}  // namespace render_test

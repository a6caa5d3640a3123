// Monochrome BMP reading, the column transpose of the download command, PrintBitmap's raster
// rows and the stored images.
#include "so/render/bitmap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/file.h"

namespace render {

namespace {

// The download command's head: 1D 2A x y, an image of 8x by 8y dots follows.
template <class Out>
void append_download_head(uint8_t x, uint8_t y, Out& out) {
  out.insert(out.end(), {0x1D, 0x2A, x, y});
}

template <class Out>
void append_stored_bitmap_to(const BitmapSlot& slot, Out& out) {
  const uint8_t x = static_cast<uint8_t>(slot.width / 8);
  const uint8_t y = static_cast<uint8_t>(slot.height / 8);
  size_t n = size_t{8} * x * y;
  if (n > kBitmapSlotBytes) n = kBitmapSlotBytes;  // SetBitmap never stores more
  // No exact reserve: a text of many image escapes appends again and again, and only the
  // buffer's own growth keeps that linear.
  append_download_head(x, y, out);
  out.insert(out.end(), slot.data, slot.data + n);
  out.insert(out.end(), {0x1D, 0x2F, 0x00});
}

}  // namespace

size_t stored_bitmap_bytes(const BitmapSlot& slot) {
  const size_t n = size_t{8} * static_cast<uint8_t>(slot.width / 8) * static_cast<uint8_t>(slot.height / 8);
  return 7 + (n > kBitmapSlotBytes ? kBitmapSlotBytes : n);
}

void append_stored_bitmap(const BitmapSlot& slot, Bytes& out) { append_stored_bitmap_to(slot, out); }

void append_download_image(const DownloadImage& image, Bytes& out) {
  append_download_head(static_cast<uint8_t>(image.width / 8), static_cast<uint8_t>(image.height / 8), out);
  out.insert(out.end(), image.columns.begin(), image.columns.end());
}
void append_stored_bitmap(const BitmapSlot& slot, JobBuffer& out) { append_stored_bitmap_to(slot, out); }

namespace {

uint32_t le32(std::span<const uint8_t> f, size_t at) {
  return uint32_t{f[at]} | uint32_t{f[at + 1]} << 8 | uint32_t{f[at + 2]} << 16 |
         uint32_t{f[at + 3]} << 24;
}

// Keeps the top r bits of the byte that holds the last dots of a row (r = width mod 8, 1 to 7).
constexpr uint8_t kPartialByteMask[8] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};

// Checks what both methods need of the rows: a positive width and height, a stride that holds
// the width, and every row inside the file. Returns the stride, 0 when refused.
uint32_t checked_stride(std::span<const uint8_t> file, const BmpHeader& h) {
  if (h.width <= 0 || h.height <= 0) return 0;
  const uint32_t stride = bmp_row_stride(h);
  if (stride == 0 || stride < (static_cast<uint32_t>(h.width) + 7) / 8) return 0;
  const uint64_t end = uint64_t{h.data_offset} + uint64_t{stride} * static_cast<uint32_t>(h.height);
  if (end > file.size()) return 0;
  return stride;
}

}  // namespace

BmpStatus parse_bmp_header(std::span<const uint8_t> file, BmpHeader& header) {
  // The fields read reach up to colour-table entry 0 (offsets 54 to 56).
  constexpr size_t kHeaderBytes = 57;
  if (file.size() < kHeaderBytes || file[0] != 'B' || file[1] != 'M') return BmpStatus::NotMonochrome;
  if ((file[28] | file[29] << 8) != 1) return BmpStatus::NotMonochrome;
  header.data_offset = le32(file, 10);
  header.width = static_cast<int32_t>(le32(file, 18));
  header.height = static_cast<int32_t>(le32(file, 22));
  header.image_size = le32(file, 34);
  header.entry0_black = file[54] == 0 && file[55] == 0 && file[56] == 0;
  return BmpStatus::Ok;
}

uint32_t bmp_row_stride(const BmpHeader& header) {
  if (header.height <= 0) return 0;
  if (header.image_size != 0) return header.image_size / static_cast<uint32_t>(header.height);
  if (header.width <= 0) return 0;
  return (static_cast<uint32_t>(header.width) + 31) / 32 * 4;
}

void transpose_to_columns(const uint8_t* packed, size_t bytes_per_row, size_t rows, Bytes& out) {
  const size_t bands = rows / 8;
  const size_t base = out.size();
  out.resize(base + bytes_per_row * 8 * bands);
  uint8_t* col = out.data() + base;
  for (size_t b = 0; b < bands; ++b) {
    const uint8_t* band = packed + b * 8 * bytes_per_row;
    for (size_t cb = 0; cb < bytes_per_row; ++cb) {
      // The 8 x 8 dots of rows 8b..8b+7 and columns 8cb..8cb+7, row k in byte 7 - k of x,
      // transposed in place: afterwards byte 7 - t holds column t, row k in bit 7 - k.
      uint64_t x = 0;
      for (int k = 0; k < 8; ++k) x = x << 8 | band[k * bytes_per_row + cb];
      uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
      x ^= t ^ (t << 7);
      t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
      x ^= t ^ (t << 14);
      t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
      x ^= t ^ (t << 28);
      for (int c = 0; c < 8; ++c) col[(cb * 8 + c) * bands + b] = static_cast<uint8_t>(x >> (56 - 8 * c));
    }
  }
}

BmpStatus read_download_image(std::span<const uint8_t> file, DownloadImage& image) {
  BmpHeader h;
  if (BmpStatus s = parse_bmp_header(file, h); s != BmpStatus::Ok) return s;
  const uint32_t stride = checked_stride(file, h);
  if (stride == 0 || stride > kMaxDownloadRowBytes) return BmpStatus::Refused;
  const uint32_t w = static_cast<uint32_t>(h.width), rows = static_cast<uint32_t>(h.height);
  const uint64_t pixel_bytes = h.image_size != 0 ? h.image_size : uint64_t{stride} * rows;
  if (pixel_bytes > kMaxDownloadPixelBytes) return BmpStatus::Refused;

  // Padding always grows: by 8 dots when the size already is a multiple of 8.
  const uint32_t W = w + 8 - w % 8, H = rows + 8 - rows % 8;
  const uint32_t P = W / 8;
  if (P > 255 || H / 8 > 255 || uint64_t{P} * H > kBitmapSlotBytes) return BmpStatus::Refused;

  // Packed rows, top of the picture first, a 1 bit for a printed dot: the file's colour-table
  // entry 0 tells whether its 0 bits are black (then every byte is inverted).
  const uint8_t flip = h.entry0_black ? 0xFF : 0x00;
  const uint32_t whole = w / 8, r = w % 8;
  std::vector<uint8_t> packed(size_t{P} * H, 0);
  const uint8_t* pixels = file.data() + h.data_offset;
  for (uint32_t j = 0; j < rows; ++j) {
    const uint8_t* src = pixels + size_t{rows - 1 - j} * stride;
    uint8_t* dst = packed.data() + size_t{j} * P;
    for (uint32_t i = 0; i < whole; ++i) dst[i] = src[i] ^ flip;
    if (r != 0) dst[whole] = (src[whole] ^ flip) & kPartialByteMask[r];
  }

  image.width = static_cast<int32_t>(W);
  image.height = static_cast<int32_t>(H);
  image.columns.clear();
  transpose_to_columns(packed.data(), P, H, image.columns);
  return BmpStatus::Ok;
}

BmpStatus append_raster_image(std::span<const uint8_t> file, Bytes& out) {
  BmpHeader h;
  if (BmpStatus s = parse_bmp_header(file, h); s != BmpStatus::Ok) return s;
  const uint32_t stride = checked_stride(file, h);
  if (stride == 0 || stride > kMaxPrintRowBytes) return BmpStatus::Refused;
  const uint32_t rows = static_cast<uint32_t>(h.height);
  if (rows > kMaxRasterRows) return BmpStatus::Refused;

  const uint32_t whole = static_cast<uint32_t>(h.width) / 8, r = static_cast<uint32_t>(h.width) % 8;
  out.reserve(out.size() + 8 + size_t{stride} * rows);
  out.insert(out.end(), {0x1D, 0x76, 0x30, 0x00, static_cast<uint8_t>(stride & 0xFF),
                         static_cast<uint8_t>(stride >> 8), static_cast<uint8_t>(rows & 0xFF),
                         static_cast<uint8_t>(rows >> 8)});
  const uint8_t* pixels = file.data() + h.data_offset;
  size_t at = out.size();
  out.resize(at + size_t{stride} * rows, 0);  // the row padding stays 00
  for (uint32_t j = rows; j-- > 0; at += stride) {  // the last stored row is the top of the picture
    const uint8_t* src = pixels + size_t{j} * stride;
    uint8_t* dst = out.data() + at;
    const uint32_t n = whole < stride ? whole : stride;
    for (uint32_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(~src[i]);
    if (whole < stride) dst[whole] = static_cast<uint8_t>(~src[whole]) & kPartialByteMask[r];
  }
  return BmpStatus::Ok;
}

namespace {

// A file for the picture reader: one that the monochrome reader did not take.
BmpStatus read_other_picture(std::span<const uint8_t> file, const PictureOptions& options, MonoPicture& pic) {
  switch (read_picture(file, options, pic)) {
    case PictureStatus::Ok: return BmpStatus::Ok;
    case PictureStatus::NotAPicture: return BmpStatus::NotMonochrome;
    case PictureStatus::Refused: break;
  }
  return BmpStatus::Refused;
}

}  // namespace

BmpStatus read_download_picture(std::span<const uint8_t> file, const PictureOptions& options,
                                DownloadImage& image) {
  const BmpStatus mono = read_download_image(file, image);
  if (mono == BmpStatus::Ok) return mono;
  MonoPicture pic;
  if (BmpStatus s = read_other_picture(file, options, pic); s != BmpStatus::Ok) return s;
  // Whole bands of 8 dots across and down; the command counts both in bytes.
  const uint32_t P = pic.row_bytes, H = (static_cast<uint32_t>(pic.height) + 7) / 8 * 8;
  if (P > 255 || H / 8 > 255 || uint64_t{P} * H > kBitmapSlotBytes) return BmpStatus::Refused;
  pic.rows.resize(size_t{P} * H, 0);
  image.width = static_cast<int32_t>(P * 8);
  image.height = static_cast<int32_t>(H);
  image.columns.clear();
  transpose_to_columns(pic.rows.data(), P, H, image.columns);
  return BmpStatus::Ok;
}

BmpStatus append_raster_picture(std::span<const uint8_t> file, const PictureOptions& options, Bytes& out) {
  const size_t start = out.size();
  const BmpStatus mono = append_raster_image(file, out);
  if (mono == BmpStatus::Ok) return mono;
  out.resize(start);
  MonoPicture pic;
  if (BmpStatus s = read_other_picture(file, options, pic); s != BmpStatus::Ok) return s;
  const uint32_t x = pic.row_bytes;
  out.reserve(out.size() + pic.rows.size() + 8 * (size_t(pic.height) / kRasterBandRows + 1));
  for (int32_t top = 0; top < pic.height; top += kRasterBandRows) {
    const auto rows = static_cast<uint32_t>(std::min(kRasterBandRows, pic.height - top));
    out.insert(out.end(), {0x1D, 0x76, 0x30, 0x00, static_cast<uint8_t>(x & 0xFF),
                           static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(rows & 0xFF),
                           static_cast<uint8_t>(rows >> 8)});
    const auto from = pic.rows.begin() + static_cast<ptrdiff_t>(size_t(top) * x);
    out.insert(out.end(), from, from + static_cast<ptrdiff_t>(size_t(rows) * x));
  }
  return BmpStatus::Ok;
}

FileRead read_file_bytes(const std::string& path, std::vector<uint8_t>& bytes) {
  // Only a regular file, opened without waiting: a FIFO or a device named as the picture
  // fails as a file that cannot be opened, at once.
  switch (platform::read_regular_file(path, kMaxBmpFileBytes, bytes)) {
    case platform::FileReadStatus::Ok: return FileRead::Ok;
    case platform::FileReadStatus::TooLarge: return FileRead::TooLarge;
    case platform::FileReadStatus::CannotOpen: break;
  }
  return FileRead::CannotOpen;
}

}  // namespace render

// Receipts for the preview tests: every text attribute, each barcode symbology, each image
// form, as the printer receives them.
#pragma once

#include <string>

#include "sim/virtual_printer.h"

namespace preview_test {

// Bytes of a literal, 00 bytes included.
template <size_t N>
sim::Bytes B(const char (&s)[N]) {
  return sim::Bytes(s, s + N - 1);
}
inline sim::Bytes operator+(sim::Bytes a, const sim::Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline sim::Bytes attributes_receipt() {
  return B("\x1B\x40"
           "Font A: the quick brown fox 0123456789\n"
           "\x1B\x21\x01" "Font B: the quick brown fox jumps 0123456789\n" "\x1B\x21\x00"
           "\x1D\x21\x10" "Wide" "\x1D\x21\x01" " Tall" "\x1D\x21\x22" " 3x3" "\x1D\x21\x00" "\n"
           "\x1B\x21\x30" "ESC ! 30" "\x1B\x21\x00" "\n"
           "\x1B\x21\x08" "Emphasis" "\x1B\x21\x00" " " "\x1B\x47\x01" "Double strike" "\x1B\x47\x00"
           " plain\n"
           "\x1B\x2D\x01" "Underline 1 dot" "\x1B\x2D\x00" " " "\x1B\x2D\x02" "2 dots" "\x1B\x2D\x00" "\n"
           "\x1D\x42\x01" " Reverse " "\x1D\x42\x00" " then plain\n"
           "\x1B\x7B\x01" "Upside-down line" "\x1B\x7B\x00" "\n"
           "\x1B\x56\x01" "Rot90" "\x1B\x56\x02" " Rot90+1" "\x1B\x56\x00" "\n"
           "\x1B\x61\x01" "Centred\n" "\x1B\x61\x02" "Right\n" "\x1B\x61\x00"
           "\x1D\x4C\x30\x00" "Left margin 48 dots\n"
           "\x1D\x57\xC0\x00" "A print area 192 dots wide wraps this\n"
           "\x1D\x57\x00\x00" "\x1D\x4C\x00\x00"
           "\x1B\x33\x78" "Line spacing 120 units\n" "is 60 dots\n" "\x1B\x33\x3C"
           "\x1D\x50\x00\xCB" "\x1B\x4A\x28" "After 40 dots (1D 50 y 203, 1B 4A 40)\n" "\x1D\x50\x00\x00"
           "\x1B\x64\x02" "After two lines fed\n"
           "\x1B\x74\x00" "437: \x80\x81\x82\x9B\x9C\x9D\xE1\xB0\xDB\xC9\xCD\xBB\n"
           "\x1B\x74\x02" "850: \x9B\x9D\x9E\xD5\xE7\xA9\xB8\n"
           "\x1B\x74\x13" "858: \xD5 \x9B\x9D\n"
           "\x1B\x74\x10" "1252: \x80\x8A\x9F\xE9\xF1\xA9\xBD\n"
           "\x1B\x74\x00"
           "\x1B\x52\x02" "Germany: @[\\]{|}~" "\x1B\x52\x01" " France: @[\\]{|}" "\x1B\x52\x03"
           " UK: #" "\x1B\x52\x00" "\n"
           "a\tb\tc\n"
           "\x1D\x56\x41\x20");
}

// The nine symbologies, each after a label, with varied height, module width, HRI position
// and font, and justification.
inline sim::Bytes barcodes_receipt() {
  return B("\x1B\x40" "\x1D\x68\x40" "\x1D\x77\x02" "\x1D\x48\x02"
           "UPC-A\n" "\x1D\x6B\x41\x0C" "012345678905"
           "UPC-E\n" "\x1D\x48\x01" "\x1D\x6B\x42\x08" "01234565"
           "EAN-13\n" "\x1D\x48\x03" "\x1D\x77\x03" "\x1B\x61\x01" "\x1D\x6B\x43\x0D" "4902720005074"
           "EAN-8\n" "\x1D\x48\x00" "\x1D\x6B\x44\x08" "96385074"
           "Code 39\n" "\x1D\x48\x02" "\x1D\x66\x01" "\x1D\x68\x50" "\x1D\x77\x02"
           "\x1D\x6B\x45\x06" "CODE39"
           "ITF\n" "\x1B\x61\x02" "\x1D\x66\x00" "\x1D\x77\x03" "\x1D\x6B\x46\x08" "12345678"
           "Codabar\n" "\x1B\x61\x00" "\x1D\x77\x02" "\x1D\x6B\x47\x07" "A40156B"
           "Code 93\n" "\x1D\x68\x30" "\x1D\x6B\x48\x06" "CODE93"
           "Code 128\n" "\x1D\x48\x03" "\x1D\x6B\x49\x0B" "{BQorva-128"
           "EAN-13, 00 ended\n" "\x1D\x48\x02" "\x1D\x6B\x02" "4902720005074\x00"
           "\x1B\x69");
}

// A 16 x 16 picture that shows its orientation: a frame, the lower-left triangle, one dot
// beside the top-right corner's frame.
inline bool picture_dot(int x, int y) {
  return x == 0 || y == 0 || x == 15 || y == 15 || x <= y - 3 || (x == 13 && y == 2);
}
inline sim::Bytes raster_16() {
  sim::Bytes b = B("\x1D\x76\x30\x00\x02\x00\x10\x00");
  for (int y = 0; y < 16; ++y)
    for (int xb = 0; xb < 2; ++xb) {
      uint8_t v = 0;
      for (int i = 0; i < 8; ++i) v |= picture_dot(xb * 8 + i, y) ? 0x80 >> i : 0;
      b.push_back(v);
    }
  return b;
}
inline sim::Bytes download_16() {
  sim::Bytes b = B("\x1D\x2A\x02\x02");
  for (int x = 0; x < 16; ++x)
    for (int band = 0; band < 2; ++band) {
      uint8_t v = 0;
      for (int i = 0; i < 8; ++i) v |= picture_dot(x, band * 8 + i) ? 0x80 >> i : 0;
      b.push_back(v);
    }
  return b;
}

// The same picture as a raster image and as the downloaded image, in each scale mode, left,
// centred and right.
inline sim::Bytes images_receipt() {
  sim::Bytes r = raster_16();
  sim::Bytes out = B("\x1B\x40") + download_16();
  for (uint8_t mode = 0; mode < 4; ++mode) {
    sim::Bytes raster = r;
    raster[3] = mode;
    out = out + sim::Bytes{0x1B, 0x61, static_cast<uint8_t>(mode % 3)} + raster +
          sim::Bytes{0x1D, 0x2F, mode};
  }
  return out + B("\x1B\x61\x00" "done\n\x1B\x69");
}

}  // namespace preview_test

// A receipt's picture: the paper as the printer's head marks it, one byte per dot, and the PNG
// files it is kept in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::preview {

// The printer's geometry: a 512-dot print area at 203 dots per inch, centred on 80 mm paper
// (640 dots), so 64 blank dots of paper on either side.
inline constexpr int kDotsPerInch = 203;
inline constexpr int kPrintAreaDots = 512;
inline constexpr int kPaperMarginDots = 64;
inline constexpr int kPaperWidthDots = kPrintAreaDots + 2 * kPaperMarginDots;

struct Picture {
  int width = kPaperWidthDots;
  int height = 0;
  std::vector<uint8_t> dots;  // row after row; 1 is a printed (black) dot, 0 blank paper

  bool dot(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height &&
           dots[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
  void set(int x, int y, bool on = true) {
    if (x >= 0 && y >= 0 && x < width && y < height)
      dots[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = on;
  }
  // Adds blank rows at the bottom.
  void grow(int rows) {
    if (rows <= 0) return;
    height += rows;
    dots.resize(static_cast<size_t>(height) * static_cast<size_t>(width));  // blank (0)
  }
  bool operator==(const Picture&) const = default;
};

// Writes the picture as a 1-bit grey PNG (black dots on white paper).
bool write_png(const Picture& picture, const std::string& path, std::string* error);
// Reads a PNG (any format libpng reads); a dot is printed where the grey value is below half.
bool read_png(const std::string& path, Picture* picture, std::string* error);

}  // namespace sim::preview

// A barcode's bars as the printer draws them: the symbol encoded by zint, each module
// `module_width` dots wide, the bars `height` dots high, no human-readable text (the printer
// prints that in its own font).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::preview {

struct BarcodeImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> dots;  // row after row, 1 a bar
  std::string text;           // the human-readable text the printer prints with it
};

// Encodes barcode type m (1D 6B m: 0 to 6, or 65 to 73) with the data bytes as the printer
// received them. False when the printer would refuse the data (then nothing is printed);
// *error says why.
bool make_barcode(uint8_t type, const std::vector<uint8_t>& data, int module_width, int height,
                  BarcodeImage* out, std::string* error);

}  // namespace sim::preview

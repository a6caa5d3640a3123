// A barcode's bars as the printer draws them: the symbol encoded by zint, each module
// `module_width` dots wide, the bars `height` dots high, no human-readable text (the printer
// prints that in its own font).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/virtual_printer.h"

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

// Encodes a two-dimensional symbol (1D 28 6B ... fn 81: b.symbol is its cn) from its stored
// data and the settings it was printed with, as the printer draws it: each module the module
// size in dots (PDF417 rows the row height times the module width), no quiet zone. False when
// the printer would refuse the data or the settings.
bool make_symbol(const PrintedBarcode& b, BarcodeImage* out, std::string* error);

}  // namespace sim::preview

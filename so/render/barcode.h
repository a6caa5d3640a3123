// PrintBarCode's byte sequence: the OPOS symbology mapped to the printer's barcode type, the
// height in dots and the module width chosen from the width, both converted by the map mode.
#pragma once

#include <cstdint>
#include <string_view>

#include "so/render/print_text.h"

namespace render {

// The count byte of the print-barcode command: more data would make it wrap, and the printer
// would take the rest of the data for commands. Code 128 counts its code-set prefix too.
inline constexpr size_t kMaxBarcodeData = 255;
inline constexpr size_t kMaxCode128Data = 253;

struct BarcodeInput {
  int32_t symbology = 0;
  int32_t height = 0;
  int32_t width = 0;
  int32_t alignment = 0;
  int32_t text_position = 0;
  int32_t map_mode = 1;  // 1 dots, 2 twips, 3 English (0.001 inch), 4 metric (0.01 mm)
};

enum class BarcodeResult {
  Ok,
  OutOfRange,  // height or width out of range: sent with fallback values, reported as 106
  Refused,     // data too long for the count byte: nothing built, reported as 106
};

// Height in printer dots for the map mode, before the range check.
int32_t barcode_height_dots(int32_t height, int32_t map_mode);
// Width in whole millimetres for the map mode.
int32_t barcode_width_mm(int32_t width, int32_t map_mode);

// True for the symbologies the printer has a barcode for; a method refuses any other.
bool has_symbology(int32_t symbology);

// Appends the job for the data (the direct conversion, up to its first 00).
BarcodeResult build_barcode(std::string_view data, const BarcodeInput& in, Bytes& out);

}  // namespace render

// PrintBarCode's two-dimensional symbols: PDF417, MaxiCode, Data Matrix, QR Code, Micro QR
// Code, Aztec Code and MicroPDF417, each sent with the printer's two-dimensional symbol command
// 1D 28 6B pL pH cn fn [parameters]: the symbol's settings, its data stored in the printer's
// symbol storage area, then the print function.
//
// The printer encodes the data itself. To choose the module size (the largest that keeps the
// symbol inside Width and Height) and to refuse data the symbology cannot hold, the service
// object works out an upper bound of the symbol's size from the data (each symbology's
// capacity for the simplest encoding that holds them all); the printer's own encoding is never
// larger, so a symbol sent always fits.
#pragma once

#include <cstdint>
#include <string_view>

#include "so/render/barcode.h"

namespace render {

// The OPOS numbers of the two-dimensional symbologies.
inline constexpr int32_t kSymbologyPdf417 = 201;
inline constexpr int32_t kSymbologyMaxiCode = 202;
inline constexpr int32_t kSymbologyDataMatrix = 203;
inline constexpr int32_t kSymbologyQrCode = 204;
inline constexpr int32_t kSymbologyMicroQrCode = 205;
inline constexpr int32_t kSymbologyAztec = 206;
inline constexpr int32_t kSymbologyMicroPdf417 = 207;

inline constexpr bool is_two_dimensional(int32_t symbology) {
  return symbology >= kSymbologyPdf417 && symbology <= kSymbologyMicroPdf417;
}

// The symbol command's symbol types (cn).
inline constexpr uint8_t kSymbolPdf417 = 48;      // PDF417 and MicroPDF417
inline constexpr uint8_t kSymbolQr = 49;          // QR Code and Micro QR Code
inline constexpr uint8_t kSymbolMaxiCode = 50;
inline constexpr uint8_t kSymbolAztec = 53;
inline constexpr uint8_t kSymbolDataMatrix = 54;

// Options of the PDF417 options function (cn 48, fn 70): standard, truncated, and MicroPDF417.
inline constexpr uint8_t kPdf417Standard = 0;
inline constexpr uint8_t kPdf417Micro = 2;
// QR model (cn 49, fn 65): model 2, and Micro QR Code.
inline constexpr uint8_t kQrModel2 = 50;
inline constexpr uint8_t kQrModelMicro = 51;

// The printer's print area, in dots: no symbol is wider.
inline constexpr int32_t kSymbolAreaDots = 512;
// A MaxiCode symbol has one size: the printer draws it 239 dots wide and 232 high (30 x 29 mm).
inline constexpr int32_t kMaxiCodeWidthDots = 239;
inline constexpr int32_t kMaxiCodeHeightDots = 232;

// No two-dimensional symbol holds more characters than a QR Code of digits.
inline constexpr size_t kMaxSymbolText = 7089;

// Width in dots for the map mode, at 8 dots per millimetre.
int32_t symbol_width_dots(int32_t width, int32_t map_mode);

// Appends the job for a two-dimensional symbology (is_two_dimensional). `data` are the bytes
// to encode (UTF-8). Ok, or Refused with nothing appended when the data cannot be held or the
// symbol cannot fit.
BarcodeResult build_symbol_2d(std::string_view data, const BarcodeInput& in, Bytes& out);

}  // namespace render

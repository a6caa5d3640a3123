// Barcode byte sequence.
#include "so/render/barcode.h"

namespace render {

namespace {

struct Symbology {
  int32_t opos;  // OPOS symbology number
  uint8_t type;  // printer barcode type m
  int32_t ref;   // reference length D for the module width
};

constexpr Symbology kSymbologies[] = {
    {101, 0x41, 103},  // UPC-A
    {102, 0x42, 61},   // UPC-E
    {103, 0x44, 172},  // JAN-8 / EAN-8
    {104, 0x43, 112},  // JAN-13 / EAN-13
    {106, 0x46, 128},  // ITF
    {107, 0x47, 171},  // Codabar
    {108, 0x45, 171},  // Code 39
    {109, 0x48, 109},  // Code 93
    {110, 0x49, 128},  // Code 128
};

// Module widths 2 to 6 for widths up to these fractions of D; wider is refused.
constexpr double kModuleThresholds[] = {0.282, 0.423, 0.564, 0.706, 0.847};

// Dots per unit of height: the metric rule is 255 dots per 36.12 mm.
constexpr double kTwipsToDots = 0.12452703949796973;
constexpr double kEnglishToDots = 0.1793189368770764;

constexpr int32_t kFallbackHeight = 162;
constexpr uint8_t kFallbackModule = 3;

}  // namespace

int32_t barcode_height_dots(int32_t height, int32_t map_mode) {
  switch (map_mode) {
    case 4: return static_cast<int32_t>(int64_t{height} * 255 / 3612);
    case 2: return static_cast<int32_t>(height * kTwipsToDots);
    case 3: return static_cast<int32_t>(height * kEnglishToDots);
    default: return height;
  }
}

int32_t barcode_width_mm(int32_t width, int32_t map_mode) {
  switch (map_mode) {
    case 2: return static_cast<int32_t>(width * 0.017638888888888888);
    case 3: return static_cast<int32_t>(width * 0.0254);
    case 4: return width / 100;
    default: return static_cast<int32_t>(int64_t{width} * 72 / 576);  // 8 dots per millimetre
  }
}

bool has_symbology(int32_t symbology) {
  for (const Symbology& s : kSymbologies)
    if (s.opos == symbology) return true;
  return false;
}

BarcodeResult build_barcode(std::string_view data, const BarcodeInput& in, Bytes& out) {
  data = until_nul(data);
  uint8_t m = static_cast<uint8_t>(in.symbology & 0xFF);
  int32_t type = in.symbology;  // outside the table the whole number decides what follows
  int32_t ref = in.height;      // and the Height argument, as passed, is the reference length
  for (const Symbology& s : kSymbologies) {
    if (s.opos == in.symbology) {
      m = s.type;
      type = s.type;
      ref = s.ref;
      break;
    }
  }
  const bool counted = type >= 65 && type <= 73;
  if (counted && data.size() > (type == 73 ? kMaxCode128Data : kMaxBarcodeData))
    return BarcodeResult::Refused;

  bool error = false;
  int32_t h = barcode_height_dots(in.height, in.map_mode);
  if (h <= 0 || h >= 256) {
    h = kFallbackHeight;
    error = true;
  }
  const int32_t w = barcode_width_mm(in.width, in.map_mode);
  uint8_t module = kFallbackModule;
  if (w <= 0) {
    error = true;
  } else {
    bool fits = false;
    for (int i = 0; i < 5; ++i) {
      if (w <= kModuleThresholds[i] * ref) {
        module = static_cast<uint8_t>(2 + i);
        fits = true;
        break;
      }
    }
    if (!fits) error = true;
  }

  const uint8_t justify = in.alignment == -3 ? 2 : in.alignment == -2 ? 1 : 0;
  uint8_t text_pos;
  switch (in.text_position) {
    case -13: text_pos = 2; break;  // below
    case -12: text_pos = 1; break;  // above
    case -11: text_pos = 0; break;  // none
    case -14: text_pos = 3; break;  // above and below
    default: text_pos = static_cast<uint8_t>(in.text_position & 0xFF); break;
  }

  out.reserve(out.size() + data.size() + 24);
  append(out, kSelectPrinter);
  out.insert(out.end(), {0x1D, 0x68, static_cast<uint8_t>(h), 0x1D, 0x77, module, 0x1B, 0x61,
                         justify, 0x1D, 0x48, text_pos});
  if (ref == 128) out.push_back(0x00);
  out.insert(out.end(), {0x1D, 0x6B, m});
  if (type >= 65 && type <= 72) {
    out.push_back(static_cast<uint8_t>(data.size()));
    append(out, data);
  } else if (type == 73) {
    out.insert(out.end(), {static_cast<uint8_t>(data.size() + 2), 0x7B, 0x42});  // code set B
    append(out, data);
  } else if (type <= 6) {
    out.push_back(0x00);
  }
  return error ? BarcodeResult::OutOfRange : BarcodeResult::Ok;
}

}  // namespace render

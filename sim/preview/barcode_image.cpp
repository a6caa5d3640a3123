// Barcodes through zint.
#include "sim/preview/barcode_image.h"

#include <zint.h>

#include <algorithm>
#include <memory>

namespace sim::preview {

namespace {

// The data as zint takes it, for the printer's Code 128 data: a code set is chosen by "{A",
// "{B" or "{C", "{{" is a brace, and in code set C each byte is one pair of digits (0 to 99).
// zint picks its own code sets for the same characters, which decode to the same data.
bool code128_text(const std::vector<uint8_t>& data, std::string* text, std::string* error) {
  char set = 'B';
  for (size_t i = 0; i < data.size(); ++i) {
    uint8_t b = data[i];
    if (b == '{' && i + 1 < data.size()) {
      uint8_t n = data[++i];
      if (n == 'A' || n == 'B' || n == 'C') {
        set = static_cast<char>(n);
        continue;
      }
      if (n == '{') {
        text->push_back('{');
        continue;
      }
      // The function characters (FNC1 to FNC4, shift) have no place in the text.
      continue;
    }
    if (set == 'C') {
      if (b > 99) return *error = "code set C byte above 99", false;
      text->push_back(static_cast<char>('0' + b / 10));
      text->push_back(static_cast<char>('0' + b % 10));
    } else {
      text->push_back(static_cast<char>(b));
    }
  }
  return true;
}

// UPC-E data given in the UPC-A form (number system, 5 manufacturer and 5 product digits, an
// optional check digit), as the printer takes them: the zero-suppressed 7 digits, or false when
// the code has no UPC-E form.
bool upce_from_upca(const std::string& a, std::string* e) {
  if (a.size() < 11 || (a[0] != '0' && a[0] != '1')) return false;
  for (char c : a)
    if (c < '0' || c > '9') return false;
  const std::string m = a.substr(1, 5), p = a.substr(6, 5);
  std::string six;
  if ((m.substr(2) == "000" || m.substr(2) == "100" || m.substr(2) == "200") && p.substr(0, 2) == "00") {
    six = m.substr(0, 2) + p.substr(2) + m[2];
  } else if (m.substr(3) == "00" && p.substr(0, 3) == "000") {
    six = m.substr(0, 3) + p.substr(3) + "3";
  } else if (m[4] == '0' && p.substr(0, 4) == "0000") {
    six = m.substr(0, 4) + p[4] + "4";
  } else if (p.substr(0, 4) == "0000" && p[4] >= '5') {
    six = m + p[4];
  } else {
    return false;
  }
  *e = a[0] + six;
  return true;
}

}  // namespace

bool make_barcode(uint8_t type, const std::vector<uint8_t>& data, int module_width, int height,
                  BarcodeImage* out, std::string* error) {
  std::string text(data.begin(), data.end());
  int symbology = 0;
  switch (type) {
    case 0: case 65: symbology = text.size() == 12 ? BARCODE_UPCA_CHK : BARCODE_UPCA; break;
    case 1: case 66:
      if (text.size() == 11 || text.size() == 12) {
        std::string e;
        if (!upce_from_upca(text, &e)) return *error = "UPC-A code without a UPC-E form", false;
        text = e;  // zint works out the same check digit
      }
      symbology = text.size() == 8 ? BARCODE_UPCE_CHK : BARCODE_UPCE;
      break;
    case 2: case 67: symbology = text.size() == 13 ? BARCODE_EANX_CHK : BARCODE_EANX; break;
    case 3: case 68: symbology = text.size() == 8 ? BARCODE_EANX_CHK : BARCODE_EANX; break;
    case 4: case 69:
      // The printer adds the start and stop characters when the data do not hold them.
      if (text.size() >= 2 && text.front() == '*' && text.back() == '*')
        text = text.substr(1, text.size() - 2);
      symbology = BARCODE_CODE39;
      break;
    case 5: case 70: symbology = BARCODE_C25INTER; break;
    case 6: case 71: symbology = BARCODE_CODABAR; break;
    case 72: symbology = BARCODE_CODE93; break;
    case 73: {
      text.clear();
      if (!code128_text(data, &text, error)) return false;
      symbology = BARCODE_CODE128;
      break;
    }
    default:
      return *error = "unknown barcode type " + std::to_string(type), false;
  }
  // EAN-13 and EAN-8 share zint's symbology and are told apart by length.
  if ((type == 2 || type == 67) && text.size() != 12 && text.size() != 13)
    return *error = "EAN-13 takes 12 or 13 digits", false;
  if ((type == 3 || type == 68) && text.size() != 7 && text.size() != 8)
    return *error = "EAN-8 takes 7 or 8 digits", false;
  if (text.empty()) return *error = "no data", false;

  std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> sym(ZBarcode_Create(), ZBarcode_Delete);
  if (!sym) return *error = "out of memory", false;
  sym->symbology = symbology;
  sym->show_hrt = 0;
  sym->scale = static_cast<float>(module_width) / 2.0f;  // zint's module is 2 pixels at scale 1
  sym->height = static_cast<float>(height) / static_cast<float>(module_width);
  sym->whitespace_width = 0;
  sym->border_width = 0;
  sym->input_mode = DATA_MODE;
  const int rc = ZBarcode_Encode(sym.get(), reinterpret_cast<const unsigned char*>(text.data()),
                                 static_cast<int>(text.size()));
  if (rc >= ZINT_ERROR) return *error = sym->errtxt, false;
  if (ZBarcode_Buffer(sym.get(), 0) >= ZINT_ERROR) return *error = sym->errtxt, false;
  // The bars only: zint leaves room beside EAN and UPC symbols for the digits it would print
  // outside them, the printer does not.
  const int w = sym->bitmap_width, h = sym->bitmap_height;
  auto bar = [&](int x, int y) { return sym->bitmap[3 * (size_t(y) * w + x)] < 128; };
  int first = w, last = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (bar(x, y)) first = std::min(first, x), last = std::max(last, x);
  if (last < first) return *error = "no bars", false;
  out->width = last - first + 1;
  out->height = h;
  out->dots.assign(size_t(out->width) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < out->width; ++x) out->dots[size_t(y) * out->width + x] = bar(first + x, y);
  out->text = reinterpret_cast<const char*>(sym->text);
  if (out->text.empty()) out->text = text;
  return true;
}

}  // namespace sim::preview

// Barcodes through zint.
#include "sim/preview/barcode_image.h"

#include <zint.h>

#include <algorithm>
#include <cctype>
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
  // zint's bitmap is red, green and blue bytes a pixel; a bar is dark.
  auto row_of = [&](int y) { return sym->bitmap + 3 * size_t(y) * size_t(w); };
  int first = w, last = -1;
  for (int y = 0; y < h; ++y) {
    const unsigned char* row = row_of(y);
    for (int x = 0; x < first; ++x)
      if (row[3 * x] < 128) first = x;
    for (int x = w - 1; x > last; --x)
      if (row[3 * x] < 128) last = x;
  }
  if (last < first) return *error = "no bars", false;
  out->width = last - first + 1;
  out->height = h;
  out->dots.assign(size_t(out->width) * h, 0);
  for (int y = 0; y < h; ++y) {
    uint8_t* dots = out->dots.data() + size_t(y) * size_t(out->width);
    // The rows of a linear barcode are mostly alike: a row like the one above is copied.
    if (y > 0 && std::equal(row_of(y), row_of(y) + 3 * size_t(w), row_of(y - 1))) {
      std::copy(dots - out->width, dots, dots);
      continue;
    }
    const unsigned char* row = row_of(y) + 3 * size_t(first);
    for (int x = 0; x < out->width; ++x) dots[x] = row[3 * x] < 128;
  }
  out->text = reinterpret_cast<const char*>(sym->text);
  if (out->text.empty()) out->text = text;
  return true;
}

namespace {

using Symbol = std::unique_ptr<zint_symbol, void (*)(zint_symbol*)>;

Symbol new_symbol(int symbology) {
  Symbol sym(ZBarcode_Create(), ZBarcode_Delete);
  if (sym) {
    sym->symbology = symbology;
    sym->input_mode = DATA_MODE;
    sym->show_hrt = 0;
    sym->whitespace_width = 0;
    sym->border_width = 0;
  }
  return sym;
}

// Encodes; any warning means zint changed a setting the printer was given, which the printer
// would not do: it refuses instead.
bool encode(zint_symbol* sym, const std::string& text, std::string* error) {
  const int rc = ZBarcode_Encode(sym, reinterpret_cast<const unsigned char*>(text.data()),
                                 static_cast<int>(text.size()));
  if (rc != 0) return *error = sym->errtxt[0] ? sym->errtxt : "not encodable", false;
  return true;
}

// The encoded modules, each `module` dots wide and `module * row_height` high.
void draw_modules(const zint_symbol* sym, int module, int row_height, BarcodeImage* out) {
  out->width = sym->width * module;
  out->height = sym->rows * module * row_height;
  out->dots.assign(size_t(out->width) * size_t(out->height), 0);
  const int row_dots = module * row_height;
  for (int y = 0; y < sym->rows; ++y)
    for (int x = 0; x < sym->width; ++x) {
      if (!((sym->encoded_data[y][x >> 3] >> (x & 7)) & 1)) continue;
      for (int dy = 0; dy < row_dots; ++dy)
        for (int dx = 0; dx < module; ++dx)
          out->dots[size_t(y * row_dots + dy) * size_t(out->width) + size_t(x * module + dx)] = 1;
    }
}

// zint's Data Matrix sizes (option_2 1 to 30): 24 squares, then 6 rectangles.
constexpr int kDmRows[30] = {10, 12, 14, 16, 18, 20, 22, 24, 26, 32, 36, 40, 44, 48, 52,
                             64, 72, 80, 88, 96, 104, 120, 132, 144, 8, 8, 12, 12, 16, 16};
constexpr int kDmColumns[30] = {10, 12, 14, 16, 18, 20, 22, 24, 26, 32, 36, 40, 44, 48, 52,
                                64, 72, 80, 88, 96, 104, 120, 132, 144, 18, 32, 26, 36, 36, 48};

bool symbol_pdf417(const PrintedBarcode& b, const std::string& text, BarcodeImage* out, std::string* error) {
  const SymbolSettings& s = b.symbol_settings;
  const bool micro = s.pdf417_options == 2;
  Symbol sym = new_symbol(micro ? BARCODE_MICROPDF417 : s.pdf417_options == 1 ? BARCODE_PDF417COMP : BARCODE_PDF417);
  if (!sym) return *error = "out of memory", false;
  if (micro) {
    if (s.pdf417_columns > 4) return *error = "MicroPDF417 has 1 to 4 columns", false;
    sym->option_2 = s.pdf417_columns;
  } else {
    if (s.pdf417_ec_mode == 48) sym->option_1 = s.pdf417_ec - 48;
    sym->option_2 = s.pdf417_columns;
    sym->option_3 = s.pdf417_rows;
  }
  if (!encode(sym.get(), text, error)) return false;
  draw_modules(sym.get(), s.pdf417_module, s.pdf417_row_height, out);
  return true;
}

bool symbol_qr(const PrintedBarcode& b, const std::string& text, BarcodeImage* out, std::string* error) {
  const SymbolSettings& s = b.symbol_settings;
  if (s.qr_model == 49) return *error = "QR Code model 1 is not drawn", false;
  Symbol sym = new_symbol(s.qr_model == 51 ? BARCODE_MICROQR : BARCODE_QRCODE);
  if (!sym) return *error = "out of memory", false;
  sym->option_1 = s.qr_ec - 47;  // 1 L, 2 M, 3 Q, 4 H
  if (!encode(sym.get(), text, error)) return false;
  draw_modules(sym.get(), s.qr_module, 1, out);
  return true;
}

bool symbol_aztec(const PrintedBarcode& b, const std::string& text, BarcodeImage* out, std::string* error) {
  const SymbolSettings& s = b.symbol_settings;
  // zint's sizes: 1 to 4 compact, 5 to 36 full-range with 1 to 32 layers.
  const int first = s.aztec_compact ? 1 : 5, last = s.aztec_compact ? 4 : 36;
  std::string why = "data too long";
  for (int size = first; size <= last; ++size) {
    const int layers = s.aztec_compact ? size : size - 4;
    if (s.aztec_layers != 0 && layers != s.aztec_layers) continue;
    Symbol sym = new_symbol(BARCODE_AZTEC);
    if (!sym) return *error = "out of memory", false;
    sym->option_2 = size;
    if (!encode(sym.get(), text, &why)) continue;
    draw_modules(sym.get(), s.aztec_module, 1, out);
    return true;
  }
  return *error = why, false;
}

bool symbol_data_matrix(const PrintedBarcode& b, const std::string& text, BarcodeImage* out, std::string* error) {
  const SymbolSettings& s = b.symbol_settings;
  std::string why = "no such size";
  for (int i = 0; i < 30; ++i) {
    if ((i >= 24) != (s.dm_rectangle != 0)) continue;
    if (s.dm_rows != 0 && kDmRows[i] != s.dm_rows) continue;
    if (s.dm_columns != 0 && kDmColumns[i] != s.dm_columns) continue;
    Symbol sym = new_symbol(BARCODE_DATAMATRIX);
    if (!sym) return *error = "out of memory", false;
    sym->option_2 = i + 1;
    if (!encode(sym.get(), text, &why)) continue;
    draw_modules(sym.get(), s.dm_module, 1, out);
    return true;
  }
  return *error = why, false;
}

// A structured carrier message (postal code GS country GS service class GS the rest) split
// into zint's primary message (the three run together) and the rest.
// The rest keeps the header "[)>" RS "01" GS and two digits where the message starts with it.
bool maxi_code_primary(const std::string& all, std::string* primary, std::string* rest) {
  size_t header = 0;
  if (all.size() >= 9 && all.compare(0, 7, std::string("[)>\x1E" "01\x1D", 7)) == 0 &&
      std::isdigit(static_cast<unsigned char>(all[7])) && std::isdigit(static_cast<unsigned char>(all[8])))
    header = 9;
  const std::string text = all.substr(header);
  const size_t g1 = text.find('\x1D');
  if (g1 == std::string::npos || text.size() < g1 + 9 || text[g1 + 4] != '\x1D' || text[g1 + 8] != '\x1D')
    return false;
  std::string post = text.substr(0, g1);
  *primary = post + text.substr(g1 + 1, 3) + text.substr(g1 + 5, 3);
  *rest = all.substr(0, header) + text.substr(g1 + 9);
  return true;
}

bool symbol_maxi_code(const PrintedBarcode& b, const std::string& text, BarcodeImage* out, std::string* error) {
  const int mode = b.symbol_settings.maxi_mode - 48;
  Symbol sym = new_symbol(BARCODE_MAXICODE);
  if (!sym) return *error = "out of memory", false;
  sym->option_1 = mode;
  std::string data = text;
  if (mode == 2 || mode == 3) {
    std::string primary;
    if (!maxi_code_primary(text, &primary, &data) || primary.size() >= sizeof sym->primary)
      return *error = "mode 2 and 3 take a postal code, country and service class", false;
    std::copy(primary.begin(), primary.end(), sym->primary);
    sym->primary[primary.size()] = 0;
    if (data.empty()) data = " ";
  }
  if (!encode(sym.get(), data, error)) return false;
  // The hexagons at the printer's one size.
  sym->scale = 0.75f;
  if (ZBarcode_Buffer(sym.get(), 0) >= ZINT_ERROR) return *error = sym->errtxt, false;
  out->width = sym->bitmap_width;
  out->height = sym->bitmap_height;
  out->dots.assign(size_t(out->width) * size_t(out->height), 0);
  for (size_t i = 0; i < out->dots.size(); ++i) out->dots[i] = sym->bitmap[3 * i] < 128;
  return true;
}

}  // namespace

bool make_symbol(const PrintedBarcode& b, BarcodeImage* out, std::string* error) {
  const std::string text(b.data.begin(), b.data.end());
  if (text.empty()) return *error = "no data", false;
  out->text.clear();
  switch (b.symbol) {
    case 48: return symbol_pdf417(b, text, out, error);
    case 49: return symbol_qr(b, text, out, error);
    case 50: return symbol_maxi_code(b, text, out, error);
    case 53: return symbol_aztec(b, text, out, error);
    case 54: return symbol_data_matrix(b, text, out, error);
    default: return *error = "unknown symbol type " + std::to_string(b.symbol), false;
  }
}

}  // namespace sim::preview

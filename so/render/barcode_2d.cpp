// Two-dimensional symbol byte sequences and the size bounds they are chosen by.
#include "so/render/barcode_2d.h"

#include <algorithm>
#include <array>
#include <optional>

namespace render {

namespace {

// ---- the symbol command ---------------------------------------------------------------------

// 1D 28 6B pL pH cn fn, then the parameters; pL + 256 pH counts cn, fn and the parameters.
void symbol_command(Bytes& out, uint8_t cn, uint8_t fn, std::initializer_list<uint8_t> params) {
  const size_t n = 2 + params.size();
  out.insert(out.end(), {0x1D, 0x28, 0x6B, static_cast<uint8_t>(n & 0xFF),
                         static_cast<uint8_t>(n >> 8), cn, fn});
  out.insert(out.end(), params);
}

// Store the data (fn 80, m 48), then print them (fn 81, m 48).
void store_and_print(Bytes& out, uint8_t cn, std::string_view data) {
  const size_t n = data.size() + 3;
  out.insert(out.end(), {0x1D, 0x28, 0x6B, static_cast<uint8_t>(n & 0xFF),
                         static_cast<uint8_t>(n >> 8), cn, 0x50, 0x30});
  append(out, data);
  symbol_command(out, cn, 0x51, {0x30});
}

// The largest module size from lo to hi (dots) at which `modules` fit into `dots`; 0 when none.
int32_t largest_module(int32_t dots, int32_t modules, int32_t lo, int32_t hi) {
  if (modules <= 0) return 0;
  const int32_t n = std::min(hi, dots / modules);
  return n >= lo ? n : 0;
}

// ---- QR Code and Micro QR Code --------------------------------------------------------------

bool qr_numeric(std::string_view d) {
  return std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
}
bool qr_alphanumeric(std::string_view d) {
  static constexpr std::string_view kSet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
  return std::all_of(d.begin(), d.end(), [](char c) { return kSet.find(c) != std::string_view::npos; });
}

enum class QrMode { Numeric, Alphanumeric, Byte };

QrMode qr_mode(std::string_view d) {
  if (qr_numeric(d)) return QrMode::Numeric;
  if (qr_alphanumeric(d)) return QrMode::Alphanumeric;
  return QrMode::Byte;
}

// Bits of the data in one mode, without the mode indicator and the character count.
int64_t qr_payload_bits(QrMode mode, size_t n) {
  const int64_t k = static_cast<int64_t>(n);
  switch (mode) {
    case QrMode::Numeric: return 10 * (k / 3) + (k % 3 == 1 ? 4 : k % 3 == 2 ? 7 : 0);
    case QrMode::Alphanumeric: return 11 * (k / 2) + 6 * (k % 2);
    case QrMode::Byte: break;
  }
  return 8 * k;
}

// Data codewords of versions 1 to 40 at error correction L and M.
constexpr std::array<int16_t, 40> kQrDataL = {
    19,   34,   55,   80,   108,  136,  156,  194,  232,  274,  324,  370,  428,  461,
    523,  589,  647,  721,  795,  861,  932,  1006, 1094, 1174, 1276, 1370, 1468, 1531,
    1631, 1735, 1843, 1955, 2071, 2191, 2306, 2434, 2566, 2702, 2812, 2956};
constexpr std::array<int16_t, 40> kQrDataM = {
    16,   28,   44,   64,   86,   108,  124,  154,  182,  216,  254,  290,  334,  365,
    415,  453,  507,  563,  627,  669,  714,  782,  860,  914,  1000, 1062, 1128, 1193,
    1267, 1373, 1455, 1541, 1631, 1725, 1812, 1914, 1992, 2102, 2216, 2334};

// The smallest version (1 to 40) that holds the data at the level, nullopt when none does.
std::optional<int> qr_version(std::string_view d, const std::array<int16_t, 40>& capacity) {
  const QrMode mode = qr_mode(d);
  for (int v = 1; v <= 40; ++v) {
    const int band = v <= 9 ? 0 : v <= 26 ? 1 : 2;
    static constexpr int kCountBits[3][3] = {{10, 12, 14}, {9, 11, 13}, {8, 16, 16}};
    const int count_bits = kCountBits[static_cast<int>(mode)][band];
    if (d.size() >= (size_t{1} << count_bits)) continue;
    if (4 + count_bits + qr_payload_bits(mode, d.size()) <= int64_t{8} * capacity[size_t(v - 1)])
      return v;
  }
  return std::nullopt;
}

// Micro QR Code M1 to M4: the data bits of each at L and M (M1 has error detection only and
// numbers only), and the character count's width by mode.
struct MicroQrVersion {
  int data_bits_l, data_bits_m;
  int count_bits[3];  // numeric, alphanumeric, byte; 0 where the mode does not exist
};
constexpr MicroQrVersion kMicroQr[4] = {
    {20, 0, {3, 0, 0}},
    {40, 32, {4, 3, 0}},
    {84, 68, {5, 4, 4}},
    {128, 112, {6, 5, 5}},
};

std::optional<int> micro_qr_version(std::string_view d, bool level_m) {
  const QrMode mode = qr_mode(d);
  for (int v = 1; v <= 4; ++v) {
    const MicroQrVersion& mv = kMicroQr[v - 1];
    const int count_bits = mv.count_bits[static_cast<int>(mode)];
    const int capacity = level_m ? mv.data_bits_m : mv.data_bits_l;
    if (count_bits == 0 || capacity == 0 || d.size() >= (size_t{1} << count_bits)) continue;
    // Mode indicator: none in M1, then 1, 2 and 3 bits.
    if ((v - 1) + count_bits + qr_payload_bits(mode, d.size()) <= capacity) return v;
  }
  return std::nullopt;
}

BarcodeResult build_qr(std::string_view data, bool micro, int32_t width, int32_t height,
                       uint8_t justify, Bytes& out) {
  if (data.empty()) return BarcodeResult::Refused;
  // Error correction M, or L when the data do not fit at M.
  bool level_m = true;
  std::optional<int> v = micro ? micro_qr_version(data, true) : qr_version(data, kQrDataM);
  if (!v) {
    level_m = false;
    v = micro ? micro_qr_version(data, false) : qr_version(data, kQrDataL);
  }
  if (!v) return BarcodeResult::Refused;
  const int32_t modules = micro ? 9 + 2 * *v : 17 + 4 * *v;
  const int32_t n = largest_module(std::min(width, height), modules, 1, 16);
  if (n == 0) return BarcodeResult::Refused;

  append(out, kSelectPrinter);
  out.insert(out.end(), {0x1B, 0x61, justify});
  symbol_command(out, kSymbolQr, 0x41, {micro ? kQrModelMicro : kQrModel2, 0x00});
  symbol_command(out, kSymbolQr, 0x43, {static_cast<uint8_t>(n)});
  symbol_command(out, kSymbolQr, 0x45, {static_cast<uint8_t>(level_m ? 0x31 : 0x30)});
  store_and_print(out, kSymbolQr, data);
  return BarcodeResult::Ok;
}

// ---- PDF417 and MicroPDF417 -----------------------------------------------------------------

// Codewords of the data: byte compaction (a latch, five codewords for each six bytes, one for
// each byte left), and more for an encoder that changes compaction between runs where that costs
// more than it saves: a fifth more for printable text, half as many again for text with control
// characters or bytes beyond it.
int32_t pdf417_codewords(std::string_view d) {
  const int64_t n = static_cast<int64_t>(d.size());
  const int64_t bytes = 1 + 5 * (n / 6) + n % 6;
  const bool printable = std::all_of(d.begin(), d.end(), [](char c) {
    return (c >= 0x20 && c <= 0x7E) || c == '\r' || c == '\n' || c == '\t';
  });
  return static_cast<int32_t>(std::min<int64_t>(printable ? (bytes * 6 + 4) / 5 : (bytes * 3 + 1) / 2, 100000));
}

// The row height of a PDF417 symbol in module widths, 2 to 8, from the Height in dots; 0 when
// not even two module widths fit.
int32_t pdf417_row_height(int32_t height, int32_t module) {
  const int32_t r = height / module;
  return r < 2 ? 0 : std::min(r, int32_t{8});
}

BarcodeResult build_pdf417(std::string_view data, int32_t width, int32_t height, uint8_t justify,
                           Bytes& out) {
  if (data.empty()) return BarcodeResult::Refused;
  const int32_t d = pdf417_codewords(data) + 1;  // and the length descriptor
  // The recommended error correction for the amount of data.
  const int32_t level = d <= 40 ? 2 : d <= 160 ? 3 : d <= 320 ? 4 : d <= 863 ? 5 : 6;
  const int32_t total = d + (2 << level);
  if (total > 928) return BarcodeResult::Refused;
  // The largest module width (2 to 8 dots) at which some column count fits the width with at
  // most 90 rows; as many columns as fit, so that the symbol is as short as it can be.
  for (int32_t m = 8; m >= 2; --m) {
    const int32_t r = pdf417_row_height(height, m);
    if (r == 0) continue;
    // Start, left and right row indicators, stop: 69 modules and 17 for each data column.
    int32_t cols = std::min<int32_t>(30, (width / m - 69) / 17);
    if (cols < 1 || (total + cols - 1) / cols > 90) continue;
    cols = std::min(cols, std::max<int32_t>(1, (total + 2) / 3));  // at least 3 rows anyway
    append(out, kSelectPrinter);
    out.insert(out.end(), {0x1B, 0x61, justify});
    symbol_command(out, kSymbolPdf417, 0x41, {static_cast<uint8_t>(cols)});
    symbol_command(out, kSymbolPdf417, 0x42, {0x00});  // rows: as many as the data need
    symbol_command(out, kSymbolPdf417, 0x43, {static_cast<uint8_t>(m)});
    symbol_command(out, kSymbolPdf417, 0x44, {static_cast<uint8_t>(r)});
    symbol_command(out, kSymbolPdf417, 0x45, {0x30, static_cast<uint8_t>(0x30 + level)});
    symbol_command(out, kSymbolPdf417, 0x46, {kPdf417Standard});
    store_and_print(out, kSymbolPdf417, data);
    return BarcodeResult::Ok;
  }
  return BarcodeResult::Refused;
}

// MicroPDF417 by its column count: the data codewords its largest size holds, and its width in
// modules.
struct MicroPdf417Columns {
  int32_t data_codewords;
  int32_t modules;
};
constexpr MicroPdf417Columns kMicroPdf417[4] = {{20, 38}, {37, 55}, {82, 82}, {126, 99}};

BarcodeResult build_micro_pdf417(std::string_view data, int32_t width, int32_t height,
                                 uint8_t justify, Bytes& out) {
  if (data.empty()) return BarcodeResult::Refused;
  const int32_t d = pdf417_codewords(data);
  // The fewest columns that hold the data, then the largest module width at which they fit.
  for (int32_t c = 1; c <= 4; ++c) {
    if (d > kMicroPdf417[c - 1].data_codewords) continue;
    for (int32_t m = 8; m >= 2; --m) {
      const int32_t r = pdf417_row_height(height, m);
      if (r == 0 || kMicroPdf417[c - 1].modules * m > width) continue;
      append(out, kSelectPrinter);
      out.insert(out.end(), {0x1B, 0x61, justify});
      symbol_command(out, kSymbolPdf417, 0x41, {static_cast<uint8_t>(c)});
      symbol_command(out, kSymbolPdf417, 0x42, {0x00});
      symbol_command(out, kSymbolPdf417, 0x43, {static_cast<uint8_t>(m)});
      symbol_command(out, kSymbolPdf417, 0x44, {static_cast<uint8_t>(r)});
      symbol_command(out, kSymbolPdf417, 0x46, {kPdf417Micro});
      store_and_print(out, kSymbolPdf417, data);
      return BarcodeResult::Ok;
    }
    return BarcodeResult::Refused;  // more columns would only be wider
  }
  return BarcodeResult::Refused;
}

// ---- Data Matrix --------------------------------------------------------------------------

// Square ECC 200 sizes and their data codewords.
struct DataMatrixSize {
  int32_t modules;
  int32_t data_codewords;
};
constexpr DataMatrixSize kDataMatrix[] = {
    {10, 3},     {12, 5},     {14, 8},     {16, 12},    {18, 18},    {20, 22},
    {22, 30},    {24, 36},    {26, 44},    {32, 62},    {36, 86},    {40, 114},
    {44, 144},   {48, 174},   {52, 204},   {64, 280},   {72, 368},   {80, 456},
    {88, 576},   {96, 696},   {104, 816},  {120, 1050}, {132, 1304}, {144, 1558}};

// Codewords in ASCII encodation (a pair of digits, or a byte below 80 hex, in one; a byte
// above in two): no other encodation takes more.
int32_t data_matrix_ascii_codewords(std::string_view d) {
  int32_t n = 0;
  for (size_t i = 0; i < d.size(); ++i) {
    const auto b = static_cast<uint8_t>(d[i]);
    if (b >= '0' && b <= '9' && i + 1 < d.size() && d[i + 1] >= '0' && d[i + 1] <= '9') ++i;
    n += b >= 0x80 ? 2 : 1;
  }
  return n;
}

BarcodeResult build_data_matrix(std::string_view data, int32_t width, int32_t height,
                                uint8_t justify, Bytes& out) {
  if (data.empty()) return BarcodeResult::Refused;
  const int32_t cw = data_matrix_ascii_codewords(data);
  for (const DataMatrixSize& s : kDataMatrix) {
    if (cw > s.data_codewords) continue;
    const int32_t n = largest_module(std::min(width, height), s.modules, 2, 16);
    if (n == 0) return BarcodeResult::Refused;
    const auto size = static_cast<uint8_t>(s.modules);
    append(out, kSelectPrinter);
    out.insert(out.end(), {0x1B, 0x61, justify});
    symbol_command(out, kSymbolDataMatrix, 0x42, {0x00, size, size});  // square, rows, columns
    symbol_command(out, kSymbolDataMatrix, 0x43, {static_cast<uint8_t>(n)});
    store_and_print(out, kSymbolDataMatrix, data);
    return BarcodeResult::Ok;
  }
  return BarcodeResult::Refused;
}

// ---- Aztec Code ---------------------------------------------------------------------------

// Bits of the data: for the cheapest single mode that holds them all, digits (a latch and 4 bits
// each) or upper-case letters and spaces (5 bits each); any other text at 8 bits a byte and the
// cost of its changes of character set.
int64_t aztec_bits(std::string_view d) {
  const bool digits = std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (digits) return 5 + 4 * static_cast<int64_t>(d.size());
  const bool upper = std::all_of(d.begin(), d.end(), [](char c) { return (c >= 'A' && c <= 'Z') || c == ' '; });
  if (upper) return 5 * static_cast<int64_t>(d.size());
  // Each change between the encoder's character sets (capitals, small letters, digits, mixed
  // controls, punctuation, binary) may cost latches and shifts: at most 20 bits more.
  auto set_of = [](unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || c == ' ') return 0;
    if (c >= 'a' && c <= 'z') return 1;
    if (c >= '0' && c <= '9') return 2;
    if ((c >= 1 && c <= 31) || c == 127 || c == '@' || c == '\\' || c == '^' || c == '_' || c == '`' || c == '|' || c == '~') return 3;
    if (c >= 33 && c <= 126) return 4;
    return 5;
  };
  int64_t changes = 0;
  for (size_t i = 1; i < d.size(); ++i)
    changes += set_of(static_cast<unsigned char>(d[i])) != set_of(static_cast<unsigned char>(d[i - 1]));
  return 8 * static_cast<int64_t>(d.size()) + 20 * (changes + 1);
}

struct AztecSize {
  bool compact;
  int32_t layers;
  int32_t modules;
};

// The bytes of any kind each size holds with the printer's error correction, compact symbols of
// 1 to 4 layers first, then full-range symbols of 1 to 32 layers (mixed text can take more bits
// than plain bytes: the mode changes between its runs cost more than they save).
constexpr int16_t kAztecCompactBytes[4] = {7, 20, 34, 46};
constexpr int16_t kAztecFullBytes[32] = {8,   22,  42,  58,  85,  111, 138, 167, 202, 244, 283,
                                         322, 369, 416, 474, 526, 585, 644, 702, 781, 847, 914,
                                         975, 1075, 1154, 1237, 1320, 1416, 1508, 1593, 1618, 1623};

// The smallest size whose capacity, less a sixth kept for the encoder's mode changes, holds the
// data.
std::optional<AztecSize> aztec_size(std::string_view d) {
  const int64_t bytes = (aztec_bits(d) + 7) / 8;
  for (int kind = 0; kind < 2; ++kind) {
    const bool compact = kind == 0;
    for (int32_t l = 1; l <= (compact ? 4 : 32); ++l) {
      const int64_t capacity = compact ? kAztecCompactBytes[l - 1] : kAztecFullBytes[l - 1];
      if (bytes * 6 > capacity * 5) continue;
      int32_t modules = 11 + 4 * l;
      if (!compact) {
        const int32_t base = 14 + 4 * l;
        modules = base + 1 + 2 * ((base / 2 - 1) / 15);
      }
      return AztecSize{compact, l, modules};
    }
  }
  return std::nullopt;
}

BarcodeResult build_aztec(std::string_view data, int32_t width, int32_t height, uint8_t justify,
                          Bytes& out) {
  if (data.empty()) return BarcodeResult::Refused;
  const std::optional<AztecSize> s = aztec_size(data);
  if (!s) return BarcodeResult::Refused;
  const int32_t n = largest_module(std::min(width, height), s->modules, 2, 16);
  if (n == 0) return BarcodeResult::Refused;
  append(out, kSelectPrinter);
  out.insert(out.end(), {0x1B, 0x61, justify});
  symbol_command(out, kSymbolAztec, 0x42,
                 {static_cast<uint8_t>(s->compact ? 1 : 0), static_cast<uint8_t>(s->layers)});
  symbol_command(out, kSymbolAztec, 0x43, {static_cast<uint8_t>(n)});
  symbol_command(out, kSymbolAztec, 0x45, {23});  // error correction, per cent
  store_and_print(out, kSymbolAztec, data);
  return BarcodeResult::Ok;
}

// ---- MaxiCode -----------------------------------------------------------------------------

// The length of the header "[)>" RS "01" GS and two digits that may open a structured carrier
// message (the postal code follows it); 0 without one.
size_t maxi_code_header(std::string_view d) {
  if (d.size() < 9 || d.substr(0, 7) != std::string_view("[)>\x1E" "01\x1D", 7)) return 0;
  return d[7] >= '0' && d[7] <= '9' && d[8] >= '0' && d[8] <= '9' ? 9 : 0;
}

// A structured carrier message (after the header, if any): a postal code, GS, a 3-digit country
// code, GS, a 3-digit service class, GS, then the rest. Mode 2 for a numeric postal code of up
// to 9 digits, 3 for one of 6 capitals, digits and spaces (the mode's fixed length); 0 when the
// data are no such message (mode 4 then carries them as they are).
int maxi_code_structured_mode(std::string_view d) {
  d = d.substr(maxi_code_header(d));
  const size_t g1 = d.find('\x1D');
  if (g1 == std::string_view::npos || g1 == 0 || d.size() < g1 + 9) return 0;
  const std::string_view post = d.substr(0, g1);
  auto digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(d.substr(g1 + 1, 3)) || d[g1 + 4] != '\x1D' || !digits(d.substr(g1 + 5, 3)) ||
      d[g1 + 8] != '\x1D')
    return 0;
  if (digits(post) && post.size() <= 9) return 2;
  const bool alnum = std::all_of(post.begin(), post.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == ' ';
  });
  return alnum && post.size() == 6 ? 3 : 0;
}

// Codewords of a text in MaxiCode's code sets: one for each character of code set A (capitals,
// digits, space and some punctuation), at most two for any other, and one for each change
// between code set A and the others.
int32_t maxi_code_codewords(std::string_view d) {
  static constexpr std::string_view kSetA = "ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789\"#$%&'()*+,-./:\r\x1C\x1D\x1E";
  int32_t n = 0;
  bool was_a = true;
  for (char c : d) {
    const bool a = kSetA.find(c) != std::string_view::npos;
    n += a ? 1 : 2;
    if (a != was_a) ++n;  // a latch between the code sets, at most
    was_a = a;
  }
  return n;
}

BarcodeResult build_maxi_code(std::string_view data, int32_t width, int32_t height,
                              uint8_t justify, Bytes& out) {
  if (data.empty()) return BarcodeResult::Refused;
  if (width < kMaxiCodeWidthDots || height < kMaxiCodeHeightDots) return BarcodeResult::Refused;
  const int mode = maxi_code_structured_mode(data);
  // Mode 2 and 3 keep 84 codewords for the header and what follows the service class, mode 4
  // has 93.
  int32_t cw = maxi_code_codewords(data);
  if (mode) {
    const size_t header = maxi_code_header(data);
    cw = maxi_code_codewords(data.substr(0, header)) +
         maxi_code_codewords(data.substr(header + data.substr(header).find('\x1D') + 9));
  }
  if (cw > (mode ? 84 : 93)) return BarcodeResult::Refused;
  append(out, kSelectPrinter);
  out.insert(out.end(), {0x1B, 0x61, justify});
  symbol_command(out, kSymbolMaxiCode, 0x41, {static_cast<uint8_t>(0x30 + (mode ? mode : 4))});
  store_and_print(out, kSymbolMaxiCode, data);
  return BarcodeResult::Ok;
}

}  // namespace

int32_t symbol_width_dots(int32_t width, int32_t map_mode) {
  switch (map_mode) {
    case 2: return static_cast<int32_t>(width * (8 * 0.017638888888888888));
    case 3: return static_cast<int32_t>(width * (8 * 0.0254));
    case 4: return static_cast<int32_t>(int64_t{width} * 8 / 100);
    default: return width;
  }
}

BarcodeResult build_symbol_2d(std::string_view data, const BarcodeInput& in, Bytes& out) {
  const int32_t width = std::min(symbol_width_dots(in.width, in.map_mode), kSymbolAreaDots);
  const int32_t height = barcode_height_dots(in.height, in.map_mode);
  if (width <= 0 || height <= 0) return BarcodeResult::Refused;
  const uint8_t justify = in.alignment == -3 ? 2 : in.alignment == -2 ? 1 : 0;
  switch (in.symbology) {
    case kSymbologyPdf417: return build_pdf417(data, width, height, justify, out);
    case kSymbologyMaxiCode: return build_maxi_code(data, width, height, justify, out);
    case kSymbologyDataMatrix: return build_data_matrix(data, width, height, justify, out);
    case kSymbologyQrCode: return build_qr(data, false, width, height, justify, out);
    case kSymbologyMicroQrCode: return build_qr(data, true, width, height, justify, out);
    case kSymbologyAztec: return build_aztec(data, width, height, justify, out);
    case kSymbologyMicroPdf417: return build_micro_pdf417(data, width, height, justify, out);
    default: return BarcodeResult::Refused;
  }
}

}  // namespace render

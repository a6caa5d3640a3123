// Character cells from the bitmap font through FreeType, and the code tables through iconv.
#include "sim/preview/glyphs.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <iconv.h>

#include <array>
#include <cstring>
#include <mutex>
#include <optional>

#include "sim/code_tables.h"

namespace sim::preview {

const char* code_table_charset(uint8_t table) { return sim::code_table_charset(table); }

namespace {

// The upper half (80 to FF) of a code table as Unicode; 0 where the table has no character.
using UpperHalf = std::array<uint32_t, 128>;

UpperHalf load_upper_half(const char* charset) {
  UpperHalf half{};
  iconv_t cd = iconv_open("UTF-32LE", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return half;
  for (int i = 0; i < 128; ++i) {
    char in = static_cast<char>(0x80 + i);
    uint8_t out[8] = {};
    char* ip = &in;
    char* op = reinterpret_cast<char*>(out);
    size_t il = 1, ol = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && ol == sizeof out - 4) {
      half[i] = out[0] | out[1] << 8 | out[2] << 16 | static_cast<uint32_t>(out[3]) << 24;
    }
  }
  iconv_close(cd);
  return half;
}

const UpperHalf& upper_half(uint8_t table) {
  static std::mutex mu;
  static std::unordered_map<uint8_t, UpperHalf> tables;
  std::lock_guard lock(mu);
  auto it = tables.find(table);
  if (it == tables.end()) {
    const char* cs = code_table_charset(table);
    it = tables.emplace(table, load_upper_half(*cs ? cs : "CP437")).first;
  }
  return it->second;
}

// The twelve positions an international character set replaces, and its characters there.
constexpr uint8_t kNationalPositions[12] = {0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D,
                                            0x5E, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};
constexpr char16_t kNational[][12] = {
    {u'#', u'$', u'@', u'[', u'\\', u']', u'^', u'`', u'{', u'|', u'}', u'~'},    // 0 USA
    {u'#', u'$', u'à', u'°', u'ç', u'§', u'^', u'`', u'é', u'ù', u'è', u'¨'},     // 1 France
    {u'#', u'$', u'§', u'Ä', u'Ö', u'Ü', u'^', u'`', u'ä', u'ö', u'ü', u'ß'},     // 2 Germany
    {u'£', u'$', u'@', u'[', u'\\', u']', u'^', u'`', u'{', u'|', u'}', u'~'},    // 3 UK
    {u'#', u'$', u'@', u'Æ', u'Ø', u'Å', u'^', u'`', u'æ', u'ø', u'å', u'~'},     // 4 Denmark I
    {u'#', u'¤', u'É', u'Ä', u'Ö', u'Å', u'Ü', u'é', u'ä', u'ö', u'å', u'ü'},     // 5 Sweden
    {u'#', u'$', u'@', u'°', u'\\', u'é', u'^', u'ù', u'à', u'ò', u'è', u'ì'},    // 6 Italy
    {u'₧', u'$', u'@', u'¡', u'Ñ', u'¿', u'^', u'`', u'¨', u'ñ', u'}', u'~'},     // 7 Spain I
    {u'#', u'$', u'@', u'[', u'¥', u']', u'^', u'`', u'{', u'|', u'}', u'~'},     // 8 Japan
    {u'#', u'¤', u'É', u'Æ', u'Ø', u'Å', u'Ü', u'é', u'æ', u'ø', u'å', u'ü'},     // 9 Norway
    {u'#', u'$', u'É', u'Æ', u'Ø', u'Å', u'Ü', u'é', u'æ', u'ø', u'å', u'ü'},     // 10 Denmark II
    {u'#', u'$', u'á', u'¡', u'Ñ', u'¿', u'é', u'`', u'í', u'ñ', u'ó', u'ú'},     // 11 Spain II
    {u'#', u'$', u'á', u'¡', u'Ñ', u'¿', u'é', u'ü', u'í', u'ñ', u'ó', u'ú'},     // 12 Latin America
    {u'#', u'$', u'@', u'[', u'₩', u']', u'^', u'`', u'{', u'|', u'}', u'~'},     // 13 Korea
};

}  // namespace

uint32_t to_unicode(uint8_t byte, uint8_t table, uint8_t international) {
  if (byte < 0x80) {
    if (international < std::size(kNational)) {
      for (int i = 0; i < 12; ++i)
        if (kNationalPositions[i] == byte) return kNational[international][i];
    }
    return byte;
  }
  return upper_half(table)[byte - 0x80];
}

struct Glyphs::Face {
  FT_Face face = nullptr;
  int strike[2] = {-1, -1};  // the strike index for font A and font B
  ~Face() {
    if (face) FT_Done_Face(face);
  }
};

namespace {

// Font A takes the font's 12 x 24 strike; font B its 8 x 16 strike, in a 9 x 17 cell (the
// printer's cell has one blank column and row around the 8 x 16 dots of its characters).
struct StrikeWanted {
  int width, height;
};
constexpr StrikeWanted kStrikes[2] = {{12, 24}, {8, 16}};

}  // namespace

Glyphs::Glyphs(const std::string& font_dir) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) {
    error_ = "FreeType does not start";
    return;
  }
  library_ = lib;
  const char* names[2] = {"terminus-normal.otb", "terminus-bold.otb"};
  for (int i = 0; i < 2; ++i) {
    auto face = std::make_unique<Face>();
    const std::string path = font_dir + "/" + names[i];
    if (FT_New_Face(lib, path.c_str(), 0, &face->face) != 0) {
      error_ = "cannot load the font " + path;
      return;
    }
    for (int f = 0; f < 2; ++f) {
      for (int s = 0; s < face->face->num_fixed_sizes; ++s) {
        const FT_Bitmap_Size& sz = face->face->available_sizes[s];
        if (sz.width == kStrikes[f].width && sz.height == kStrikes[f].height) face->strike[f] = s;
      }
      if (face->strike[f] < 0) {
        error_ = path + " has no " + std::to_string(kStrikes[f].width) + "x" +
                 std::to_string(kStrikes[f].height) + " strike";
        return;
      }
    }
    faces_[i] = std::move(face);
  }
}

Glyphs::~Glyphs() {
  for (auto& f : faces_) f.reset();
  if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

const Cell& Glyphs::cell(uint32_t codepoint, uint8_t font, bool bold) {
  font = font ? 1 : 0;
  const uint64_t key = uint64_t(codepoint) << 2 | uint64_t(font) << 1 | (bold ? 1 : 0);
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  const FontCell fc = font ? kFontB : kFontA;
  Cell c{fc.width, fc.height, std::vector<uint8_t>(size_t(fc.width) * fc.height, 0)};
  Face* face = faces_[bold ? 1 : 0].get();
  if (face && codepoint != 0 && codepoint != ' ' &&
      FT_Select_Size(face->face, face->strike[font]) == 0 &&
      FT_Load_Char(face->face, codepoint, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) == 0) {
    const FT_GlyphSlot g = face->face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    const int ascender = static_cast<int>(face->face->size->metrics.ascender >> 6);
    const int x0 = g->bitmap_left, y0 = ascender - g->bitmap_top + (font ? 1 : 0);
    for (unsigned y = 0; y < bm.rows; ++y) {
      const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
      for (unsigned x = 0; x < bm.width; ++x) {
        const bool on = bm.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x / 8] >> (7 - x % 8)) & 1
                                                            : row[x] >= 128;
        const int cx = x0 + static_cast<int>(x), cy = y0 + static_cast<int>(y);
        if (on && cx >= 0 && cy >= 0 && cx < c.width && cy < c.height)
          c.dots[size_t(cy) * c.width + cx] = 1;
      }
    }
  }
  return cache_.emplace(key, std::move(c)).first->second;
}

}  // namespace sim::preview

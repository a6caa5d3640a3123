// The printer's character generator: the bytes of a text, through the selected character code
// table and international character set, become the dots of font A (12 x 24 cells) or font B
// (9 x 17), taken from a monospaced bitmap font through FreeType.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace sim::preview {

// One character cell's dots, row after row (1 printed).
struct Cell {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> dots;
};

struct FontCell {
  int width, height;
};
inline constexpr FontCell kFontA{12, 24};
inline constexpr FontCell kFontB{9, 17};

// The Unicode character a byte prints as, for code table `table` (1B 74 n) and international
// character set `international` (1B 52 n). Tables the printer does not have print as table 0.
uint32_t to_unicode(uint8_t byte, uint8_t table, uint8_t international);

// The name of the character encoding of a code table (as iconv knows it), or "" when the
// printer has no such table.
const char* code_table_charset(uint8_t table);

class Glyphs {
 public:
  // font_dir holds terminus-normal.otb and terminus-bold.otb.
  explicit Glyphs(const std::string& font_dir);
  ~Glyphs();
  Glyphs(const Glyphs&) = delete;
  Glyphs& operator=(const Glyphs&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // The cell of a character in font 0 (A) or 1 (B), bold or not. A character the font lacks
  // prints as the font's replacement glyph.
  const Cell& cell(uint32_t codepoint, uint8_t font, bool bold);

 private:
  struct Face;
  std::string error_;
  void* library_ = nullptr;
  std::unique_ptr<Face> faces_[2];  // normal, bold
  std::unordered_map<uint64_t, Cell> cache_;
};

}  // namespace sim::preview

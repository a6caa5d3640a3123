// Text rasteriser: a line of text drawn as dots, for what the printer's own code tables cannot
// print. Shaped (ligatures, combining marks, joining scripts), in the order of the Unicode
// bidirectional algorithm, in the system's fonts with fallback from one font to the next.
// Windows: GDI with Uniscribe shaping. Linux: FreeType, HarfBuzz, FriBiDi and fontconfig.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

struct TextRaster {
  int width = 0;   // dots
  int height = 0;  // dots, as asked
  std::vector<uint8_t> dots;  // width * height, row after row; 1 = ink
  // For each UTF-16 unit of the text, the columns [x0, x1) of the cluster it belongs to; the
  // units of one cluster share them. x0 == x1 for a unit that takes no room.
  std::vector<int> unit_x0, unit_x1;
};

// Draws `text` as one line `height` dots high, the font's ascent and descent fitted into it, in
// visual order from the left. A character no installed font has is drawn as the font's
// missing-glyph box. Returns false, leaving `out` empty, only when the system has no font to
// draw with. Safe to call from several threads.
bool draw_text_line(std::u16string_view text, int height, TextRaster& out);

}  // namespace platform

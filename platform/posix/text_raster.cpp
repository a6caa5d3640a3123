// Text rasteriser, Linux backend: fontconfig chooses a font for each character, FriBiDi orders
// the text, HarfBuzz shapes each run, FreeType draws the glyphs.
#include "platform/text_raster.h"

#include <fontconfig/fontconfig.h>
#include <fribidi.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace platform {

namespace {

// The fonts tried first, in this order, before the rest of what fontconfig sorts for
// sans-serif: one family for each of the scripts a receipt most often needs.
constexpr const char* kPreferredFamilies[] = {
    "Noto Sans",       "Noto Sans Hebrew",     "Noto Sans Arabic", "Noto Sans Thai",
    "Noto Sans Devanagari", "Noto Sans CJK SC", "sans-serif",
};

struct Face {
  std::string file;
  int index = 0;
  FcCharSet* charset = nullptr;  // owned by the font set
  FT_Face ft = nullptr;          // opened on first use
  hb_font_t* hb = nullptr;
  int pixel_size_64 = 0;         // the size ft and hb are set to, 26.6
  bool usable = true;
};

// One glyph's dots at the size in use.
struct GlyphDots {
  int left = 0, top = 0, width = 0, rows = 0;
  std::vector<uint8_t> dots;
};

constexpr size_t kMostGlyphsKept = 16384;

class Rasteriser {
 public:
  Rasteriser() {
    if (FT_Init_FreeType(&library_) != 0) return;
    // A configuration of our own: a library must not change, or tear down, the fontconfig
    // state of the program that loads it.
    config_ = FcInitLoadConfigAndFonts();
    if (!config_) return;
    FcPattern* pattern = FcPatternCreate();
    for (const char* family : kPreferredFamilies)
      FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config_, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    set_ = FcFontSort(config_, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (!set_) return;
    for (int i = 0; i < set_->nfont; ++i) {
      FcChar8* file = nullptr;
      FcCharSet* cs = nullptr;
      FcBool scalable = FcFalse;
      int index = 0;
      if (FcPatternGetString(set_->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
      if (FcPatternGetCharSet(set_->fonts[i], FC_CHARSET, 0, &cs) != FcResultMatch) continue;
      if (FcPatternGetBool(set_->fonts[i], FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable) continue;
      FcPatternGetInteger(set_->fonts[i], FC_INDEX, 0, &index);
      auto f = std::make_unique<Face>();
      f->file = reinterpret_cast<const char*>(file);
      f->index = index;
      f->charset = cs;
      faces_.push_back(std::move(f));
    }
  }
  ~Rasteriser() {
    for (auto& f : faces_) {
      if (f->hb) hb_font_destroy(f->hb);
      if (f->ft) FT_Done_Face(f->ft);
    }
    if (set_) FcFontSetDestroy(set_);
    if (library_) FT_Done_FreeType(library_);
    if (config_) FcConfigDestroy(config_);
  }
  Rasteriser(const Rasteriser&) = delete;
  Rasteriser& operator=(const Rasteriser&) = delete;

  bool draw(std::u16string_view text, int height, TextRaster& out);

 private:
  bool open(Face& f) {
    if (f.ft) return true;
    if (!f.usable) return false;
    if (FT_New_Face(library_, f.file.c_str(), f.index, &f.ft) != 0 || !FT_IS_SCALABLE(f.ft)) {
      if (f.ft) FT_Done_Face(f.ft);
      f.ft = nullptr;
      f.usable = false;
      return false;
    }
    return true;
  }
  // The font of a character: the one of the character before it when that font has it (so that
  // marks stay with their base and a run stays in one font), else the first that has it; the
  // first font (its missing-glyph box) when none has it.
  int face_for(char32_t c, int previous) {
    if (previous >= 0 && has(previous, c)) return previous;
    auto it = font_of_char_.find(c);
    if (it != font_of_char_.end()) return it->second;
    int chosen = -1;
    for (size_t i = 0; i < faces_.size() && chosen < 0; ++i)
      if (has(static_cast<int>(i), c) && open(*faces_[i])) chosen = static_cast<int>(i);
    if (chosen < 0) chosen = first_usable();
    font_of_char_.emplace(c, chosen);
    return chosen;
  }
  bool has(int face, char32_t c) const { return FcCharSetHasChar(faces_[static_cast<size_t>(face)]->charset, c); }
  int first_usable() {
    for (size_t i = 0; i < faces_.size(); ++i)
      if (open(*faces_[i])) return static_cast<int>(i);
    return -1;
  }
  // Sets a face to the em size at which the first font's ascent and descent fill `height`.
  void size_face(Face& f, int size_64) {
    if (f.pixel_size_64 == size_64) return;
    FT_Set_Char_Size(f.ft, 0, size_64, 72, 72);
    if (f.hb) hb_font_destroy(f.hb);
    f.hb = hb_ft_font_create_referenced(f.ft);
    hb_ft_font_set_load_flags(f.hb, FT_LOAD_TARGET_MONO);
    f.pixel_size_64 = size_64;
  }
  const GlyphDots& glyph(int face, unsigned gid) {
    Face& f = *faces_[static_cast<size_t>(face)];
    const uint64_t key = uint64_t(static_cast<unsigned>(face)) << 48 | uint64_t(static_cast<unsigned>(f.pixel_size_64)) << 24 | gid;
    auto it = glyphs_.find(key);
    if (it != glyphs_.end()) return it->second;
    // Receipts use few glyphs; text of every script at once would grow the cache without end.
    if (glyphs_.size() >= kMostGlyphsKept) glyphs_.clear();
    GlyphDots g;
    if (FT_Load_Glyph(f.ft, gid, FT_LOAD_TARGET_MONO) == 0 &&
        FT_Render_Glyph(f.ft->glyph, FT_RENDER_MODE_MONO) == 0) {
      const FT_Bitmap& bm = f.ft->glyph->bitmap;
      g.left = f.ft->glyph->bitmap_left;
      g.top = f.ft->glyph->bitmap_top;
      g.width = static_cast<int>(bm.width);
      g.rows = static_cast<int>(bm.rows);
      g.dots.assign(static_cast<size_t>(g.width) * static_cast<size_t>(g.rows), 0);
      for (int y = 0; y < g.rows; ++y) {
        const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
        for (int x = 0; x < g.width; ++x) {
          const bool on = bm.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x / 8] >> (7 - x % 8)) & 1 : row[x] >= 128;
          g.dots[static_cast<size_t>(y) * static_cast<size_t>(g.width) + static_cast<size_t>(x)] = on;
        }
      }
    }
    return glyphs_.emplace(key, std::move(g)).first->second;
  }

  FT_Library library_ = nullptr;
  FcConfig* config_ = nullptr;
  FcFontSet* set_ = nullptr;
  std::vector<std::unique_ptr<Face>> faces_;
  std::unordered_map<char32_t, int> font_of_char_;
  std::unordered_map<uint64_t, GlyphDots> glyphs_;
};

// A run of characters in one font, one embedding level and one script.
struct Run {
  size_t start, end;  // code points [start, end)
  int face;
  FriBidiLevel level;
  hb_script_t script;
};

bool Rasteriser::draw(std::u16string_view text, int height, TextRaster& out) {
  out = TextRaster{};
  const int primary = first_usable();
  if (primary < 0 || height <= 0) return false;

  // Code points, and the UTF-16 unit each starts at.
  std::vector<FriBidiChar> cps;
  std::vector<size_t> unit_of;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    unit_of.push_back(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    cps.push_back(c);
  }
  const size_t n = cps.size();
  out.height = height;
  out.unit_x0.assign(text.size(), 0);
  out.unit_x1.assign(text.size(), 0);

  // Size: the first font's ascent and descent fill the height; the baseline sits below its ascent.
  Face& first = *faces_[static_cast<size_t>(primary)];
  const double asc = first.ft->ascender, desc = -first.ft->descender;
  const double em = height * first.ft->units_per_EM / (asc + desc);
  const int size_64 = static_cast<int>(std::lround(em * 64));
  const int baseline = static_cast<int>(std::lround(asc * em / first.ft->units_per_EM));

  // Levels of the bidirectional algorithm, the paragraph's direction taken from its text.
  std::vector<FriBidiCharType> types(n);
  std::vector<FriBidiBracketType> brackets(n);
  std::vector<FriBidiLevel> levels(n);
  if (n) {
    fribidi_get_bidi_types(cps.data(), static_cast<FriBidiStrIndex>(n), types.data());
    fribidi_get_bracket_types(cps.data(), static_cast<FriBidiStrIndex>(n), types.data(), brackets.data());
    FriBidiParType base = FRIBIDI_PAR_ON;
    if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), static_cast<FriBidiStrIndex>(n),
                                             &base, levels.data()))
      std::fill(levels.begin(), levels.end(), FriBidiLevel{0});
  }

  // Runs of one font, level and script.
  hb_unicode_funcs_t* ufuncs = hb_unicode_funcs_get_default();
  std::vector<Run> runs;
  int previous_face = -1;
  hb_script_t script = HB_SCRIPT_COMMON;
  for (size_t i = 0; i < n; ++i) {
    const int face = face_for(cps[i], previous_face);
    hb_script_t s = hb_unicode_script(ufuncs, cps[i]);
    if (s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED) s = script;
    if (runs.empty() || runs.back().face != face || runs.back().level != levels[i] ||
        (s != script && script != HB_SCRIPT_COMMON)) {
      runs.push_back(Run{i, i + 1, face, levels[i], s});
    } else {
      runs.back().end = i + 1;
      if (runs.back().script == HB_SCRIPT_COMMON) runs.back().script = s;
    }
    script = s;
    previous_face = face;
  }

  // Visual order of the runs: from the highest level down to the lowest odd one, every
  // sequence of runs at that level or above is reversed.
  std::vector<size_t> order(runs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  int highest = 0, lowest_odd = 1 << 8;
  for (const Run& r : runs) {
    highest = std::max(highest, static_cast<int>(r.level));
    if (r.level & 1) lowest_odd = std::min(lowest_odd, static_cast<int>(r.level));
  }
  for (int level = highest; level >= lowest_odd && level > 0; --level) {
    for (size_t i = 0; i < order.size();) {
      if (runs[order[i]].level < level) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < order.size() && runs[order[j]].level >= level) ++j;
      std::reverse(order.begin() + static_cast<ptrdiff_t>(i), order.begin() + static_cast<ptrdiff_t>(j));
      i = j;
    }
  }

  // Shape and place, run by run in visual order.
  struct Placed {
    int face;
    unsigned gid;
    int x, y;  // pen position in dots (baseline y)
  };
  std::vector<Placed> placed;
  std::vector<int> cp_x0(n, 0), cp_x1(n, 0);
  int64_t pen_64 = 0;
  hb_buffer_t* buf = hb_buffer_create();
  for (size_t oi : order) {
    const Run& r = runs[oi];
    Face& f = *faces_[static_cast<size_t>(r.face)];
    size_face(f, size_64);
    hb_buffer_clear_contents(buf);
    hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t*>(cps.data()), static_cast<int>(n),
                        static_cast<unsigned>(r.start), static_cast<int>(r.end - r.start));
    hb_buffer_set_direction(buf, (r.level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buf, r.script);
    hb_buffer_guess_segment_properties(buf);
    hb_shape(f.hb, buf, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
    // Each code point of the run belongs to the cluster that starts at or before it.
    std::map<unsigned, std::pair<int, int>> cluster_x;
    for (unsigned g = 0; g < count; ++g) {
      const int x0 = static_cast<int>(pen_64 >> 6);
      placed.push_back(Placed{r.face, info[g].codepoint, static_cast<int>((pen_64 + pos[g].x_offset) >> 6),
                              baseline - static_cast<int>(pos[g].y_offset >> 6)});
      pen_64 += pos[g].x_advance;
      const int x1 = static_cast<int>(pen_64 >> 6);
      auto [it, fresh] = cluster_x.emplace(info[g].cluster, std::make_pair(x0, x1));
      if (!fresh) it->second = {std::min(it->second.first, x0), std::max(it->second.second, x1)};
    }
    for (size_t c = r.start; c < r.end; ++c) {
      auto it = cluster_x.upper_bound(static_cast<unsigned>(c));
      if (it == cluster_x.begin()) continue;
      --it;
      cp_x0[c] = it->second.first;
      cp_x1[c] = it->second.second;
    }
  }
  hb_buffer_destroy(buf);

  out.width = static_cast<int>((pen_64 + 63) >> 6);
  out.dots.assign(static_cast<size_t>(out.width) * static_cast<size_t>(height), 0);
  for (const Placed& p : placed) {
    const GlyphDots& g = glyph(p.face, p.gid);
    for (int y = 0; y < g.rows; ++y) {
      const int oy = p.y - g.top + y;
      if (oy < 0 || oy >= height) continue;
      for (int x = 0; x < g.width; ++x) {
        const int ox = p.x + g.left + x;
        if (ox < 0 || ox >= out.width) continue;
        if (g.dots[static_cast<size_t>(y) * static_cast<size_t>(g.width) + static_cast<size_t>(x)])
          out.dots[static_cast<size_t>(oy) * static_cast<size_t>(out.width) + static_cast<size_t>(ox)] = 1;
      }
    }
  }
  for (size_t c = 0; c < n; ++c) {
    const size_t u_end = c + 1 < n ? unit_of[c + 1] : text.size();
    for (size_t u = unit_of[c]; u < u_end; ++u) {
      out.unit_x0[u] = cp_x0[c];
      out.unit_x1[u] = cp_x1[c];
    }
  }
  return true;
}

}  // namespace

bool draw_text_line(std::u16string_view text, int height, TextRaster& out) {
  static std::mutex mu;
  std::lock_guard lock(mu);
  static Rasteriser rasteriser;  // the fonts are found once, at the first line drawn
  return rasteriser.draw(text, height, out);
}

}  // namespace platform

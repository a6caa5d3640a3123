// Print text in the printer's code tables, and the lines that are drawn for what no table holds.
#include "so/render/text_encoding.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace render {

namespace {

constexpr char16_t kEsc = 0x1B;
constexpr char16_t kLf = 0x0A;
constexpr uint8_t kQuestion = 0x3F;

bool high_surrogate(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool low_surrogate(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

// The text ends at its first U+0000, as the 00-terminated text buffer does.
std::u16string_view until_nul16(std::u16string_view s) {
  const size_t n = s.find(char16_t{0});
  return n == std::u16string_view::npos ? s : s.substr(0, n);
}

// The index in kCodeTables of the printer's table n, or -1 when it is none of the nine.
int index_of_table(int n) {
  for (int t = 0; t < kCodeTableCount; ++t)
    if (kCodeTables[t].table == n) return t;
  return -1;
}

// One character's byte in a table (index -1: ASCII), "?" where the table lacks it.
uint8_t byte_in(int index, char16_t c) {
  if (index < 0) return c < 0x80 ? static_cast<uint8_t>(c) : kQuestion;
  const uint8_t b = table_byte(index, c);
  return b ? b : kQuestion;
}

// Whether a line (a range of the text) holds a character that no table has: it is drawn then.
bool needs_drawing(std::u16string_view line) {
  for (char16_t c : line)
    if (c >= kOwnByteLimit && (high_surrogate(c) || low_surrogate(c) || tables_holding(c) == 0)) return true;
  return false;
}

// ---- drawn lines ---------------------------------------------------------------------------

// The attributes one drawn character is printed with.
struct DrawAttr {
  bool font_b = false;
  uint8_t width = 1, height = 1;  // size factors
  bool bold = false;
  uint8_t underline = 0;
  bool reverse = false;
};

DrawAttr attr_of(uint8_t print_mode, uint8_t char_size, bool bold, uint8_t underline, bool reverse) {
  DrawAttr a;
  a.font_b = (print_mode & 0x01) != 0;
  const uint8_t w = static_cast<uint8_t>((char_size >> 4) + 1), h = static_cast<uint8_t>((char_size & 0x0F) + 1);
  a.width = std::min<uint8_t>(8, std::max<uint8_t>(w, (print_mode & 0x20) ? 2 : 1));
  a.height = std::min<uint8_t>(8, std::max<uint8_t>(h, (print_mode & 0x10) ? 2 : 1));
  a.bold = bold || (print_mode & 0x08) != 0;
  a.underline = underline ? underline : ((print_mode & 0x80) ? 1 : 0);
  a.reverse = reverse;
  return a;
}

// The dots of font A and font B characters.
constexpr int kFontAHeight = 24;
constexpr int kFontBHeight = 17;

// Appends 1D 76 30 00 for one row of drawn text, its styles applied, scaled by the row's size
// factors and cut to the print width.
void append_raster_row(const platform::TextRaster& r, const std::vector<DrawAttr>& attrs,
                       size_t first_unit, int line_width, JobBuffer& out) {
  const DrawAttr base = attrs[first_unit];
  const int h = r.height;
  std::vector<uint8_t> d = r.dots;
  // Per column: bold, underline and reverse of the character drawn there.
  std::vector<uint8_t> bold(static_cast<size_t>(r.width), 0), under(static_cast<size_t>(r.width), 0),
      rev(static_cast<size_t>(r.width), 0);
  for (size_t u = 0; u < r.unit_x0.size(); ++u) {
    const DrawAttr& a = attrs[first_unit + u];
    for (int x = std::max(0, r.unit_x0[u]); x < std::min(r.width, r.unit_x1[u]); ++x) {
      bold[static_cast<size_t>(x)] |= a.bold;
      under[static_cast<size_t>(x)] = std::max(under[static_cast<size_t>(x)], a.underline);
      rev[static_cast<size_t>(x)] |= a.reverse;
    }
  }
  // Emphasis as the printer's: every dot printed once more one dot to the right.
  for (int y = 0; y < h; ++y) {
    uint8_t* row = d.data() + static_cast<size_t>(y) * static_cast<size_t>(r.width);
    const uint8_t* src = r.dots.data() + static_cast<size_t>(y) * static_cast<size_t>(r.width);
    for (int x = 1; x < r.width; ++x)
      if (bold[static_cast<size_t>(x)] && src[x - 1]) row[x] = 1;
  }
  for (int x = 0; x < r.width; ++x) {
    const auto ux = static_cast<size_t>(x);
    for (int k = 0; k < under[ux]; ++k) d[static_cast<size_t>(h - 1 - k) * static_cast<size_t>(r.width) + ux] = 1;
    if (rev[ux])
      for (int y = 0; y < h; ++y) d[static_cast<size_t>(y) * static_cast<size_t>(r.width) + ux] ^= 1;
  }

  const int width = std::min(std::max(r.width * base.width, 8), std::max(line_width, 8));
  const int height = h * base.height;
  const int xbytes = (width + 7) / 8;
  out.insert(out.end(), {0x1D, 0x76, 0x30, 0x00, static_cast<uint8_t>(xbytes & 0xFF),
                         static_cast<uint8_t>(xbytes >> 8), static_cast<uint8_t>(height & 0xFF),
                         static_cast<uint8_t>(height >> 8)});
  uint8_t* at = out.extend(static_cast<size_t>(xbytes) * static_cast<size_t>(height));
  std::memset(at, 0, static_cast<size_t>(xbytes) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = d.data() + static_cast<size_t>(y / base.height) * static_cast<size_t>(r.width);
    uint8_t* row = at + static_cast<size_t>(y) * static_cast<size_t>(xbytes);
    // The image is at least 8 dots wide and at most the print width: dots beyond the text's
    // are blank.
    const int drawn = std::min(width, r.width * base.width);
    for (int x = 0; x < drawn; ++x)
      if (src[x / base.width]) row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
  }
}

// Where a drawn text breaks into rows of at most `avail` dots: the starts of the rows after the
// first, in logical order. Breaks after a blank where there is one, else between clusters.
std::vector<size_t> row_breaks(std::u16string_view text, const platform::TextRaster& whole, int avail) {
  std::vector<size_t> breaks;
  if (whole.width <= avail) return breaks;
  int used = 0;
  size_t row_start = 0, last_blank = 0;  // 0: no blank in this row yet
  for (size_t u = 0; u < text.size(); ++u) {
    // A cluster's width counts at its first unit.
    const bool first_of_cluster =
        u == 0 || whole.unit_x0[u] != whole.unit_x0[u - 1] || whole.unit_x1[u] != whole.unit_x1[u - 1];
    const int w = first_of_cluster ? whole.unit_x1[u] - whole.unit_x0[u] : 0;
    if (used + w > avail && u > row_start && first_of_cluster && text[u] != u' ') {
      const size_t at = last_blank > row_start ? last_blank : u;
      breaks.push_back(at);
      row_start = at;
      last_blank = 0;
      used = 0;
      for (size_t k = at; k <= u; ++k) {
        const bool f = k == at || whole.unit_x0[k] != whole.unit_x0[k - 1] || whole.unit_x1[k] != whole.unit_x1[k - 1];
        if (f) used += whole.unit_x1[k] - whole.unit_x0[k];
      }
      continue;
    }
    used += w;
    if (text[u] == u' ') last_blank = u + 1;
  }
  return breaks;
}

// The characters of one line that are drawn, with their attributes, collected until a command
// that prints or the end of the line.
struct DrawnText {
  std::u16string text;
  std::vector<DrawAttr> attrs;
  bool drew = false;  // something of this line was drawn already
};

// Draws and appends the collected characters as rasters, one per printed row; a text no font
// can draw goes out as "?" for each character and a line feed.
void flush_drawn(DrawnText& t, TextDrawer draw, int line_width, JobBuffer& out, bool* too_large) {
  if (t.text.empty()) return;
  t.drew = true;
  const DrawAttr base = t.attrs.front();
  const int font_height = base.font_b ? kFontBHeight : kFontAHeight;
  const int avail = std::max(8, line_width / base.width);
  std::u16string_view text = t.text;
  platform::TextRaster whole;
  if (!draw || !draw(text, font_height, whole)) {
    for (size_t u = 0; u < text.size(); ++u)
      if (!low_surrogate(text[u])) out.push_back(text[u] < 0x80 ? static_cast<uint8_t>(text[u]) : kQuestion);
    out.push_back(0x0A);
  } else {
    std::vector<size_t> starts = row_breaks(text, whole, avail);
    starts.insert(starts.begin(), 0);
    starts.push_back(text.size());
    for (size_t r = 0; r + 1 < starts.size(); ++r) {
      size_t a = starts[r], b = starts[r + 1];
      while (b > a && text[b - 1] == u' ' && r + 2 < starts.size()) --b;  // the blank at a break
      platform::TextRaster row;
      const platform::TextRaster* use = &whole;
      if (starts.size() > 2) {
        if (!draw(text.substr(a, b - a), font_height, row)) continue;
        use = &row;
      }
      const size_t bytes = static_cast<size_t>((std::min(use->width * base.width, line_width) + 7) / 8) *
                           static_cast<size_t>(font_height * base.height);
      if (out.size() + bytes > kMaxEscapeJobBytes) {
        if (too_large) *too_large = true;
        break;
      }
      if (use->width == 0) continue;
      append_raster_row(*use, t.attrs, a, line_width, out);
    }
  }
  t.text.clear();
  t.attrs.clear();
}

// A line's characters as one byte each for the escape forms, which are ASCII: every other
// character stands as 80, so that positions match.
std::string narrow_for_escapes(std::u16string_view line) {
  std::string s(line.size(), '\0');
  for (size_t i = 0; i < line.size(); ++i) s[i] = static_cast<char>(line[i] < 0x80 ? line[i] : 0x80);
  return s;
}

bool printing_form(char last_letter) { return last_letter == 'P' || last_letter == 'F' || last_letter == 'B'; }

// A drawn line of PrintNormal: its escape sequences are translated in place (those that only
// set attributes at once, those that print or feed after what precedes them has printed), its
// other characters drawn with the attributes in effect. The line feed that ends it is the
// raster's own: the next line starts below the image.
void draw_print_normal_line(std::u16string_view line, bool text_ends, EscapeState& state, TextDrawer draw,
                            int line_width, JobBuffer& out) {
  const std::string narrow = narrow_for_escapes(line);
  DrawnText t;
  Bytes esc;
  for (size_t k = 0; k < line.size();) {
    const char16_t c = line[k];
    if (c == kEsc) {
      if (k + 1 >= line.size()) {
        flush_drawn(t, draw, line_width, out, &state.too_large);
        if (text_ends) out.insert(out.end(), {0x1B, 0x00});
        break;
      }
      if (line[k + 1] != u'|') {  // ESC and the character after it, unexamined
        out.insert(out.end(), {0x1B, byte_in(-1, line[k + 1])});
        k += 2;
        continue;
      }
      esc.clear();
      const size_t n = translate_escape_at(narrow, k, state, esc);
      if (n > 2 && printing_form(narrow[k + n - 1])) flush_drawn(t, draw, line_width, out, &state.too_large);
      if (out.size() + esc.size() > kMaxEscapeJobBytes) state.too_large = true;
      else append(out, std::string_view(reinterpret_cast<const char*>(esc.data()), esc.size()));
      k += n;
      continue;
    }
    if (c == kLf) {
      const bool drew = t.drew || !t.text.empty();
      flush_drawn(t, draw, line_width, out, &state.too_large);
      if (!drew) out.push_back(0x0A);
      ++k;
      continue;
    }
    if (c < 0x20 && c != u'\t') {  // CR and the other control characters draw nothing
      ++k;
      continue;
    }
    t.text.push_back(c == u'\t' ? u' ' : c);
    t.attrs.push_back(attr_of(state.print_mode_byte, state.char_size, state.bold, state.underline, state.reverse));
    ++k;
  }
  flush_drawn(t, draw, line_width, out, &state.too_large);
}

// The same for PrintImmediate and PrintTwoNormal: an escape run (ESC up to the first uppercase
// letter, within the line) goes to ValidateData, the other characters are drawn in the print
// mode in effect.
void draw_escape_run_line(std::u16string_view line, size_t run_buffer, const TextContext& ctx, EscapeRunJob& job) {
  const std::string narrow = narrow_for_escapes(line);
  const DrawAttr a = attr_of(ctx.print_mode_byte, 0, false, 0, false);
  DrawnText t;
  Bytes& out = job.bytes;
  for (size_t k = 0; k < line.size();) {
    const char16_t c = line[k];
    if (c == kEsc) {
      size_t end = k + 1;
      while (end < line.size() && !(narrow[end] >= 'A' && narrow[end] <= 'Z')) ++end;
      if (end < line.size()) ++end;
      job.runs.emplace_back(std::string_view(narrow).substr(k, std::min(end - k, run_buffer - 1)));
      k = end;
      continue;
    }
    if (c == kLf) {
      const bool drew = t.drew || !t.text.empty();
      JobBuffer buf;
      flush_drawn(t, ctx.draw, ctx.line_width, buf, nullptr);
      out.insert(out.end(), buf.begin(), buf.end());
      if (!drew) out.push_back(0x0A);
      ++k;
      continue;
    }
    if (c < 0x20 && c != u'\t') {
      ++k;
      continue;
    }
    t.text.push_back(c == u'\t' ? u' ' : c);
    t.attrs.push_back(a);
    ++k;
  }
  JobBuffer buf;
  flush_drawn(t, ctx.draw, ctx.line_width, buf, nullptr);
  out.insert(out.end(), buf.begin(), buf.end());
}

// ---- the Unicode character set ------------------------------------------------------------

// Walks a text in the Unicode character set: the lines every character of which some table
// holds are encoded, with 1B 74 n before a character the printer's table lacks, and handed to
// `text_part` (which translates them or cuts their escape runs); the table commands go to
// `raw`, the other lines to `drawn`.
template <class TextPart, class Raw, class Drawn>
void walk_unicode(std::u16string_view data, TextContext& ctx, TextPart text_part, Raw raw, Drawn drawn) {
  std::string pending;
  pending.reserve(data.size());
  int current = index_of_table(ctx.printer_table);
  bool after_esc = false;
  size_t i = 0;
  while (i < data.size()) {
    size_t end = data.find(kLf, i);
    end = end == std::u16string_view::npos ? data.size() : end + 1;
    const std::u16string_view line = data.substr(i, end - i);
    if (needs_drawing(line)) {
      if (!pending.empty()) text_part(pending);
      pending.clear();
      drawn(line, end == data.size());
      after_esc = false;
      i = end;
      continue;
    }
    for (char16_t c : line) {
      if (after_esc) {  // the byte after an ESC belongs to its command: no table change before it
        after_esc = false;
        pending.push_back(static_cast<char>(byte_in(current, c)));
        continue;
      }
      if (c == kEsc) after_esc = true;
      if (c < kOwnByteLimit) {
        pending.push_back(static_cast<char>(c));
        continue;
      }
      const uint16_t holding = tables_holding(c);
      if (current < 0 || !(holding & (1u << current))) {
        int t = 0;
        while (!(holding & (1u << t))) ++t;
        if (!pending.empty()) text_part(pending);
        pending.clear();
        raw(kCodeTables[t].table);
        current = t;
        ctx.printer_table = kCodeTables[t].table;
      }
      pending.push_back(static_cast<char>(table_byte(current, c)));
    }
    i = end;
  }
  if (!pending.empty()) text_part(pending);
}

// A text that is one plain run (copy_plain_run: every character below U+0100, none 00 or ESC)
// is converted straight into its place in the job, each byte from A0 on (80 for ASCII) through
// the table: the common receipt line, at the cost of one pass. False, with `out` and `state` as
// they were, for any other text, and in the Unicode character set for a text with a character
// the printer's table lacks (it may need another table, or drawing).
bool plain_text_job(std::u16string_view data, const PrintNormalInput& in, const TextContext& ctx, EscapeState& state,
                    JobBuffer& out) {
  const EscapeState before = state;
  const size_t start = out.size();
  out.reserve(start + print_normal_room(data.size()));
  build_print_normal_prologue(in, state, out);
  uint8_t* at = out.extend(data.size());
  bool ok = copy_plain_run(data, at) == data.size();
  if (ok && ctx.encoding.mode == TextMode::Ascii) {
    for (size_t i = 0; i < data.size(); ++i)
      if (at[i] >= 0x80) at[i] = kQuestion;
  } else if (ok) {
    const bool unicode = ctx.encoding.mode == TextMode::Unicode;
    const int index = unicode ? index_of_table(ctx.printer_table) : ctx.encoding.table_index;
    const uint8_t* map = index >= 0 ? latin1_bytes(index) : nullptr;
    for (size_t i = 0; i < data.size() && ok; ++i) {
      const uint8_t c = at[i];
      if (c < kOwnByteLimit) continue;
      const uint8_t b = map ? map[c] : 0;
      if (b) at[i] = b;
      else if (unicode) ok = false;
      else at[i] = kQuestion;
    }
  }
  if (ok) {
    append(out, kTextTrailer);
    return true;
  }
  out.truncate(start);
  state = before;
  return false;
}

// Whether a text prints anything that depends on the printer's table: a character from U+0080
// on, or decoded hexadecimal pairs (any byte). An ASCII text prints alike in every table and
// selects none.
bool needs_table(std::u16string_view data, int32_t binary_conversion) {
  return binary_conversion != 0 || std::any_of(data.begin(), data.end(), [](char16_t c) { return c >= 0x80; });
}

// The characters of a text up to its first U+0000, or `limit` + 1 when there are more.
size_t count_chars(std::u16string_view data, size_t limit) { return std::min(data.size(), limit + 1); }

}  // namespace

TextEncoding text_encoding_for(int32_t character_set) {
  if (character_set == kCharacterSetUnicode) return {TextMode::Unicode, -1};
  if (character_set == kCharacterSetAscii) return {TextMode::Ascii, -1};
  const int t = code_table_index(character_set);
  if (t >= 0) return {TextMode::Table, t};
  return {};
}

void encode_in_table(std::u16string_view data, int table_index, std::string& out) {
  out.clear();
  out.reserve(data.size());
  const char16_t limit = table_index < 0 ? 0x80 : kOwnByteLimit;
  for (size_t i = 0; i < data.size(); ++i) {
    const char16_t c = data[i];
    if (c < limit) {
      out.push_back(static_cast<char>(c));
    } else if (high_surrogate(c) && i + 1 < data.size() && low_surrogate(data[i + 1])) {
      out.push_back('?');
      ++i;
    } else {
      out.push_back(static_cast<char>(byte_in(table_index, c)));
    }
  }
}

bool render_print_normal_encoded(std::u16string_view data, const PrintNormalInput& in,
                                 EscapeState& state, TextContext& ctx, JobBuffer& out) {
  data = until_nul16(data);
  if (count_chars(data, kMaxTextBytes) > kMaxTextBytes) return false;
  const TextMode mode = ctx.encoding.mode;
  PrintNormalInput with = in;
  if (mode == TextMode::Table) {
    const uint8_t n = kCodeTables[ctx.encoding.table_index].table;
    if (ctx.printer_table != n && needs_table(data, in.binary_conversion)) {
      with.select_table = n;
      ctx.printer_table = n;
    }
  }
  if (in.binary_conversion == 0 && plain_text_job(data, with, ctx, state, out)) return true;
  if (mode != TextMode::Unicode || in.binary_conversion != 0) {
    // One table for the whole text (the Unicode set with hexadecimal pairs keeps the printer's
    // table: the digits are ASCII).
    static thread_local std::string text;
    encode_in_table(data, mode == TextMode::Table ? ctx.encoding.table_index : -1, text);
    build_print_normal(text, with, state, out);
    return true;
  }

  out.reserve(print_normal_room(data.size()));
  build_print_normal_prologue(with, state, out);
  walk_unicode(
      data, ctx, [&](const std::string& part) { translate_escapes(part, state, out); },
      [&](uint8_t n) { out.insert(out.end(), {0x1B, 0x74, n}); },
      [&](std::u16string_view line, bool ends) { draw_print_normal_line(line, ends, state, ctx.draw, ctx.line_width, out); });
  append(out, kTextTrailer);
  return true;
}

bool render_escape_run_job_encoded(std::u16string_view data, bool two_normal, int32_t binary_conversion,
                                   TextContext& ctx, EscapeRunJob& job) {
  data = until_nul16(data);
  const size_t max_chars = two_normal ? kMaxTextBytes : kImmediateTextChars;
  if (count_chars(data, max_chars) > max_chars) return false;
  const size_t run_buffer = two_normal ? kTwoNormalRunBuffer : kImmediateRunBuffer;
  const TextMode mode = ctx.encoding.mode;
  Bytes select;
  if (mode == TextMode::Table) {
    const uint8_t n = kCodeTables[ctx.encoding.table_index].table;
    if (ctx.printer_table != n && needs_table(data, binary_conversion)) {
      select = select_table_command(n);
      ctx.printer_table = n;
    }
  }
  if (mode != TextMode::Unicode || binary_conversion != 0) {
    std::string text;
    encode_in_table(data, mode == TextMode::Table ? ctx.encoding.table_index : -1, text);
    if (two_normal) build_print_two_normal(text, binary_conversion, job, select);
    else build_print_immediate(text, binary_conversion, job, select);
    return true;
  }
  append(job.bytes, kSelectPrinter);
  if (!two_normal) append(job.bytes, kRecoverClear);
  walk_unicode(
      data, ctx, [&](const std::string& part) { split_escape_runs(part, run_buffer, job); },
      [&](uint8_t n) { job.bytes.insert(job.bytes.end(), {0x1B, 0x74, n}); },
      [&](std::u16string_view line, bool) { draw_escape_run_line(line, run_buffer, ctx, job); });
  append(job.bytes, kTextTrailer);
  return true;
}

}  // namespace render

namespace render {

int line_width_dots(int32_t rec_line_width, int32_t map_mode) {
  constexpr int kDefault = 512, kMost = 576;  // the 80 mm paper's print width at 203 dots an inch
  if (rec_line_width <= 0) return kDefault;
  int64_t dots = rec_line_width;
  switch (map_mode) {
    case 2: dots = dots * 203 / 1440; break;  // twips
    case 3: dots = dots * 203 / 1000; break;  // 0.001 inch
    case 4: dots = dots * 8 / 100; break;     // 0.01 mm
    default: break;                           // dots
  }
  return static_cast<int>(std::clamp<int64_t>(dots, 8, kMost));
}

}  // namespace render

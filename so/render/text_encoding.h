// Print text in the printer's code tables. The CharacterSet property says how the caller's
// wide text becomes bytes: one of the nine code pages the printer holds as code tables, ASCII,
// or Unicode, for which every character goes out in a table that holds it and a line with a
// character that no table holds is drawn as a raster image. Other character sets keep the
// Latin-1 and ANSI conversion of print_text.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text_raster.h"
#include "so/render/code_tables.h"
#include "so/render/escape_translator.h"
#include "so/render/print_jobs.h"

namespace render {

inline constexpr int32_t kCharacterSetUnicode = 997;  // PTR_CS_UNICODE
inline constexpr int32_t kCharacterSetAscii = 998;    // PTR_CS_ASCII

// What the object announces in CharacterSetList.
inline constexpr char16_t kCharacterSetList[] = u"255,437,850,852,858,860,863,865,866,997,998,999,1252";

enum class TextMode : uint8_t {
  Legacy,   // 999 (ANSI), 255, 11 (Kanji) and values outside the list: print_text.h
  Table,    // one of the nine code pages
  Ascii,    // 998: every character above U+007F becomes "?"
  Unicode,  // 997
};

struct TextEncoding {
  TextMode mode = TextMode::Legacy;
  int table_index = -1;  // Table: its index in kCodeTables
};
TextEncoding text_encoding_for(int32_t character_set);

// The printer's code table when it is not known: a job that is collected in a transaction may
// reach the printer after jobs built later, so it assumes nothing.
inline constexpr int kTableUnknown = -1;

// The text rasteriser (platform::draw_text_line), passed in as the ANSI conversion is, so that
// the builders need no platform layer; without one, a line no table holds prints as "?".
using TextDrawer = bool (*)(std::u16string_view text, int height, platform::TextRaster& out);

// What an encoded text reads and changes besides the text.
struct TextContext {
  TextEncoding encoding;
  // n of the last 1B 74 n the printer got (0 after 1B 40), or kTableUnknown; updated to the
  // table the job leaves the printer on.
  int printer_table = 0;
  // The print width for the drawn lines, in dots.
  int line_width = 512;
  // The print mode in effect for PrintImmediate and PrintTwoNormal, whose escapes do not print:
  // the font and size of their drawn lines.
  uint8_t print_mode_byte = 0;
  TextDrawer draw = nullptr;
};

// The select-code-table command.
inline Bytes select_table_command(uint8_t n) { return {0x1B, 0x74, n}; }

// PrintNormal under a character set other than the legacy ones: the job from the caller's
// wide text (text up to its first U+0000). Returns false when the text has more than
// kMaxTextBytes characters.
bool render_print_normal_encoded(std::u16string_view data, const PrintNormalInput& in,
                                 EscapeState& state, TextContext& ctx, JobBuffer& out);

// PrintImmediate (run_buffer kImmediateRunBuffer, at most kImmediateTextChars characters) and
// PrintTwoNormal (kTwoNormalRunBuffer, kMaxTextBytes) under the same character sets. Returns
// false, having built nothing, when the text has more characters than max_chars.
bool render_escape_run_job_encoded(std::u16string_view data, bool two_normal, int32_t binary_conversion,
                                   TextContext& ctx, EscapeRunJob& job);

// ---- parts, for tests and the benchmark ----------------------------------------------------
// The bytes of a text in one table (Table and Ascii rules; table_index -1 for ASCII): U+0000 to
// U+009F (U+007F for ASCII) as their values, the rest by the table or "?"; a surrogate pair is
// one character.
void encode_in_table(std::u16string_view data, int table_index, std::string& out);

}  // namespace render

namespace render {

// The table a job built now may take the printer to be on: while a transaction collects
// output, nothing is known (see kTableUnknown).
inline int table_for_job(int known, bool collecting) { return collecting ? kTableUnknown : known; }

// RecLineWidth in dots, from the unit of the map mode (dots, twips, 0.001 inch, 0.01 mm; the
// printer prints 203 dots an inch); the printer's 512 when it was never set.
int line_width_dots(int32_t rec_line_width, int32_t map_mode);

}  // namespace render

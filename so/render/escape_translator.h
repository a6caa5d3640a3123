// PrintNormal's escape translator: the OPOS escape sequences (ESC "|", an optional decimal
// number, one to three letters) of a print text turned into printer commands. The forms are one
// table of data (escape_translator.cpp); this is the reference table of the service object.
#pragma once

#include <cstdint>
#include <string_view>

#include "so/render/bitmap.h"
#include "so/render/print_text.h"

namespace render {

// What the translation reads and changes besides the text.
struct EscapeState {
  uint8_t print_mode_byte = 0;       // parameter of the last 1B 21 (bit 0 font B, 4 dh, 5 dw)
  int32_t rec_line_chars = 0;        // RecLineChars, set to 42 by the horizontal scale forms
  uint8_t lines_to_paper_cut = 0;    // low byte of RecLinesToPaperCut, fed before a feed-and-cut
  const BitmapSlotTable* slots = nullptr;  // the stored images; none: every slot is empty
  // Set when a stored image was left out because the job would have grown past
  // kMaxEscapeJobBytes: the job is then not to be printed.
  bool too_large = false;
  // The character attributes the forms set, as far as the drawn lines of the Unicode character
  // set need them: each job starts with them off (the previous job's trailer turned them off).
  uint8_t char_size = 0;   // parameter of the last 1D 21 (high nibble width - 1, low height - 1)
  bool bold = false;       // 1B 47
  uint8_t underline = 0;   // 1B 2D: 0, 1 or 2 dots
  bool reverse = false;    // 1D 42
};

// The most bytes the escapes of one text may make. Only the stored-image escape multiplies
// (up to 81920 bytes for five characters): without a bound, a text of 99,999 characters of it
// would build a job of about 1.6 GB. The same figure as the output queue's cap, beyond which
// a job could not be queued anyway.
inline constexpr size_t kMaxEscapeJobBytes = size_t{32} << 20;

// The largest count one feed command carries; longer feeds are sent as several commands.
inline constexpr unsigned kMaxFeedPerCommand = 255;

// Appends the translation of text (a 00-terminated text without its 00) to out. A byte other
// than 1B is copied; 1B and a byte other than "|" are copied unexamined (a final lone 1B is sent
// as 1B 00); for 1B "|" the forms are tried and a match is replaced by its bytes, while an
// unknown sequence loses its 1B and "|" and the rest prints as text.
void translate_escapes(std::string_view text, EscapeState& state, Bytes& out);
void translate_escapes(std::string_view text, EscapeState& state, JobBuffer& out);

// The one sequence at text[at], which is ESC "|": its translation appended to out. Returns the
// characters it takes, ESC and "|" included; 2 for an unknown sequence, whose characters after
// ESC "|" then print as text.
size_t translate_escape_at(std::string_view text, size_t at, EscapeState& state, Bytes& out);

}  // namespace render

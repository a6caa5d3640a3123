// What the print methods share: turning the caller's wide text into the bytes the printer
// prints, decoding hexadecimal digit pairs (BinaryConversion 1), the fixed prologue and trailer
// of a print job, and the input limits of the working buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "so/command_set.h"

namespace render {

using Bytes = std::vector<uint8_t>;

// ---- input limits ------------------------------------------------------------------------
// PrintNormal and PrintTwoNormal work in 100000-byte buffers that hold a 00-terminated text:
// a converted text of more than this many bytes is refused, never cut.
inline constexpr size_t kMaxTextBytes = 99999;
// PrintImmediate's text buffer holds 256 characters; a longer text is refused.
inline constexpr size_t kImmediateTextChars = 256;
// Escape-run buffers of PrintImmediate and PrintTwoNormal. A run is never printed, only handed
// to ValidateData, so a longer run is cut to what the buffer holds as a string (its last byte
// is the terminator).
inline constexpr size_t kImmediateRunBuffer = 64;
inline constexpr size_t kTwoNormalRunBuffer = 100000;

// ---- command bytes shared by the print jobs ----------------------------------------------
// Select the printer as the active peripheral.
inline constexpr const auto& kSelectPrinter = command_set::kSelectPrinter;
// Real-time request 10 05 with parameter 2: recover from an error and clear the buffers.
inline constexpr uint8_t kRecoverClear[] = {0x10, 0x05, 0x02};
// After every text job: character size 1x1, emphasis, underline and reverse printing off.
// Justification and the print mode are left as the text set them.
inline constexpr uint8_t kTextTrailer[] = {0x1D, 0x21, 0x00, 0x1B, 0x47, 0x00,
                                           0x1B, 0x2D, 0x00, 0x1D, 0x42, 0x00};

template <size_t N>
inline void append(Bytes& out, const uint8_t (&bytes)[N]) {
  out.insert(out.end(), bytes, bytes + N);
}
inline void append(Bytes& out, std::string_view bytes) {
  out.insert(out.end(), reinterpret_cast<const uint8_t*>(bytes.data()),
             reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size());
}

// ---- text conversion ---------------------------------------------------------------------
// The system's ANSI code page conversion (WideCharToMultiByte with the default replacement
// character); the service object passes platform::wide_to_ansi.
using AnsiConverter = std::string (*)(std::u16string_view);

// PrintNormal's conversion: every character from U+0000 to U+00FF becomes the byte of the same
// value and the euro sign U+20AC becomes 80; from the first other character on, the bytes are
// those of the ANSI conversion of the whole text (the euro sign again taken as U+0080), from
// the same byte position on. The ANSI converter is called only when such a character occurs.
void convert_print_text(std::u16string_view data, AnsiConverter ansi, std::string& out);

// The direct conversion alone (PrintImmediate, PrintTwoNormal, barcode data): each character
// below U+0100 becomes its byte value; the text ends at the first character at or above U+0100
// (the euro sign included) or after max_chars characters. Returns the number of characters the
// text holds before that stop, which may exceed max_chars (the caller refuses it then).
size_t convert_direct(std::u16string_view data, size_t max_chars, std::string& out);

// The text as the printer sees it: up to its first 00 byte.
inline std::string_view until_nul(std::string_view s) {
  size_t n = s.find('\0');
  return n == std::string_view::npos ? s : s.substr(0, n);
}

// ---- hexadecimal digit pairs (BinaryConversion 1) ----------------------------------------
// Value of one digit: 0-9, A-F and a-f; any other character counts as 0.
uint8_t hex_digit_value(uint8_t c);
// Decodes the text (length L, a 00-terminated string) in pairs at positions 0-1, 2-3, ...:
// a pair whose first character is 0A yields 0A; any other yields value(c1) * 16 + value(c2).
// Pairs are taken while their start is at most L, the pair ending exactly at L being the last,
// so an odd text ends with (last character, 00). With stop_at_nul the decoded string ends at
// its first 00 byte (which is not appended); without it every decoded byte is appended.
void decode_hex_pairs(std::string_view text, bool stop_at_nul, std::string& out);

}  // namespace render

// The escape table and the scan that applies it.
#include "so/render/escape_translator.h"

#include <algorithm>
#include <cstring>

namespace render {

namespace {

enum class Op : uint8_t {
  RotateCut,    // 1B 56 01 1D 56 42 00
  Cut,          // 1D 56 42 00 (the number is not used)
  FeedCut,      // 1B 64 r 1D 56 42 n
  Font,         // 1B 21 m: font A for 0 and 1, font B for 2
  VerticalScale,    // 1D 21 min(n, 15)
  HorizontalScale,  // 1D 21 min(n, 15) * 16, RecLineChars 42
  FeedLines,    // 1B 64 n
  FeedUnits,    // 1D 50 00 00 1B 4A n
  Justify,      // 1B 61 n
  Normal,       // every attribute back to normal
  Bitmap,       // a stored image
  SizeNormal,   // "1C": 1D 21 00, print mode 00 without 1B 21
  DoubleWide,   // "2C"
  DoubleHigh,   // "3C"
  DoubleBoth,   // "4C"
  Underline,    // 1B 2D min(n, 2)
  Bold,         // 1B 47 01
  Reverse,      // 1D 42 01 1B 21 00
};

// One form: its letters, how many digits it takes, the values it accepts, and the number it
// uses when written without digits.
struct Form {
  std::string_view letters;
  uint8_t min_digits, max_digits;
  uint16_t lo, hi;
  Op op;
  uint16_t plain_value;
};

constexpr uint16_t kAny = 999;

// The forms never overlap, so the order does not matter. A form written with more digits than
// it takes, or with a value outside its range, is not recognised.
constexpr Form kForms[] = {
    {"P", 0, 0, 0, 0, Op::RotateCut, 0},
    {"P", 1, 3, 0, kAny, Op::Cut, 0},
    {"fP", 0, 3, 0, kAny, Op::FeedCut, 0},
    {"sP", 0, 3, 0, kAny, Op::FeedCut, 0},
    {"fT", 1, 1, 0, 2, Op::Font, 0},
    {"vC", 0, 2, 0, kAny, Op::VerticalScale, 0},
    {"hC", 0, 2, 0, kAny, Op::HorizontalScale, 0},
    {"lF", 0, 3, 0, kAny, Op::FeedLines, 0},
    {"uF", 0, 3, 0, kAny, Op::FeedUnits, 0},
    {"cA", 0, 0, 0, 0, Op::Justify, 1},
    {"rA", 0, 0, 0, 0, Op::Justify, 2},
    {"lA", 0, 0, 0, 0, Op::Justify, 0},
    {"N", 0, 0, 0, 0, Op::Normal, 0},
    {"B", 1, 1, 0, 9, Op::Bitmap, 0},
    {"C", 1, 1, 1, 1, Op::SizeNormal, 0},
    {"C", 1, 1, 2, 2, Op::DoubleWide, 0},
    {"C", 1, 1, 3, 3, Op::DoubleHigh, 0},
    {"C", 1, 1, 4, 4, Op::DoubleBoth, 0},
    {"uC", 0, 3, 0, kAny, Op::Underline, 1},
    {"bC", 0, 0, 0, 0, Op::Bold, 0},
    {"rvC", 0, 0, 0, 0, Op::Reverse, 0},
};

template <class Out>
void put(Out& out, std::initializer_list<uint8_t> bytes) { out.insert(out.end(), bytes); }

// A feed of n, split into commands of at most kMaxFeedPerCommand each (at least one command).
template <class Out>
void put_feed(Out& out, uint8_t c1, uint8_t c2, unsigned n) {
  do {
    unsigned step = std::min(n, kMaxFeedPerCommand);
    put(out, {c1, c2, static_cast<uint8_t>(step)});
    n -= step;
  } while (n > 0);
}

template <class Out>
void apply(const Form& f, unsigned n, EscapeState& st, Out& out) {
  switch (f.op) {
    case Op::RotateCut: put(out, {0x1B, 0x56, 0x01, 0x1D, 0x56, 0x42, 0x00}); break;
    case Op::Cut: put(out, {0x1D, 0x56, 0x42, 0x00}); break;
    case Op::FeedCut:
      // The offset past the cutting position is one byte: larger ones are sent as 255.
      put(out, {0x1B, 0x64, st.lines_to_paper_cut, 0x1D, 0x56, 0x42,
                static_cast<uint8_t>(std::min(n, kMaxFeedPerCommand))});
      break;
    case Op::Font:
      if (n == 2) st.print_mode_byte |= 0x01;
      else st.print_mode_byte &= static_cast<uint8_t>(~0x01);
      put(out, {0x1B, 0x21, st.print_mode_byte});
      break;
    case Op::VerticalScale:
      st.char_size = static_cast<uint8_t>(std::min(n, 15u));
      put(out, {0x1D, 0x21, st.char_size});
      break;
    case Op::HorizontalScale:
      st.char_size = static_cast<uint8_t>(std::min(n, 15u) * 16);
      put(out, {0x1D, 0x21, st.char_size});
      st.rec_line_chars = 42;
      break;
    case Op::FeedLines: put_feed(out, 0x1B, 0x64, n); break;
    case Op::FeedUnits:
      put(out, {0x1D, 0x50, 0x00, 0x00});
      put_feed(out, 0x1B, 0x4A, n);
      break;
    case Op::Justify: put(out, {0x1B, 0x61, static_cast<uint8_t>(n)}); break;
    case Op::Normal:
      put(out, {0x1B, 0x61, 0x00, 0x1D, 0x21, 0x00, 0x1B, 0x47, 0x00, 0x1B, 0x2D, 0x00, 0x1D,
                0x42, 0x00, 0x1B, 0x21, 0x00});
      st.print_mode_byte = 0;
      st.char_size = 0;
      st.bold = st.reverse = false;
      st.underline = 0;
      break;
    case Op::Bitmap: {
      static const BitmapSlot kEmptySlot{};
      const BitmapSlot& slot = st.slots ? (*st.slots)[n] : kEmptySlot;
      if (out.size() + stored_bitmap_bytes(slot) > kMaxEscapeJobBytes) {
        st.too_large = true;
        break;
      }
      append_stored_bitmap(slot, out);
      break;
    }
    case Op::SizeNormal:
      put(out, {0x1D, 0x21, 0x00});
      st.print_mode_byte = 0;
      st.char_size = 0;
      break;
    case Op::DoubleWide:
      st.print_mode_byte = static_cast<uint8_t>((st.print_mode_byte & 0xEF) | 0x20);
      put(out, {0x1B, 0x21, st.print_mode_byte});
      break;
    case Op::DoubleHigh:
      st.print_mode_byte = static_cast<uint8_t>((st.print_mode_byte & 0xDF) | 0x10);
      put(out, {0x1B, 0x21, st.print_mode_byte});
      break;
    case Op::DoubleBoth:
      st.print_mode_byte |= 0x30;
      put(out, {0x1B, 0x21, st.print_mode_byte});
      break;
    case Op::Underline:
      st.underline = static_cast<uint8_t>(std::min(n, 2u));
      put(out, {0x1B, 0x2D, st.underline});
      break;
    case Op::Bold:
      st.bold = true;
      put(out, {0x1B, 0x47, 0x01});
      break;
    case Op::Reverse:
      put(out, {0x1D, 0x42, 0x01, 0x1B, 0x21, 0x00});
      st.reverse = true;
      st.print_mode_byte = 0;
      break;
  }
}

// The letters are one to three characters: compared in place rather than by a call.
bool starts_with_letters(std::string_view rest, std::string_view letters) {
  if (rest.size() < letters.size()) return false;
  for (size_t i = 0; i < letters.size(); ++i)
    if (rest[i] != letters[i]) return false;
  return true;
}

// Tries the forms on text[at...] (the characters after ESC "|"). Returns the number of
// characters the matching form takes, 0 when none matches.
template <class Out>
size_t match_form(std::string_view text, size_t at, EscapeState& st, Out& out) {
  size_t digits = 0;
  unsigned value = 0;
  while (at + digits < text.size() && text[at + digits] >= '0' && text[at + digits] <= '9') {
    if (digits < 3) value = value * 10 + static_cast<unsigned>(text[at + digits] - '0');
    ++digits;
  }
  if (digits > 3) return 0;  // no form takes more than three digits
  const std::string_view rest = text.substr(at + digits);
  if (rest.empty()) return 0;
  for (const Form& f : kForms) {
    if (rest[0] != f.letters[0] || digits < f.min_digits || digits > f.max_digits) continue;
    if (digits > 0 && (value < f.lo || value > f.hi)) continue;
    if (!starts_with_letters(rest, f.letters)) continue;
    apply(f, digits > 0 ? value : f.plain_value, st, out);
    return digits + f.letters.size();
  }
  return 0;
}

template <class Out>
void translate(std::string_view text, EscapeState& state, Out& out) {
  const size_t n = text.size();
  out.reserve(out.size() + n);
  const char* p = text.data();
  size_t i = 0;
  while (i < n) {
    // Everything up to the next ESC passes unchanged, in one piece.
    const void* esc = std::memchr(p + i, 0x1B, n - i);
    size_t next = esc ? static_cast<size_t>(static_cast<const char*>(esc) - p) : n;
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(p + i), reinterpret_cast<const uint8_t*>(p + next));
    i = next;
    if (i >= n) break;
    if (i + 1 >= n) {  // a lone ESC at the end: the terminating 00 goes with it
      put(out, {0x1B, 0x00});
      break;
    }
    if (p[i + 1] != '|') {  // ESC and the byte after it, unexamined
      put(out, {0x1B, static_cast<uint8_t>(p[i + 1])});
      i += 2;
      continue;
    }
    i += 2;
    i += match_form(text, i, state, out);  // unknown: the rest prints as text
  }
}

}  // namespace

void translate_escapes(std::string_view text, EscapeState& state, Bytes& out) { translate(text, state, out); }
void translate_escapes(std::string_view text, EscapeState& state, JobBuffer& out) { translate(text, state, out); }

size_t translate_escape_at(std::string_view text, size_t at, EscapeState& state, Bytes& out) {
  return 2 + match_form(text, at + 2, state, out);
}

}  // namespace render

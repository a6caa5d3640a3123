// Text conversion and hexadecimal decoding shared by the print methods.
#include "so/render/print_text.h"

namespace render {

namespace {
constexpr char16_t kEuroSign = 0x20AC;
}

void convert_print_text(std::u16string_view data, AnsiConverter ansi, std::string& out) {
  out.clear();
  out.resize(data.size());
  size_t k = 0;  // characters converted directly
  for (; k < data.size(); ++k) {
    char16_t c = data[k];
    if (c < 0x100) out[k] = static_cast<char>(c);
    else if (c == kEuroSign) out[k] = static_cast<char>(0x80);
    else break;
  }
  if (k == data.size()) return;

  // From the first character beyond Latin-1 on, the bytes are those of the ANSI conversion of
  // the whole text, taken from the same byte position.
  std::u16string mapped(data);
  for (char16_t& c : mapped)
    if (c == kEuroSign) c = 0x80;
  std::string whole = ansi(mapped);
  out.resize(k);
  if (whole.size() > k) out.append(whole, k, std::string::npos);
}

size_t convert_direct(std::u16string_view data, size_t max_chars, std::string& out) {
  out.clear();
  size_t n = 0;
  while (n < data.size() && data[n] < 0x100) ++n;
  size_t take = n < max_chars ? n : max_chars;
  out.resize(take);
  for (size_t i = 0; i < take; ++i) out[i] = static_cast<char>(data[i]);
  return n;
}

uint8_t hex_digit_value(uint8_t c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return 0;
}

void decode_hex_pairs(std::string_view text, bool stop_at_nul, std::string& out) {
  const size_t len = text.size();
  out.reserve(out.size() + len / 2 + 1);
  auto at = [&](size_t i) -> uint8_t { return i < len ? static_cast<uint8_t>(text[i]) : 0; };
  for (size_t i = 0; i <= len; i += 2) {
    uint8_t c1 = at(i);
    uint8_t b = c1 == 0x0A ? uint8_t{0x0A}
                           : static_cast<uint8_t>(hex_digit_value(c1) * 16 + hex_digit_value(at(i + 1)));
    if (stop_at_nul && b == 0) break;
    out.push_back(static_cast<char>(b));
    if (i + 2 == len) break;
  }
}

}  // namespace render

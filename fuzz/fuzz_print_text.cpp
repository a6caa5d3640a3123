// Fuzz target: PrintNormal's conversion and escape translation in both BinaryConversion modes,
// and the escape-run rule of PrintImmediate and PrintTwoNormal, on arbitrary wide text.
// Input: one byte of settings, then the text as little-endian UTF-16 code units.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/text.h"
#include "so/render/print_jobs.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool ends_with(const render::Bytes& b, const uint8_t* tail, size_t n) {
  return b.size() >= n && std::memcmp(b.data() + b.size() - n, tail, n) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t settings = data[0];
  std::u16string wide((size - 1) / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i)
    wide[i] = static_cast<char16_t>(data[1 + 2 * i] | data[2 + 2 * i] << 8);

  std::string text;
  render::convert_print_text(wide, &platform::wide_to_ansi, text);
  if (text.size() > render::kMaxTextBytes) return 0;

  const int32_t conversion = settings & 1;
  render::EscapeState state;
  state.print_mode_byte = static_cast<uint8_t>(settings & 0x31);
  state.lines_to_paper_cut = settings;
  render::PrintNormalInput in;
  in.map_mode = 1 + ((settings >> 1) & 3);
  in.binary_conversion = conversion;
  render::Bytes out;
  render::build_print_normal(text, in, state, out);
  check(out.size() >= 6 && std::memcmp(out.data(), "\x1B\x3D\x01\x10\x05\x02", 6) == 0);
  check(ends_with(out, render::kTextTrailer, sizeof render::kTextTrailer));
  check((state.print_mode_byte & ~0x31) == 0);
  if (conversion == 0 && render::until_nul(text).find('\x1B') == std::string_view::npos) {
    // Without an escape the text passes byte for byte.
    const std::string_view t = render::until_nul(text);
    const size_t prologue = in.map_mode <= 2 ? 13 : 6;
    check(out.size() == prologue + t.size() + sizeof render::kTextTrailer);
    check(std::memcmp(out.data() + prologue, t.data(), t.size()) == 0);
  }

  std::string direct;
  render::convert_direct(wide, render::kMaxTextBytes, direct);
  render::EscapeRunJob immediate, two;
  render::build_print_immediate(direct.substr(0, render::kImmediateTextChars), conversion, immediate);
  render::build_print_two_normal(direct, conversion, two);
  for (const std::string& run : immediate.runs) check(run.size() < render::kImmediateRunBuffer && run[0] == '\x1B');
  // Every ESC of the text starts a run that is cut out: none is left between prologue and
  // trailer (PrintTwoNormal's decoded pairs excepted, which are sent as they are).
  const auto esc_in_body = [](const render::Bytes& b, size_t prologue) {
    const auto end = b.end() - sizeof render::kTextTrailer;
    return std::find(b.begin() + static_cast<std::ptrdiff_t>(prologue), end, 0x1B) != end;
  };
  check(!esc_in_body(immediate.bytes, 6));
  check(conversion == 1 || !esc_in_body(two.bytes, 3));
  return 0;
}

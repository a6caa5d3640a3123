// Fuzz target: the print text of the character sets that use the printer's code tables (the nine
// code pages, ASCII, Unicode with its table changes and drawn lines) through PrintNormal,
// PrintImmediate and PrintTwoNormal, on arbitrary wide text.
// Input: two bytes of settings, then the text as little-endian UTF-16 code units.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/text_raster.h"
#include "so/render/text_encoding.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool ends_with(const uint8_t* b, size_t size, const uint8_t* tail, size_t n) {
  return size >= n && std::memcmp(b + size - n, tail, n) == 0;
}

constexpr int32_t kSets[] = {437, 850, 852, 858, 860, 863, 865, 866, 1252, 997, 998};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 2 + 2 * 2048) return 0;  // drawn lines are slow to fuzz at length
  const uint8_t settings = data[0], table = data[1];
  std::u16string wide((size - 2) / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i)
    wide[i] = static_cast<char16_t>(data[2 + 2 * i] | data[3 + 2 * i] << 8);

  const int32_t cs = kSets[settings % std::size(kSets)];
  const int32_t conversion = (settings >> 4) & 1;
  render::TextContext ctx;
  ctx.encoding = render::text_encoding_for(cs);
  ctx.printer_table = table == 0xFF ? render::kTableUnknown : table;
  ctx.line_width = 8 + (settings >> 5) * 80;
  ctx.print_mode_byte = static_cast<uint8_t>(table & 0x31);
  ctx.draw = &platform::draw_text_line;
  render::EscapeState state;
  state.print_mode_byte = static_cast<uint8_t>(table & 0x31);
  render::PrintNormalInput in;
  in.map_mode = 4;
  in.binary_conversion = conversion;
  render::JobBuffer out;
  check(render::render_print_normal_encoded(wide, in, state, ctx, out));
  check(out.size() >= 6 && std::memcmp(out.data(), "\x1B\x3D\x01\x10\x05\x02", 6) == 0);
  check(ends_with(out.data(), out.size(), render::kTextTrailer, sizeof render::kTextTrailer));
  // The printer is left on a table the job knows.
  if (cs == 997) {
    bool known = ctx.printer_table == (table == 0xFF ? render::kTableUnknown : table);
    for (const auto& t : render::kCodeTables) known = known || ctx.printer_table == t.table;
    check(known);
  }
  // A one-table character set leaves it on its table, or where it was for an ASCII text.
  if (ctx.encoding.mode == render::TextMode::Table)
    check(ctx.printer_table == render::kCodeTables[ctx.encoding.table_index].table ||
          ctx.printer_table == (table == 0xFF ? render::kTableUnknown : table));

  render::TextContext ctx2 = ctx;
  render::EscapeRunJob immediate, two;
  if (render::render_escape_run_job_encoded(wide, false, conversion, ctx2, immediate))
    for (const std::string& run : immediate.runs) check(run.size() < render::kImmediateRunBuffer && run[0] == '\x1B');
  ctx2 = ctx;
  check(render::render_escape_run_job_encoded(wide, true, conversion, ctx2, two));
  check(two.bytes.size() >= 3 + sizeof render::kTextTrailer);
  return 0;
}

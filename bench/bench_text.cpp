// What the character sets cost on the caller's thread: PrintNormal of a 42-character Latin
// receipt line in the Unicode character set (997) beside the same line in Windows Latin 1
// (1252), both beside the legacy conversion and a plain copy of the bytes; and one line that no
// code table holds, drawn as a raster image. Every job is checked.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "platform/text_raster.h"
#include "so/render/text_encoding.h"

namespace {

// 42 characters with accented letters, the last a line feed.
const std::u16string kLatinLine = u"Cr\u00E8me br\u00FBl\u00E9e        2 x 6.50  13.00 \u00C4pfel\n";
// The same with a euro sign, which table 0 lacks: the Unicode character set selects 858 for it.
const std::u16string kEuroLine = u"Cr\u00E8me br\u00FBl\u00E9e      2 x 6.50  13.00 \u20AC \u00C4pfel\n";
// A full line of Hebrew (42 characters with the line feed): drawn.
const std::u16string kHebrewLine =
    u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD \u05E1\u05D4\u05F4\u05DB 12.50 \u05EA\u05D5\u05D3\u05D4 "
    u"\u05E8\u05D1\u05D4 \u05DC\u05DB\u05DD \u05D5\u05E9\u05D5\u05D1 \u05D8\u05D5\u05D1\n";

constexpr size_t kJobOverhead = 6 + 12;  // prologue and trailer (map mode 4: no font prologue)

bool has_raster(const render::JobBuffer& out) {
  const uint8_t cmd[] = {0x1D, 0x76, 0x30};
  return std::search(out.begin(), out.end(), std::begin(cmd), std::end(cmd)) != out.end();
}

void BM_Encoded(benchmark::State& st, int32_t character_set, const std::u16string& data, bool drawn) {
  render::PrintNormalInput in;
  in.map_mode = 4;
  for (auto _ : st) {
    render::JobBuffer out;
    render::EscapeState state;
    render::TextContext ctx;
    ctx.encoding = render::text_encoding_for(character_set);
    ctx.printer_table = character_set == 1252 ? 16 : 0;
    ctx.draw = &platform::draw_text_line;
    const bool ok = render::render_print_normal_encoded(data, in, state, ctx, out);
    const size_t switches = &data == &kEuroLine && character_set == 997 ? 3 : 0;
    if (!ok || (drawn ? !has_raster(out) : out.size() != data.size() + kJobOverhead + switches)) {
      st.SkipWithError("wrong job");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()));
}

// The conversion every other character set keeps, for the same line.
void BM_Legacy(benchmark::State& st, const std::u16string& data) {
  for (auto _ : st) {
    render::JobBuffer out;
    render::EscapeState state;
    const bool ok = render::render_print_normal(data, [](std::u16string_view) { return std::string(); },
                                                {4, 0}, state, out);
    if (!ok || out.size() != data.size() + kJobOverhead) {
      st.SkipWithError("wrong job");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()));
}

// The least any print call does: its bytes copied into a fresh sequence.
void BM_PlainCopy(benchmark::State& st, const std::u16string& data) {
  const std::string bytes(data.size(), 'a');
  for (auto _ : st) {
    render::Bytes out(bytes.begin(), bytes.end());
    if (out.size() != data.size()) {
      st.SkipWithError("wrong copy");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()));
}

// The rasteriser alone, for the Hebrew line without its line feed.
void BM_DrawTextLine(benchmark::State& st) {
  const std::u16string text = kHebrewLine.substr(0, kHebrewLine.size() - 1);
  for (auto _ : st) {
    platform::TextRaster r;
    if (!platform::draw_text_line(text, 24, r) || r.width <= 0) {
      st.SkipWithError("nothing drawn");
      break;
    }
    benchmark::DoNotOptimize(r.dots.data());
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()));
}

BENCHMARK_CAPTURE(BM_Encoded, latin_line_997, 997, kLatinLine, false);
BENCHMARK_CAPTURE(BM_Encoded, latin_line_1252, 1252, kLatinLine, false);
BENCHMARK_CAPTURE(BM_Encoded, latin_line_437, 437, kLatinLine, false);
BENCHMARK_CAPTURE(BM_Legacy, latin_line_999, kLatinLine);
BENCHMARK_CAPTURE(BM_Encoded, euro_line_997, 997, kEuroLine, false);
BENCHMARK_CAPTURE(BM_Encoded, euro_line_1252, 1252, kEuroLine, false);
BENCHMARK_CAPTURE(BM_PlainCopy, latin_line, kLatinLine);
BENCHMARK_CAPTURE(BM_Encoded, raster_line_997, 997, kHebrewLine, true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawTextLine)->Unit(benchmark::kMicrosecond);

}  // namespace

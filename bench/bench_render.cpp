// What rendering costs on the caller's thread: PrintNormal's conversion and translation of a
// 40-character receipt line and of a 99,999-byte text, each beside a plain copy of the same
// bytes (the least any print call does), and SetBitmap's conversion of a 576-dot-wide image.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/text.h"
#include "so/render/bitmap.h"
#include "so/render/print_jobs.h"

namespace {

// One receipt line: 40 characters, the last a line feed.
const std::u16string kLine = u"Espresso doppio        2 x 2.40    4.80\n";

// Receipt lines with the usual escapes (centre, bold, double size, normal), up to 99,999
// characters.
std::u16string long_text() {
  const std::u16string block = u"\x1B|cA\x1B|bC\x1B|4CGRAND CAFE\x1B|N\n" + kLine + kLine +
                               u"\x1B|rATotal \x1B|2C9.60\x1B|N\n";
  std::u16string t;
  while (t.size() + block.size() <= 99999) t += block;
  t.append(99999 - t.size(), u'-');
  return t;
}

void render_print_normal(const std::u16string& data, render::Bytes& out) {
  std::string text;
  render::convert_print_text(data, &platform::wide_to_ansi, text);
  render::EscapeState state;
  out.clear();
  render::build_print_normal(text, {1, 0}, state, out);
}

void BM_PrintNormal(benchmark::State& st, const std::u16string& data) {
  for (auto _ : st) {
    render::Bytes out;
    render_print_normal(data, out);
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * data.size()));
}

// The same number of bytes copied into a fresh sequence, as send_to_queue copies a job.
void BM_PlainCopy(benchmark::State& st, const std::u16string& data) {
  std::string bytes(data.begin(), data.end());
  for (auto _ : st) {
    render::Bytes out(bytes.begin(), bytes.end());
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * data.size()));
}

// A 576 x 240 monochrome BMP, rows padded to 4 bytes, a diagonal pattern.
std::vector<uint8_t> wide_bmp() {
  const uint32_t w = 576, h = 240, stride = 72;
  std::vector<uint8_t> f(62 + stride * h, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  put32(10, 62);
  put32(18, w);
  put32(22, h);
  f[28] = 1;
  put32(34, stride * h);
  f[54] = f[55] = f[56] = 0xFF;
  for (uint32_t r = 0; r < h; ++r)
    for (uint32_t i = 0; i < stride; ++i) f[62 + r * stride + i] = static_cast<uint8_t>(0x81 << (r % 8));
  return f;
}

void BM_SetBitmapConversion(benchmark::State& st) {
  const std::vector<uint8_t> file = wide_bmp();
  for (auto _ : st) {
    render::DownloadImage image;
    if (render::read_download_image(file, image) != render::BmpStatus::Ok) st.SkipWithError("refused");
    benchmark::DoNotOptimize(image.columns.data());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * (file.size() - 62)));
}

const std::u16string kLong = long_text();

}  // namespace

BENCHMARK_CAPTURE(BM_PrintNormal, line_40, kLine);
BENCHMARK_CAPTURE(BM_PlainCopy, line_40, kLine);
BENCHMARK_CAPTURE(BM_PrintNormal, text_99999, kLong);
BENCHMARK_CAPTURE(BM_PlainCopy, text_99999, kLong);
BENCHMARK(BM_SetBitmapConversion);

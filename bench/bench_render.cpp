// What rendering costs on the caller's thread: PrintNormal's conversion and translation of a
// 40-character receipt line, of a 99,999-byte text with escapes and of one without, each beside
// a plain copy of the same bytes (the least any print call does), the conversion of a plain run
// beside a memcpy, and SetBitmap's conversion of a 576-dot-wide image.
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

// PrintNormal's rendering from the wide text to the job's buffer, as the method does it.
void BM_PrintNormal(benchmark::State& st, const std::u16string& data) {
  for (auto _ : st) {
    render::JobBuffer out;
    render::EscapeState state;
    render::render_print_normal(data, &platform::wide_to_ansi, {1, 0}, state, out);
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * data.size()));
}

// The conversion alone, into a buffer that is already there.
void BM_ConvertPlainRun(benchmark::State& st, const std::u16string& data) {
  std::vector<uint8_t> to(data.size());
  for (auto _ : st) {
    benchmark::DoNotOptimize(render::copy_plain_run(data, to.data()));
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * data.size()));
}

// A memcpy of the same number of bytes between two buffers that are already there.
void BM_Memcpy(benchmark::State& st, const std::u16string& data) {
  std::vector<uint8_t> from(data.size(), 0x41), to(data.size());
  for (auto _ : st) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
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

// Receipt lines without an escape, 99,999 characters.
const std::u16string kPlain = [] {
  std::u16string t;
  while (t.size() + kLine.size() <= 99999) t += kLine;
  t.append(99999 - t.size(), u'-');
  return t;
}();

}  // namespace

BENCHMARK_CAPTURE(BM_PrintNormal, line_40, kLine);
BENCHMARK_CAPTURE(BM_PlainCopy, line_40, kLine);
BENCHMARK_CAPTURE(BM_PrintNormal, text_99999, kLong);
BENCHMARK_CAPTURE(BM_PlainCopy, text_99999, kLong);
BENCHMARK_CAPTURE(BM_PrintNormal, plain_99999, kPlain);
BENCHMARK_CAPTURE(BM_ConvertPlainRun, plain_99999, kPlain);
BENCHMARK_CAPTURE(BM_Memcpy, plain_99999, kPlain);
BENCHMARK(BM_SetBitmapConversion);

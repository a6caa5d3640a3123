// What pictures and two-dimensional symbols cost on the caller's thread:
// - SetBitmap's work on a 576 x 800 colour PNG (decode, luminance on white, dither, the column
//   layout of the download command), at its size and scaled down from 720 x 1000, beside the
//   PNG decode alone (the least any reader of the file does);
// - PrintBitmap's raster rows of the same picture;
// - PrintBarCode's QR Code of a 120-character URL (the text to UTF-8, the size bound, the symbol
//   command), beside a plain copy of the same bytes into a job.
// Every call's result is checked.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "platform/text.h"
#include "so/render/barcode_2d.h"
#include "so/render/bitmap.h"

namespace {

void append_to(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* d = static_cast<const uint8_t*>(data);
  out->insert(out->end(), d, d + size);
}

// A photo-like colour picture (gradients and a bright disc, some noise so that it compresses as
// a photo does), as an RGB PNG.
std::vector<uint8_t> photo_png(int w, int h) {
  std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
  uint32_t noise = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double fx = double(x) / w, fy = double(y) / h;
      const double disc = std::exp(-((fx - 0.6) * (fx - 0.6) + (fy - 0.4) * (fy - 0.4)) * 8);
      noise = noise * 1664525u + 1013904223u;
      const int n = int(noise >> 28) - 8;
      uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
      auto c = [](double v) { return static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, v)))); };
      p[0] = c(40 + 180 * fx + 60 * disc + n);
      p[1] = c(30 + 150 * fy + 80 * disc + n);
      p[2] = c(90 + 100 * (1 - fx) * fy + 50 * disc + n);
    }
  std::vector<uint8_t> out;
  stbi_write_png_to_func(append_to, &out, w, h, 3, rgb.data(), w * 3);
  return out;
}

const std::vector<uint8_t> kPhoto = photo_png(576, 800);
const std::vector<uint8_t> kLargePhoto = photo_png(720, 1000);

void BM_SetBitmapPng(benchmark::State& st, const std::vector<uint8_t>& file, int32_t width) {
  for (auto _ : st) {
    render::DownloadImage image;
    if (render::read_download_picture(file, {width, render::Dither::FloydSteinberg}, image) != render::BmpStatus::Ok ||
        image.width != 576 || image.height != 800) {
      st.SkipWithError("not converted");
      break;
    }
    benchmark::DoNotOptimize(image.columns.data());
  }
}

void BM_PrintBitmapPng(benchmark::State& st) {
  for (auto _ : st) {
    render::Bytes out;
    if (render::append_raster_picture(kPhoto, {render::kBitmapAsIs, render::Dither::FloydSteinberg}, out) !=
            render::BmpStatus::Ok ||
        out.size() != 8 + 72 * 800) {
      st.SkipWithError("not converted");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
}

// The decode alone, to grey and alpha as the reader asks for it.
void BM_DecodePngOnly(benchmark::State& st) {
  for (auto _ : st) {
    int w = 0, h = 0, n = 0;
    unsigned char* p = stbi_load_from_memory(kPhoto.data(), int(kPhoto.size()), &w, &h, &n, 2);
    if (!p || w != 576 || h != 800) {
      st.SkipWithError("not decoded");
      break;
    }
    benchmark::DoNotOptimize(p);
    stbi_image_free(p);
  }
}

std::u16string url120() {
  std::u16string u = u"https://pay.example.com/r?store=0042&till=07&receipt=2027-01-03-000123&total=48.90&cur=EUR&sig=";
  while (u.size() < 120) u += static_cast<char16_t>(u'a' + u.size() % 26);
  return u;
}
const std::u16string kUrl = url120();

// As PrintBarCode does it for Symbology 204: the text to UTF-8, then the job.
void BM_PrintBarCodeQr(benchmark::State& st) {
  render::BarcodeInput in{render::kSymbologyQrCode, 400, 400, -2, -11, 1};
  for (auto _ : st) {
    const std::string data = platform::utf16_to_utf8(kUrl);
    render::Bytes out;
    if (render::build_symbol_2d(data, in, out) != render::BarcodeResult::Ok || out.size() != 6 + 9 + 8 + 8 + 128 + 8) {
      st.SkipWithError("not built");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
}

// A plain copy of the same text into a job of the same size.
void BM_PlainCopyQr(benchmark::State& st) {
  for (auto _ : st) {
    render::Bytes out;
    out.reserve(6 + 9 + 8 + 8 + 128 + 8);
    for (char16_t c : kUrl) out.push_back(static_cast<uint8_t>(c));
    if (out.size() != 120) {
      st.SkipWithError("not copied");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
}

}  // namespace

BENCHMARK_CAPTURE(BM_SetBitmapPng, png_576x800, kPhoto, render::kBitmapAsIs)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SetBitmapPng, png_720x1000_to_576, kLargePhoto, 576)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintBitmapPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePngOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintBarCodeQr)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainCopyQr)->Unit(benchmark::kMicrosecond);

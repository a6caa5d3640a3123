// The receipt preview: the test utility's sample receipt drawn (the budget is 50 ms a receipt),
// with the font's glyphs already cached, with a fresh renderer (font loaded each time), and
// from the bytes (parsed, then drawn) as the virtual printer does while it serves the line.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "sim/preview/picture.h"
#include "sim/preview/receipt_renderer.h"
#include "sim/virtual_printer.h"
#include "tests/preview/sample_job.h"

namespace {

struct Sample {
  sim::Printer printer;
  std::vector<sim::PrintedItem> items;
  Sample() {
    printer.feed(preview_test::sample_receipt_job());
    items = sim::printed_items(printer.state());
  }
};

void draw(sim::preview::ReceiptRenderer& r, const std::vector<sim::PrintedItem>& items,
          benchmark::State& state) {
  int pictures = 0;
  r.set_receipt_handler([&](sim::preview::Picture&& p) {
    benchmark::DoNotOptimize(p.dots.data());
    ++pictures;
  });
  for (const auto& item : items) r.add(item);
  r.finish();
  if (pictures != 1) state.SkipWithError("the sample receipt is not one picture");
}

void BM_SampleReceipt_Warm(benchmark::State& state) {
  Sample s;
  sim::preview::ReceiptRenderer r;
  if (!r.ok()) return state.SkipWithError(r.error().c_str());
  for (auto _ : state) draw(r, s.items, state);
}
BENCHMARK(BM_SampleReceipt_Warm)->Unit(benchmark::kMillisecond);

void BM_SampleReceipt_FreshRenderer(benchmark::State& state) {
  Sample s;
  for (auto _ : state) {
    sim::preview::ReceiptRenderer r;
    if (!r.ok()) return state.SkipWithError(r.error().c_str());
    draw(r, s.items, state);
  }
}
BENCHMARK(BM_SampleReceipt_FreshRenderer)->Unit(benchmark::kMillisecond);

void BM_SampleReceipt_FromBytes(benchmark::State& state) {
  const sim::Bytes job = preview_test::sample_receipt_job();
  sim::preview::ReceiptRenderer r;
  if (!r.ok()) return state.SkipWithError(r.error().c_str());
  int pictures = 0;
  r.set_receipt_handler([&](sim::preview::Picture&& p) {
    benchmark::DoNotOptimize(p.dots.data());
    ++pictures;
  });
  for (auto _ : state) {
    sim::Printer p;
    p.set_history(0);
    p.set_item_handler([&](const sim::PrintedItem& item) { r.add(item); });
    p.feed(job);
  }
  state.counters["pictures"] = pictures;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * job.size()));
}
BENCHMARK(BM_SampleReceipt_FromBytes)->Unit(benchmark::kMillisecond);

// What --png adds: the sample receipt's picture written as a PNG file, and drawing and writing
// together (what the virtual printer spends on a receipt with --png).
std::string scratch_png() {
  static std::string dir;
  if (dir.empty()) {
    char tmpl[] = "/tmp/qorva-bench-png-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir = tmpl;
  }
  return dir + "/receipt.png";
}

void BM_SampleReceipt_WritePng(benchmark::State& state) {
  Sample s;
  sim::preview::ReceiptRenderer r;
  if (!r.ok()) return state.SkipWithError(r.error().c_str());
  sim::preview::Picture picture;
  r.set_receipt_handler([&](sim::preview::Picture&& p) { picture = std::move(p); });
  for (const auto& item : s.items) r.add(item);
  r.finish();
  const std::string path = scratch_png();
  for (auto _ : state) {
    std::string error;
    if (!sim::preview::write_png(picture, path, &error)) return state.SkipWithError(error.c_str());
  }
  ::unlink(path.c_str());
}
BENCHMARK(BM_SampleReceipt_WritePng)->Unit(benchmark::kMillisecond);

void BM_SampleReceipt_DrawAndWritePng(benchmark::State& state) {
  Sample s;
  sim::preview::ReceiptRenderer r;
  if (!r.ok()) return state.SkipWithError(r.error().c_str());
  const std::string path = scratch_png();
  std::string error;
  r.set_receipt_handler([&](sim::preview::Picture&& p) {
    if (!sim::preview::write_png(p, path, &error) && error.empty()) error = "not written";
  });
  for (auto _ : state) {
    for (const auto& item : s.items) r.add(item);
    r.finish();
    if (!error.empty()) return state.SkipWithError(error.c_str());
  }
  ::unlink(path.c_str());
}
BENCHMARK(BM_SampleReceipt_DrawAndWritePng)->Unit(benchmark::kMillisecond);

}  // namespace

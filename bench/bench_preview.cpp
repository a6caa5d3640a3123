// The receipt preview: the test utility's sample receipt drawn (the budget is 50 ms a receipt),
// with the font's glyphs already cached, with a fresh renderer (font loaded each time), and
// from the bytes (parsed, then drawn) as the virtual printer does while it serves the line.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "sim/preview/picture.h"
#include "sim/preview/receipt_renderer.h"
#include "sim/virtual_printer.h"
#include "tests/sim/preview/sample_job.h"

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
// together as the virtual printer does it with --png (PngReceiptWriter: receipt-0001.png,
// receipt-0002.png, ... in a directory). Each picture goes to a file of its own, as there: a
// file written over again in place would measure the file system's care for a replaced file
// (ext4 writes it out at once), which the printer never asks of it.
class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/qorva-bench-png-XXXXXX";
    if (mkdtemp(tmpl)) path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void BM_SampleReceipt_WritePng(benchmark::State& state) {
  Sample s;
  sim::preview::ReceiptRenderer r;
  if (!r.ok()) return state.SkipWithError(r.error().c_str());
  sim::preview::Picture picture;
  r.set_receipt_handler([&](sim::preview::Picture&& p) { picture = std::move(p); });
  for (const auto& item : s.items) r.add(item);
  r.finish();
  ScratchDir dir;
  if (!dir.ok()) return state.SkipWithError("no scratch directory");
  int n = 0;
  for (auto _ : state) {
    std::string error;
    const std::string path = dir.path() + "/receipt-" + std::to_string(++n) + ".png";
    if (!sim::preview::write_png(picture, path, &error)) return state.SkipWithError(error.c_str());
  }
}
BENCHMARK(BM_SampleReceipt_WritePng)->Unit(benchmark::kMillisecond);

void BM_SampleReceipt_DrawAndWritePng(benchmark::State& state) {
  Sample s;
  ScratchDir dir;
  if (!dir.ok()) return state.SkipWithError("no scratch directory");
  sim::preview::PngReceiptWriter writer(dir.path());
  if (!writer.error().empty()) return state.SkipWithError(writer.error().c_str());
  int pictures = 0;
  for (auto _ : state) {
    for (const auto& item : s.items) writer.add(item);
    writer.finish();
    if (!writer.error().empty()) return state.SkipWithError(writer.error().c_str());
    if (writer.count() != ++pictures) return state.SkipWithError("the sample receipt is not one picture");
  }
}
BENCHMARK(BM_SampleReceipt_DrawAndWritePng)->Unit(benchmark::kMillisecond);

}  // namespace

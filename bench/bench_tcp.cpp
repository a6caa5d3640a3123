// The byte rate of the network link: 100 KB jobs over TCP to the virtual printer on a loopback
// port, each job counted when the printer has received all of it.
#include <benchmark/benchmark.h>

#include <vector>

#include "sim/posix/tcp_printer.h"
#include "so/link/tcp_link.h"

namespace {

// 100 KB as the largest jobs are: a raster image across the 80 mm paper (72 bytes a row),
// then line feeds up to the size. (A text job of this size measures the virtual printer's
// parser, which records every line it prints, more than the link.)
std::vector<uint8_t> raster_job() {
  constexpr size_t kSize = 100 * 1024, kRowBytes = 72, kRows = (kSize - 8) / kRowBytes;
  std::vector<uint8_t> job = {0x1D, 0x76, 0x30, 0x00, kRowBytes, 0x00, kRows & 0xFF, kRows >> 8};
  for (size_t i = 0; i < kRows * kRowBytes; ++i) job.push_back(static_cast<uint8_t>(i * 37));
  job.resize(kSize, 0x0A);
  return job;
}

void BM_TcpJob100KB(benchmark::State& state) {
  sim::TcpPrinter printer;
  TcpLink link("127.0.0.1", printer.port());
  if (!link.OpenLink()) {
    state.SkipWithError("no connection to the loopback printer");
    return;
  }
  const std::vector<uint8_t> job = raster_job();
  size_t total = 0;
  for (auto _ : state) {
    if (!link.WriteJob(job.data(), job.size())) {
      state.SkipWithError("job not written");
      break;
    }
    total += job.size();
    if (!printer.wait_for_bytes(total, std::chrono::seconds(10))) {
      state.SkipWithError("the printer did not receive the job");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
}
// The printer keeps every byte it receives: a bounded count of jobs keeps that bounded.
BENCHMARK(BM_TcpJob100KB)->Iterations(300)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

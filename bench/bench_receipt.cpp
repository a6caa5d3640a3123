// What a print call costs the application: a 23-line sample receipt printed with one
// PrintNormal per line, and one PrintNormal of 99,999 plain characters beside a memcpy of the
// bytes it queues. The object is open on a device whose port is never opened, so the worker
// takes each job and drops it at once: it is idle, and what is measured is the caller's side
// (the gate, the conversion, the escape translation and the hand-over to the queue).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <pthread.h>
#include <sched.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <thread>
#include <vector>

#include "bench/bench_registry.h"
#include "bench/sample_receipt.h"
#include "platform/registry.h"
#include "so/core/POSPrinterSO.h"

namespace {

// The benchmark's registry, with one device entry on a port that is not there.
void prepare_registry() { bench::prepare_registry({{"Nowhere", "COM250"}}); }

// An object open on the device above and marked claimed, as a claim on a printer leaves it
// (a claim needs a printer that answers; the worker here has none and drops every job).
class ClaimedObject {
 public:
  ClaimedObject() {
    prepare_registry();
    BStr cls(u"POSPrinter"), name(u"Nowhere");
    LONG rc = 0;
    so_.OpenService(cls.get(), name.get(), nullptr, &rc);
    ok_ = rc == 0;
    so_internals(so_).prop(opos::PIDX_Claimed) = 1;
  }
  ~ClaimedObject() {
    so_internals(so_).prop(opos::PIDX_Claimed) = 0;
    LONG rc = 0;
    so_.CloseService(&rc);
  }
  bool ok() const { return ok_; }
  CPOSPrinterSO& so() { return so_; }

 private:
  CPOSPrinterSO so_;
  bool ok_ = false;
};

bool pin_to(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

// One receipt a round, every call's result checked: a refused call is no receipt.
void print_receipts(benchmark::State& state, ClaimedObject& obj) {
  std::vector<BStr> lines;
  for (const char16_t* line : bench::kSampleReceipt) lines.emplace_back(line);
  for (auto _ : state) {
    for (const BStr& line : lines) {
      LONG rc = 0;
      if (obj.so().PrintNormal(opos::PTR_S_RECEIPT, line.get(), &rc) != opos::OPOS_SUCCESS || rc != 0) {
        state.SkipWithError(("PrintNormal returned " + std::to_string(rc)).c_str());
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations());  // receipts
}

void BM_SampleReceipt(benchmark::State& state) {
  ClaimedObject obj;
  if (!obj.ok()) {
    state.SkipWithError("OpenService failed");
    return;
  }
  print_receipts(state, obj);
}
BENCHMARK(BM_SampleReceipt);

// The same with the caller and the worker each pinned to a processor of their own (the worker
// takes the processor of the thread that opens the object): the hand-over's cost must not
// depend much on where the two run. Arguments: the caller's processor, the worker's.
void BM_SampleReceiptPlaced(benchmark::State& state) {
  const int caller = static_cast<int>(state.range(0)), worker = static_cast<int>(state.range(1));
  if (std::max(caller, worker) >= static_cast<int>(std::thread::hardware_concurrency())) {
    state.SkipWithError("no such processor");
    return;
  }
  cpu_set_t before;
  pthread_getaffinity_np(pthread_self(), sizeof before, &before);
  if (!pin_to(worker)) {
    state.SkipWithError("cannot pin the thread");
    return;
  }
  {
    ClaimedObject obj;  // its worker starts on the worker's processor and stays there
    pin_to(caller);
    if (!obj.ok()) {
      state.SkipWithError("OpenService failed");
    } else {
      print_receipts(state, obj);
    }
  }
  pthread_setaffinity_np(pthread_self(), sizeof before, &before);
}
// Pairs: the same processor, a neighbour, one far away, one in the middle (the machine's
// numbering decides which are siblings).
BENCHMARK(BM_SampleReceiptPlaced)->Args({0, 0})->Args({0, 1})->Args({0, 2})->Args({0, 4})->Args({0, 7})
    ->Args({0, 8})->Args({3, 12})->Args({5, 14})->UseRealTime();

const std::u16string kPlain = [] {
  std::u16string t;
  const std::u16string line = u"Espresso doppio        2 x 2.40    4.80\n";
  while (t.size() + line.size() <= 99999) t += line;
  t.append(99999 - t.size(), u'-');
  return t;
}();

// PrintNormal's output for it: prologue, font prologue, the text, trailer.
const size_t kPlainOutputBytes = 6 + 7 + kPlain.size() + 12;

void BM_PrintNormalPlain99999(benchmark::State& state) {
  ClaimedObject obj;
  if (!obj.ok()) {
    state.SkipWithError("OpenService failed");
    return;
  }
  BStr data(kPlain);
  for (auto _ : state) {
    LONG rc = 0;
    if (obj.so().PrintNormal(opos::PTR_S_RECEIPT, data.get(), &rc) != opos::OPOS_SUCCESS) {
      state.SkipWithError(("PrintNormal returned " + std::to_string(rc)).c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPlain.size()));
}
BENCHMARK(BM_PrintNormalPlain99999);

// The least the call could cost: its output (prologue, font prologue, text, trailer) copied
// once into a buffer that is already there.
void BM_MemcpyOfPlain99999Output(benchmark::State& state) {
  const size_t n = kPlainOutputBytes;
  std::vector<uint8_t> from(n, 0x41), to(n);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), n);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPlain.size()));
}
BENCHMARK(BM_MemcpyOfPlain99999Output);

// The two above in turns, in one loop, so that the ratio does not depend on what else the
// machine did while each ran on its own: each round times one PrintNormal and one memcpy of
// its output, and the counter "ratio" is the PrintNormal time over the memcpy time.
void BM_PrintNormalPlain99999OverMemcpy(benchmark::State& state) {
  ClaimedObject obj;
  if (!obj.ok()) {
    state.SkipWithError("OpenService failed");
    return;
  }
  BStr data(kPlain);
  const size_t n = kPlainOutputBytes;
  std::vector<uint8_t> from(n, 0x41), to(n);
  using clock = std::chrono::steady_clock;
  clock::duration print{}, copy{};
  for (auto _ : state) {
    const auto t0 = clock::now();
    LONG rc = 0;
    if (obj.so().PrintNormal(opos::PTR_S_RECEIPT, data.get(), &rc) != opos::OPOS_SUCCESS) {
      state.SkipWithError(("PrintNormal returned " + std::to_string(rc)).c_str());
      break;
    }
    const auto t1 = clock::now();
    std::memcpy(to.data(), from.data(), n);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
    const auto t2 = clock::now();
    print += t1 - t0;
    copy += t2 - t1;
  }
  state.counters["ratio"] = copy.count() > 0 ? static_cast<double>(print.count()) / static_cast<double>(copy.count()) : 0;
}
BENCHMARK(BM_PrintNormalPlain99999OverMemcpy);

}  // namespace

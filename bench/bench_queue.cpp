// What the output path costs: one send_to_queue call on the caller's thread, the queue's
// throughput through the worker to a printer in the same process (the parallel port's
// register model), and the byte rate the serial link reaches over a pseudo-terminal.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/portio.h"
#include "platform/registry.h"
#include "sim/posix/pty_printer.h"
#include "so/core/POSPrinterSO.h"
#include "so/link/serial_link.h"

namespace {

// A registry file of the benchmark's own, with one device entry per port used here.
void prepare_registry() {
  static bool done = false;
  if (done) return;
  done = true;
  char dir[] = "/tmp/qorva-bench-XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  setenv("QORVA_REGISTRY", (std::string(dir) + "/registry.reg").c_str(), 1);
  auto entry = [](const std::string& name, const std::string& port) {
    platform::RegKey key;
    platform::RegKey::create(platform::RegRoot::LocalMachine,
                             "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\" + name, key);
    key.set_string("Port", port);
    key.set_string("BaudRate", "115200");
  };
  entry("Nowhere", "COM250");  // never claimed: the worker drops what it takes
  entry("Parallel", "LPT1");
}

bool open(CPOSPrinterSO& so, const char16_t* device) {
  BStr cls(u"POSPrinter"), name(device);
  LONG rc = 0;
  so.OpenService(cls.get(), name.get(), nullptr, &rc);
  return rc == 0;
}

void BM_SendToQueue(benchmark::State& state) {
  prepare_registry();
  CPOSPrinterSO so;
  if (!open(so, u"Nowhere")) {
    state.SkipWithError("OpenService failed");
    return;
  }
  const ByteSeq job(static_cast<size_t>(state.range(0)), 0x41);
  for (auto _ : state) {
    if (so_internals(so).send_to_queue(job) != opos::OPOS_SUCCESS) {
      state.SkipWithError("send_to_queue refused the job");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  LONG rc = 0;
  so.CloseService(&rc);
}
BENCHMARK(BM_SendToQueue)->Arg(16)->Arg(256)->Arg(4096);

// The hand-over as it was, for the ratio in the same run: every push wakes the worker, which
// takes one job per wake-up.
class NotifyEachQueue {
 public:
  void push(QueueJob job) {
    {
      std::lock_guard lock(m_);
      jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
  }
  bool pop(QueueJob& out) {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return !jobs_.empty() || stopped_; });
    if (jobs_.empty()) return false;
    out = std::move(jobs_.front());
    jobs_.pop_front();
    return true;
  }
  void done() {
    {
      std::lock_guard lock(m_);
      ++done_;
    }
    drained_.notify_all();
  }
  void wait_done(uint64_t n) {
    std::unique_lock lock(m_);
    drained_.wait(lock, [&] { return done_ >= n; });
  }
  void stop() {
    {
      std::lock_guard lock(m_);
      stopped_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_, drained_;
  std::deque<QueueJob> jobs_;
  uint64_t done_ = 0;
  bool stopped_ = false;
};

// A receipt of 23 lines handed to the worker, one job a line: the callers' side of the hand-over
// (the worker writes nowhere and keeps up; it is waited for at the end).
constexpr int kReceiptLines = 23;
const ByteSeq kLine(42, 0x41);

void BM_HandOver_TakeAll(benchmark::State& state) {
  OutputQueue q;
  std::thread worker([&] {
    JobBatch batch;
    while (q.take_all(batch)) {
      size_t n = 0;
      for (auto& j : batch) n += static_cast<size_t>(j.length);
      q.written(n);
      q.batch_done();
    }
  });
  bool refused = false;
  for (auto _ : state) {
    for (int i = 0; i < kReceiptLines; ++i) refused |= !q.push(QueueJob::copy_of(kLine.data(), kLine.size()));
    if (refused) {
      state.SkipWithError("the queue refused a job");
      break;
    }
  }
  if (!q.wait_drained(60000)) state.SkipWithError("the worker did not finish");
  q.stop();
  worker.join();
  state.SetItemsProcessed(state.iterations());  // receipts
}
BENCHMARK(BM_HandOver_TakeAll)->UseRealTime();

void BM_HandOver_NotifyEach(benchmark::State& state) {
  NotifyEachQueue q;
  std::thread worker([&] {
    QueueJob j;
    while (q.pop(j)) q.done();
  });
  uint64_t pushed = 0;
  for (auto _ : state) {
    for (int i = 0; i < kReceiptLines; ++i) q.push(QueueJob::copy_of(kLine.data(), kLine.size()));
    pushed += kReceiptLines;
  }
  q.wait_done(pushed);
  q.stop();
  worker.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandOver_NotifyEach)->UseRealTime();

void BM_QueueToInProcessPrinter(benchmark::State& state) {
  prepare_registry();
  sim::ParallelPortModel printer(sim::ParallelPortModel::kLpt1);
  platform::set_port_io(&printer);
  {
    CPOSPrinterSO so;
    if (!open(so, u"Parallel")) {
      state.SkipWithError("OpenService failed");
      platform::set_port_io(nullptr);
      return;
    }
    const size_t job_bytes = static_cast<size_t>(state.range(0));
    const int jobs = 64;
    const ByteSeq job(job_bytes, 0x41);
    for (auto _ : state) {
      size_t before = printer.received_count();
      bool refused = false;
      for (int i = 0; i < jobs; ++i) refused |= so_internals(so).send_to_queue(job) != opos::OPOS_SUCCESS;
      if (refused) {
        state.SkipWithError("send_to_queue refused a job");
        break;
      }
      while (printer.received_count() < before + jobs * job_bytes) {
      }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * jobs * static_cast<int64_t>(job_bytes));
    state.SetItemsProcessed(state.iterations() * jobs);
    LONG rc = 0;
    so.CloseService(&rc);
  }
  platform::set_port_io(nullptr);
}
BENCHMARK(BM_QueueToInProcessPrinter)->Arg(64)->Arg(1024)->UseRealTime();

void BM_SerialLinkOverPseudoTerminal(benchmark::State& state) {
  prepare_registry();
  sim::PtyPrinter printer;
  if (!printer.ok()) {
    state.SkipWithError(printer.error().c_str());
    return;
  }
  {
    platform::RegKey key;
    platform::RegKey::create(platform::RegRoot::LocalMachine, "HARDWARE\\DEVICEMAP\\SERIALCOMM", key);
    key.set_string(printer.slave_path(), "COM9");
  }
  SerialLink link;
  if (!link.Open(9, 115200)) {
    state.SkipWithError("cannot open the pseudo-terminal as COM9");
    return;
  }
  const ByteSeq block(4096, 0x41);
  for (auto _ : state) {
    size_t before = printer.received_count();
    if (link.Write(block.data(), block.size()) != block.size() ||
        !printer.wait_for_bytes(before + block.size(), std::chrono::seconds(10))) {
      state.SkipWithError("the block did not reach the printer");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(block.size()));
  link.Close();
}
BENCHMARK(BM_SerialLinkOverPseudoTerminal)->UseRealTime();

}  // namespace

namespace {

// Objects side by side, each on a printer of its own behind a pseudo-terminal (read as fast as
// it comes): each prints receipts of 23 lines, one job a line, and a round is done when every
// printer has every receipt. Items are receipts at the printers; eight objects should reach
// close to eight times one.
void BM_ReceiptsToPtyPrinters(benchmark::State& state) {
  prepare_registry();
  const int objects = static_cast<int>(state.range(0));
  constexpr int kReceipts = 200;
  std::vector<std::unique_ptr<sim::PtyPrinter>> printers;
  std::vector<std::unique_ptr<CPOSPrinterSO>> sos;
  for (int i = 0; i < objects; ++i) {
    printers.push_back(std::make_unique<sim::PtyPrinter>());
    if (!printers.back()->ok()) return state.SkipWithError(printers.back()->error().c_str());
    const int com = 40 + i;
    platform::RegKey map;
    platform::RegKey::create(platform::RegRoot::LocalMachine, "HARDWARE\\DEVICEMAP\\SERIALCOMM", map);
    map.set_string(printers.back()->slave_path(), "COM" + std::to_string(com));
    const std::string name = "Pty" + std::to_string(i);
    platform::RegKey key;
    platform::RegKey::create(platform::RegRoot::LocalMachine, "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\" + name, key);
    key.set_string("Port", "COM" + std::to_string(com));
    key.set_string("BaudRate", "115200");
    sos.push_back(std::make_unique<CPOSPrinterSO>());
    const std::u16string wide(name.begin(), name.end());
    if (!open(*sos.back(), wide.c_str()) || !so_internals(*sos.back()).link().OpenLink())
      return state.SkipWithError("cannot open the object's line");
  }
  std::vector<ByteSeq> lines;
  for (int i = 0; i < kReceiptLines; ++i) {
    std::string text = "Espresso doppio        2 x 2.40    " + std::to_string(100 + i) + "\n";
    lines.emplace_back(text.begin(), text.end());
  }
  size_t receipt_bytes = 0;
  for (const ByteSeq& l : lines) receipt_bytes += l.size();
  std::vector<size_t> expected(static_cast<size_t>(objects));
  for (int i = 0; i < objects; ++i) expected[static_cast<size_t>(i)] = printers[static_cast<size_t>(i)]->received_count();
  std::atomic<bool> failed{false};
  for (auto _ : state) {
    std::vector<std::thread> callers;
    for (int i = 0; i < objects; ++i) {
      callers.emplace_back([&, i] {
        auto& so = *sos[static_cast<size_t>(i)];
        for (int r = 0; r < kReceipts; ++r)
          for (const ByteSeq& l : lines)
            if (so_internals(so).send_to_queue(l) != opos::OPOS_SUCCESS) failed = true;
        expected[static_cast<size_t>(i)] += kReceipts * receipt_bytes;
        if (!printers[static_cast<size_t>(i)]->wait_for_bytes(expected[static_cast<size_t>(i)], std::chrono::seconds(30)))
          failed = true;
      });
    }
    for (std::thread& t : callers) t.join();
    if (failed) return state.SkipWithError("a job was refused or did not arrive");
  }
  state.SetItemsProcessed(state.iterations() * objects * kReceipts);
  for (auto& so : sos) {
    LONG rc = 0;
    so->CloseService(&rc);
  }
}
BENCHMARK(BM_ReceiptsToPtyPrinters)->Arg(1)->Arg(8)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

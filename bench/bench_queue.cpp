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

// What the output path costs: one send_to_queue call on the caller's thread, the queue's
// throughput through the worker to a printer in the same process (the parallel port's
// register model), the byte rate the serial link reaches over a pseudo-terminal, and objects
// side by side on virtual printers of their own beside plain writers of the same bytes.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_registry.h"
#include "platform/portio.h"
#include "platform/registry.h"
#include "sim/posix/pty_printer.h"
#include "so/core/POSPrinterSO.h"
#include "so/link/serial_link.h"

namespace {

// The benchmark's registry, with one device entry per port used here.
void prepare_registry() {
  bench::prepare_registry({
      {"Nowhere", "COM250"},  // never claimed: the worker drops what it takes
      {"Parallel", "LPT1"},
  });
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
  SerialLink link(9, 115200);
  if (!link.OpenLink()) {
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

// ---- objects side by side, each on a printer of its own --------------------------------------
//
// Each object prints rounds of receipts (23 lines, one job a line) to a virtual printer behind a
// pseudo-terminal of its own; a round is done when every printer has every receipt. Items are
// receipts at the printers. The printers are vprinter programs, each in a process of its own as
// printers are devices of their own: a printer that parsed its bytes on a thread of this
// process would take its processor time from the objects it is meant to measure, and one
// virtual printer's parser, not the object, would set the pace of one object.
// BM_PlainWritersToPtyPrinters sends the same bytes with plain write() calls to the same kind
// of printer, for the ratios in the same run.

constexpr int kReceiptsARound = 2000;  // a round of some 40 ms: its start and end are a small part

// A vprinter on a pseudo-terminal (--pty --daemon), recording what it receives.
class PrinterProcess {
 public:
  PrinterProcess() {
    // The recording in memory where the system has a memory file system: the printer's writes
    // to it are then no file system's work.
    std::string tmpl = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    tmpl += "/qorva-bench-vprinter-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
      error_ = "mkdtemp failed";
      return;
    }
    dir_ = tmpl;
    const std::string cmd = std::string(QORVA_VPRINTER) + " --pty --link " + path() + " --record " + dir_ +
                            "/recording --daemon --pid-file " + dir_ + "/pid >/dev/null";
    if (std::system(cmd.c_str()) != 0) {
      error_ = "vprinter did not start";
      return;
    }
    std::ifstream pid_file(dir_ + "/pid");
    if (!(pid_file >> pid_) || pid_ <= 0) error_ = "vprinter wrote no process ID";
  }
  ~PrinterProcess() {
    if (dir_.empty()) return;
    if (pid_ > 0 && std::system((std::string(QORVA_VPRINTER) + " --stop " + dir_ + "/pid").c_str()) != 0)
      std::fprintf(stderr, "bench_queue: vprinter --stop failed\n");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  std::string path() const { return dir_ + "/tty"; }
  size_t received() const {
    struct stat st {};
    return ::stat((dir_ + "/recording").c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
  }
  // Sleeps while the bytes still to come take longer than the sleep at a pace well above any
  // line's here (kFastestBytesPerUs), so that the waiting takes no processor time from the
  // printers it waits for, yet ends within a few hundred microseconds of the last byte.
  bool wait_for_bytes(size_t n, std::chrono::seconds timeout) const {
    constexpr size_t kFastestBytesPerUs = 400;
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (size_t got; (got = received()) < n;) {
      if (std::chrono::steady_clock::now() > end) return false;
      ::usleep(static_cast<useconds_t>(std::max<size_t>(100, (n - got) / kFastestBytesPerUs)));
    }
    return true;
  }
  // The processor time the printer has used, in seconds.
  double cpu_seconds() const {
    std::ifstream stat_file("/proc/" + std::to_string(pid_) + "/stat");
    std::string line;
    std::getline(stat_file, line);
    const size_t after_name = line.rfind(')');
    if (after_name == std::string::npos) return 0;
    std::istringstream fields(line.substr(after_name + 2));  // from field 3, the state
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
      if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

 private:
  std::string dir_, error_;
  int pid_ = 0;
};

// The lines of a receipt, and what a round of them is in bytes.
std::vector<ByteSeq> receipt_lines() {
  std::vector<ByteSeq> lines;
  for (int i = 0; i < kReceiptLines; ++i) {
    const std::string text = "Espresso doppio        2 x 2.40    " + std::to_string(100 + i) + "\n";
    lines.emplace_back(text.begin(), text.end());
  }
  return lines;
}
size_t round_bytes(const std::vector<ByteSeq>& lines) {
  size_t n = 0;
  for (const ByteSeq& l : lines) n += l.size();
  return n * kReceiptsARound;
}

// N printers, and the processor time this process and the printers use while they run (the
// counters "cores" and "printer_cores": seconds of processor time a second).
class PrinterRow {
 public:
  bool start(benchmark::State& state, int n) {
    for (int i = 0; i < n; ++i) {
      printers_.push_back(std::make_unique<PrinterProcess>());
      if (!printers_.back()->ok()) {
        state.SkipWithError(printers_.back()->error().c_str());
        return false;
      }
      expected_.push_back(printers_.back()->received());
    }
    return true;
  }
  PrinterProcess& operator[](size_t i) { return *printers_[i]; }
  size_t& expected(size_t i) { return expected_[i]; }
  void measure_from() {
    self_ = process_cpu();
    printers_cpu_ = printers_cpu();
    wall_ = std::chrono::steady_clock::now();
  }
  void report(benchmark::State& state) {
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count();
    state.counters["cores"] = (process_cpu() - self_) / wall;
    state.counters["printer_cores"] = (printers_cpu() - printers_cpu_) / wall;
  }

 private:
  static double process_cpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
  }
  double printers_cpu() const {
    double t = 0;
    for (const auto& p : printers_) t += p->cpu_seconds();
    return t;
  }
  std::vector<std::unique_ptr<PrinterProcess>> printers_;
  std::vector<size_t> expected_;
  double self_ = 0, printers_cpu_ = 0;
  std::chrono::steady_clock::time_point wall_;
};

void BM_ReceiptsToPtyPrinters(benchmark::State& state) {
  prepare_registry();
  const int objects = static_cast<int>(state.range(0));
  PrinterRow printers;
  if (!printers.start(state, objects)) return;
  std::vector<std::unique_ptr<CPOSPrinterSO>> sos;
  for (int i = 0; i < objects; ++i) {
    static int next_com = 40;  // a COM number of its own for each printer of the run
    const int com = next_com++;
    platform::RegKey map, key;
    const std::string name = "Pty" + std::to_string(com);
    const bool entered =
        platform::RegKey::create(platform::RegRoot::LocalMachine, "HARDWARE\\DEVICEMAP\\SERIALCOMM", map) ==
            platform::RegStatus::Ok &&
        map.set_string(printers[static_cast<size_t>(i)].path(), "COM" + std::to_string(com)) ==
            platform::RegStatus::Ok &&
        platform::RegKey::create(platform::RegRoot::LocalMachine,
                                 "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\" + name, key) ==
            platform::RegStatus::Ok &&
        key.set_string("Port", "COM" + std::to_string(com)) == platform::RegStatus::Ok &&
        key.set_string("BaudRate", "115200") == platform::RegStatus::Ok;
    if (!entered) return state.SkipWithError("cannot write the printer's device entry");
    sos.push_back(std::make_unique<CPOSPrinterSO>());
    const std::u16string wide(name.begin(), name.end());
    if (!open(*sos.back(), wide.c_str()) || !so_internals(*sos.back()).link().OpenLink())
      return state.SkipWithError("cannot open the object's line");
  }
  const std::vector<ByteSeq> lines = receipt_lines();
  const size_t bytes = round_bytes(lines);
  std::atomic<bool> refused{false}, missing{false};
  printers.measure_from();
  for (auto _ : state) {
    std::vector<std::thread> callers;
    for (size_t i = 0; i < sos.size(); ++i) {
      callers.emplace_back([&, i] {
        for (int r = 0; r < kReceiptsARound; ++r)
          for (const ByteSeq& l : lines)
            if (so_internals(*sos[i]).send_to_queue(l) != opos::OPOS_SUCCESS) refused = true;
        printers.expected(i) += bytes;
        if (!printers[i].wait_for_bytes(printers.expected(i), std::chrono::seconds(30))) missing = true;
      });
    }
    for (std::thread& t : callers) t.join();
    if (refused) return state.SkipWithError("send_to_queue refused a job");
    if (missing) return state.SkipWithError("a printer did not receive its receipts");
  }
  printers.report(state);
  state.SetItemsProcessed(state.iterations() * objects * kReceiptsARound);
  for (auto& so : sos) {
    LONG rc = 0;
    so->CloseService(&rc);
    if (rc != 0) return state.SkipWithError(("CloseService returned " + std::to_string(rc)).c_str());
  }
}
BENCHMARK(BM_ReceiptsToPtyPrinters)->Arg(1)->Arg(8)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same bytes from plain writers: each opens its printer's line as a raw serial port and
// writes a round in one write() call after another.
void BM_PlainWritersToPtyPrinters(benchmark::State& state) {
  const int writers = static_cast<int>(state.range(0));
  PrinterRow printers;
  if (!printers.start(state, writers)) return;
  std::vector<int> fds;
  for (int i = 0; i < writers; ++i) {
    const int fd = ::open(printers[static_cast<size_t>(i)].path().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    termios t{};
    if (fd < 0 || tcgetattr(fd, &t) != 0) {
      if (fd >= 0) ::close(fd);
      for (int f : fds) ::close(f);
      return state.SkipWithError("cannot open the printer's line");
    }
    cfmakeraw(&t);
    fds.push_back(fd);
    if (cfsetspeed(&t, B115200) != 0 || tcsetattr(fd, TCSANOW, &t) != 0) {
      for (int f : fds) ::close(f);
      return state.SkipWithError("cannot set the printer's line raw");
    }
  }
  const std::vector<ByteSeq> lines = receipt_lines();
  ByteSeq round;
  for (int r = 0; r < kReceiptsARound; ++r)
    for (const ByteSeq& l : lines) round.insert(round.end(), l.begin(), l.end());
  std::atomic<bool> failed{false};
  printers.measure_from();
  for (auto _ : state) {
    std::vector<std::thread> senders;
    for (size_t i = 0; i < fds.size(); ++i) {
      senders.emplace_back([&, i] {
        for (size_t done = 0; done < round.size();) {
          const ssize_t w = ::write(fds[i], round.data() + done, round.size() - done);
          if (w < 0 && errno == EINTR) continue;
          if (w <= 0) {
            failed = true;
            return;
          }
          done += static_cast<size_t>(w);
        }
        printers.expected(i) += round.size();
        if (!printers[i].wait_for_bytes(printers.expected(i), std::chrono::seconds(30))) failed = true;
      });
    }
    for (std::thread& t : senders) t.join();
    if (failed) break;
  }
  printers.report(state);
  for (int fd : fds) ::close(fd);
  if (failed) return state.SkipWithError("a write failed or a printer did not receive its receipts");
  state.SetItemsProcessed(state.iterations() * writers * kReceiptsARound);
}
BENCHMARK(BM_PlainWritersToPtyPrinters)->Arg(1)->Arg(8)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

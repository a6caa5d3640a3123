// How busy the serial link keeps a line: a pseudo-terminal whose far end is read at the pace of
// a real line (ten bit times a byte at the configured rate), written a block at a time through
// the link's requests and, for comparison in the same run, one byte per request as the link
// used to. The counter "line_busy" is the block's time on the line over the time from the
// first write to the last byte taken: 1.0 is a line that never waits for the writer.
//
// Under Wine (QORVA_LINE_WRITER=path of line_writer.exe, WINEPREFIX set; run through
// scripts/dev): the Windows build's link writes, started as a Wine process on COM30 linked to
// the pseudo-terminal, and the time runs from the first byte's arrival to the last's.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry.h"
#include "platform/serial.h"
#include "sim/posix/line_server.h"
#include "so/link/serial_link.h"

namespace {

using ByteSeq = std::vector<uint8_t>;

using Clock = std::chrono::steady_clock;

constexpr int32_t kBaud = 115200;
constexpr int kCom = 9;

// Reads the master side of a pseudo-terminal no faster than the line rate allows.
class PacedLine {
 public:
  explicit PacedLine(int master, int32_t baud) : fd_(master), bytes_per_s_(baud / 10) {
    thread_ = std::thread([this] { run(); });
  }
  ~PacedLine() {
    stop_ = true;
    thread_.join();
  }
  // Starts counting afresh: the time of the next byte's arrival begins the measurement.
  void reset() {
    std::lock_guard lock(m_);
    taken_ = 0;
    started_ = false;
  }
  // Waits until n bytes were taken; returns the time from `from` to the last of them.
  double wait_for(size_t n, Clock::time_point from) {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return taken_ >= n; });
    return std::chrono::duration<double>(last_ - from).count();
  }
  // Waits up to the bound for n bytes; the time from the first of them to the last, or a
  // negative value when they did not come.
  double wait_first_to_last(size_t n, std::chrono::seconds bound) {
    std::unique_lock lock(m_);
    if (!cv_.wait_for(lock, bound, [&] { return taken_ >= n; })) return -1;
    return std::chrono::duration<double>(last_ - first_).count();
  }

 private:
  void run() {
    uint8_t buf[4096];
    Clock::time_point t0;
    size_t paced = 0;  // bytes taken since t0
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 5) <= 0) continue;
      const Clock::time_point now = Clock::now();
      {
        std::lock_guard lock(m_);
        if (!started_) {
          started_ = true;
          t0 = now;
          first_ = now;
          paced = 0;
        }
      }
      // A line moves bytes_per_s_ bytes a second, one at a time: take what it has moved
      // since t0 (at least one byte, the one being received now).
      const double elapsed = std::chrono::duration<double>(now - t0).count();
      size_t allowed = static_cast<size_t>(elapsed * bytes_per_s_) + 1;
      if (allowed <= paced) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        continue;
      }
      const size_t want = std::min(sizeof buf, allowed - paced);
      const ssize_t got = ::read(fd_, buf, want);
      if (got <= 0) continue;
      paced += static_cast<size_t>(got);
      {
        std::lock_guard lock(m_);
        taken_ += static_cast<size_t>(got);
        last_ = Clock::now();
      }
      cv_.notify_all();
    }
  }

  const int fd_;
  const double bytes_per_s_;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::condition_variable cv_;
  size_t taken_ = 0;
  bool started_ = false;
  Clock::time_point first_, last_;
  std::thread thread_;
};

struct Line {
  sim::PtyPair pty;
  std::unique_ptr<PacedLine> paced;
  bool ok = false;
  std::string error;

  Line() {
    char dir[] = "/tmp/qorva-bench-line-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    setenv("QORVA_REGISTRY", (std::string(dir) + "/registry.reg").c_str(), 1);
    if (!sim::open_pty(&pty, &error)) return;
    platform::RegKey key;
    platform::RegKey::create(platform::RegRoot::LocalMachine, "HARDWARE\\DEVICEMAP\\SERIALCOMM", key);
    key.set_string(pty.path, "COM" + std::to_string(kCom));
    paced = std::make_unique<PacedLine>(pty.master, kBaud);
    ok = true;
  }
  ~Line() {
    paced.reset();
    sim::close_pty(&pty);
  }
};

// One second of the line per block.
constexpr size_t kBlock = kBaud / 10;

template <class WriteBlock>
void measure(benchmark::State& state, Line& line, WriteBlock write_block) {
  const ByteSeq block(kBlock, 0x41);
  double busy_sum = 0;
  for (auto _ : state) {
    line.paced->reset();
    const Clock::time_point start = Clock::now();
    write_block(block);
    const double took = line.paced->wait_for(block.size(), start);
    const double on_line = static_cast<double>(block.size()) * 10.0 / kBaud;
    state.SetIterationTime(took);
    busy_sum += on_line / took;
  }
  state.counters["line_busy"] = busy_sum / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBlock));
}

// The link's write path: a block in requests of a few kilobytes.
void BM_LineBusy_Requests(benchmark::State& state) {
  Line line;
  if (!line.ok) return state.SkipWithError(line.error.c_str());
  SerialLink link(kCom, kBaud);
  if (!link.OpenLink()) return state.SkipWithError("cannot open the pseudo-terminal as COM9");
  measure(state, line, [&](const ByteSeq& b) { link.Write(b.data(), b.size()); });
  link.Close();
}
BENCHMARK(BM_LineBusy_Requests)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The former write path, for the ratio: one request per byte, each with its own wait.
void BM_LineBusy_BytePerRequest(benchmark::State& state) {
  Line line;
  if (!line.ok) return state.SkipWithError(line.error.c_str());
  platform::SerialPort port;
  if (!port.open(kCom, kBaud)) return state.SkipWithError("cannot open the pseudo-terminal as COM9");
  measure(state, line, [&](const ByteSeq& b) {
    size_t written = 0;
    for (uint8_t byte : b) port.write(&byte, 1, &written, SerialLink::kWriteMarginMs);
  });
  port.close();
}
BENCHMARK(BM_LineBusy_BytePerRequest)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The Windows build's write paths under Wine, each block written by one run of line_writer.
void line_busy_under_wine(benchmark::State& state, const char* mode) {
  const char* writer = std::getenv("QORVA_LINE_WRITER");
  const char* prefix = std::getenv("WINEPREFIX");
  if (!writer || !prefix) return state.SkipWithError("QORVA_LINE_WRITER and WINEPREFIX not set");
  Line line;
  if (!line.ok) return state.SkipWithError(line.error.c_str());
  constexpr int kWineCom = 30;
  const std::string link = std::string(prefix) + "/dosdevices/com" + std::to_string(kWineCom);
  ::unlink(link.c_str());
  if (::symlink(line.pty.path.c_str(), link.c_str()) != 0) return state.SkipWithError("cannot link the COM port");
  const size_t bytes = 2 * kBlock;  // two seconds of the line
  const std::string command = "wine '" + std::string(writer) + "' " + std::to_string(kWineCom) + " " +
                              std::to_string(kBaud) + " " + std::to_string(bytes) + " " + mode;
  double busy_sum = 0;
  for (auto _ : state) {
    line.paced->reset();
    int status = -1;
    std::thread run([&] { status = std::system(command.c_str()); });
    const double took = line.paced->wait_first_to_last(bytes, std::chrono::seconds(60));
    run.join();
    if (took <= 0 || status != 0) {
      state.SkipWithError(("line_writer failed: status " + std::to_string(status) + ", " + std::to_string(took) + " s").c_str());
      break;
    }
    state.SetIterationTime(took);
    busy_sum += static_cast<double>(bytes - 1) * 10.0 / kBaud / took;
  }
  ::unlink(link.c_str());
  if (state.iterations() > 0) state.counters["line_busy"] = busy_sum / static_cast<double>(state.iterations());
}

void BM_LineBusyUnderWine_Requests(benchmark::State& state) { line_busy_under_wine(state, "requests"); }
BENCHMARK(BM_LineBusyUnderWine_Requests)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
void BM_LineBusyUnderWine_BytePerRequest(benchmark::State& state) { line_busy_under_wine(state, "bytes"); }
BENCHMARK(BM_LineBusyUnderWine_BytePerRequest)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// How busy the serial link keeps a line: a pseudo-terminal whose far end is read at the pace of
// a real line (ten bit times a byte at the configured rate), written a block at a time through
// the link's requests and, for comparison in the same run, one byte per request as the link
// used to. The counter "line_busy" is the block's time on the line over the time from the
// first write to the last byte taken: 1.0 is a line that never waits for the writer.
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
  Clock::time_point last_;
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
    for (uint8_t byte : b) port.write_byte(byte, SerialLink::kWriteMarginMs);
  });
  port.close();
}
BENCHMARK(BM_LineBusy_BytePerRequest)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The vprinter program: its line (pseudo-terminal with a link, or a given device), replies,
// each misbehaviour option, recording, log, control file, background mode and clean ending.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "sim/fixture_client.h"
#include "sim/posix/line_server.h"
#include "memory_check.h"
#include "tty_host.h"

extern char** environ;

namespace sim {
namespace {

using namespace std::chrono_literals;
using test::cat;
using test::TtyHost;

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
Bytes slurp_bytes(const std::string& path) {
  std::string s = slurp(path);
  return Bytes(s.begin(), s.end());
}
// The recording is written by the other process: poll its size, with a bound.
bool wait_file_size(const std::string& path, size_t n) {
  auto until = std::chrono::steady_clock::now() + 5s;
  while (slurp(path).size() < n) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// A process (by default a vprinter) with its standard output on a pipe.
class VPrinter {
 public:
  explicit VPrinter(std::vector<std::string> args, const char* program = VPRINTER_PATH) {
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    out_ = out[0];
  }
  ~VPrinter() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  // The first line it prints (the device path of --pty).
  std::string first_line(std::chrono::milliseconds timeout = 10s) {
    std::string line;
    auto until = std::chrono::steady_clock::now() + timeout;
    char c;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 100) != 1) continue;
      if (::read(out_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }

  // Ends it with SIGTERM; returns its exit status (-1 when it did not exit normally).
  int terminate() {
    ::kill(pid_, SIGTERM);
    return wait();
  }
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

TEST(VPrinterProgram, PtyLinkAnswersRecordsLogsAndEndsCleanly) {
  test::TempDir dir;
  VPrinter vp({"--pty", "--link", dir / "tty", "--record", dir / "rec.bin", "--log-file",
               dir / "log.txt"});
  std::string device = vp.first_line();
  ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;
  {
    TtyHost host(dir / "tty");
    ASSERT_TRUE(host.ok());
    ASSERT_TRUE(host.write(test::kIdRequest));
    EXPECT_EQ(host.read(7), test::kId);
    ASSERT_TRUE(host.write(cat(test::kStatusRequest, {0x1B, 0x61, 0x01, 0x41, 0x0A})));
    EXPECT_EQ(host.read(1), (Bytes{0x16}));
  }
  // The recording is flushed as the bytes arrive.
  const Bytes sent = cat(cat(test::kIdRequest, test::kStatusRequest), {0x1B, 0x61, 0x01, 0x41, 0x0A});
  ASSERT_TRUE(wait_file_size(dir / "rec.bin", sent.size()));
  EXPECT_EQ(slurp_bytes(dir / "rec.bin"), sent);

  EXPECT_EQ(vp.terminate(), 0);
  EXPECT_EQ(slurp_bytes(dir / "rec.bin"), sent);
  EXPECT_FALSE(exists(dir / "tty")) << "the link goes with the printer";
  std::string log = slurp(dir / "log.txt");
  for (const char* line : {"1D 49 42  identification request\n",
                           "  reply 5F 45 50 53 4F 4E 00\n", "10 04 01  status request\n",
                           "  reply 16\n", "1B 61 01  justification centre\n",
                           "41  text \"A\"\n", "0A  line feed\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "in:\n" << log;
  }
  EXPECT_LT(log.find("identification request"), log.find("reply 5F"));
  EXPECT_LT(log.find("reply 5F"), log.find("status request"));
}

TEST(VPrinterProgram, ObeysEachMisbehaviourOption) {
  struct {
    std::vector<std::string> options;
    Bytes requests;
    Bytes first_reply;
  } cases[] = {
      {{"--id-reply", "none"}, cat(test::kIdRequest, test::kStatusRequest), {0x16}},
      {{"--id-reply", "5F455053 4F4E01"}, test::kIdRequest, {0x5F, 0x45, 0x50, 0x53, 0x4F, 0x4E, 0x01}},
      {{"--status", "none"}, cat(test::kStatusRequest, test::kIdRequest), test::kId},
      {{"--status", "1E"}, test::kStatusRequest, {0x1E}},
      {{}, cat(test::kProcessIdRequest, test::kStatusRequest), {0x16}},
      {{"--process-id-reply", "37 22 30 30 30 31 00"}, test::kProcessIdRequest,
       {0x37, 0x22, 0x30, 0x30, 0x30, 0x31, 0x00}},
      // Without a value: the request's own ID comes back.
      {{"--process-id-reply", "--status", "16"}, test::kProcessIdRequest, {0x37, 0x22, 0x30, 0x30, 0x30, 0x31, 0x00}},
      {{"--cover", "open"}, cat(Bytes{0x10, 0x04, 0x02}, test::kStatusRequest), {0x16, 0x16}},
      {{"--paper", "out"}, cat(Bytes{0x10, 0x04, 0x04}, Bytes{0x10, 0x04, 0x02}), {0x7E, 0x32}},
      {{"--paper", "near-end"}, Bytes{0x10, 0x04, 0x04}, {0x1E}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "defaults" : c.options[0] + " " + c.options[1]);
    std::vector<std::string> args = {"--pty"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    VPrinter vp(args);
    TtyHost host(vp.first_line());
    ASSERT_TRUE(host.ok());
    ASSERT_TRUE(host.write(c.requests));
    EXPECT_EQ(host.read(c.first_reply.size()), c.first_reply);
    EXPECT_EQ(vp.terminate(), 0);
  }
}

TEST(VPrinterProgram, ReplyDelayStallAndHangup) {
  {
    VPrinter vp({"--pty", "--reply-delay", "400"});
    TtyHost host(vp.first_line());
    ASSERT_TRUE(host.write(test::kStatusRequest));
    EXPECT_TRUE(host.read(1, 150ms).empty());  // a lower bound only
    EXPECT_EQ(host.read(1), (Bytes{0x16}));
  }
  {
    test::TempDir dir;
    VPrinter vp({"--pty", "--stall-after", "5", "--record", dir / "rec.bin"});
    TtyHost host(vp.first_line());
    size_t written = 0;
    EXPECT_TRUE(host.fill_until_held(&written)) << "the writer is held once the line is full";
    EXPECT_TRUE(wait_file_size(dir / "rec.bin", 5));
    EXPECT_EQ(vp.terminate(), 0);
    EXPECT_EQ(slurp_bytes(dir / "rec.bin"), Bytes(5, 0x41));
  }
  {
    test::TempDir dir;
    VPrinter vp({"--pty", "--hangup-after", "3", "--record", dir / "rec.bin"});
    TtyHost host(vp.first_line());
    ASSERT_TRUE(host.write({1, 2, 3, 4, 5}));
    EXPECT_TRUE(host.wait_hangup());
    EXPECT_TRUE(wait_file_size(dir / "rec.bin", 3));
    EXPECT_EQ(vp.terminate(), 0);
    EXPECT_EQ(slurp_bytes(dir / "rec.bin"), (Bytes{1, 2, 3}));
  }
}

TEST(VPrinterProgram, ServesAGivenDevice) {
  PtyPair pair;
  std::string error;
  ASSERT_TRUE(open_pty(&pair, &error)) << error;
  VPrinter vp({"--device", pair.path, "--status", "12"});
  // The test holds the master side: it is the host here.
  uint8_t req[] = {0x10, 0x04, 0x01};
  ASSERT_EQ(::write(pair.master, req, 3), 3);
  pollfd p{pair.master, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  uint8_t b = 0;
  EXPECT_EQ(::read(pair.master, &b, 1), 1);
  EXPECT_EQ(b, 0x12);
  EXPECT_EQ(vp.terminate(), 0);
  close_pty(&pair);
}

TEST(VPrinterProgram, BackgroundModeWithControlFileAndStop) {
  test::TempDir dir;
  // The layout a fixture gives, so that FixtureClient can drive it.
  VPrinter vp({"--daemon", "--pty", "--link", dir / "tty", "--pid-file", dir / "pid",
               "--record", dir / "record.bin", "--log-file", dir / "log.txt", "--control",
               dir / "control.txt"});
  std::string device = vp.first_line();
  EXPECT_EQ(vp.wait(), 0) << "the foreground process returns once the line is ready";
  EXPECT_EQ(device.rfind("/dev/pts/", 0), 0u);
  ASSERT_TRUE(exists(dir / "pid"));

  FixtureClient fx(dir.path());
  EXPECT_EQ(fx.device(), dir / "tty");
  TtyHost host(fx.device());
  ASSERT_TRUE(host.write(test::kStatusRequest));
  EXPECT_EQ(host.read(1), (Bytes{0x16}));
  ASSERT_TRUE(fx.control("status 1E"));
  ASSERT_TRUE(fx.control("id none"));
  EXPECT_FALSE(fx.control("status zz")) << "refused before it is sent";
  ASSERT_TRUE(host.write(cat(test::kIdRequest, test::kStatusRequest)));
  EXPECT_EQ(host.read(1), (Bytes{0x1E}));
  EXPECT_TRUE(fx.wait_for_recorded(9, 5s));
  EXPECT_TRUE(fx.wait_for_log("control: status 1E", 5s));

  VPrinter stop({"--stop", dir / "pid"});
  EXPECT_EQ(stop.wait(), 0);
  EXPECT_FALSE(exists(dir / "pid"));
  EXPECT_FALSE(exists(dir / "tty"));
  EXPECT_EQ(fx.recorded(), cat(cat(test::kStatusRequest, test::kIdRequest), test::kStatusRequest));
}

TEST(VPrinterProgram, RefusesBadOptions) {
  // Options that are wrong: a usage error.
  for (std::vector<std::string> args : {std::vector<std::string>{"--status", "xyz"},
                                        {"--stall-after"},
                                        {"--bogus"},
                                        {"--pty", "--device", "/dev/null"},
                                        {"--baud", "0"},
                                        {"--render", "/dev/null"},
                                        {"--render", "/dev/null", "--png", "/tmp", "--pty"}}) {
    VPrinter vp(args);
    EXPECT_EQ(vp.wait(), 64) << args[0];
  }
  // Options that are right but name what cannot be reached or written.
  for (std::vector<std::string> args : {std::vector<std::string>{"--device", "/nonexistent/tty"},
                                        {"--render", "/nonexistent/rec", "--png", "/tmp"},
                                        {"--png", "/proc/no-pictures-here"}}) {
    VPrinter vp(args);
    EXPECT_EQ(vp.wait(), 2) << args[0];
  }
}

// --png: a picture at each cut while the line is served, the paper after the last cut when it
// ends; --render draws the recording of the same session into the same pictures offline.
TEST(VPrinterProgram, PngDrawsEachReceiptAndRenderDrawsTheRecording) {
  test::TempDir dir;
  VPrinter vp({"--pty", "--link", dir / "tty", "--record", dir / "rec.bin", "--png", dir / "live"});
  ASSERT_EQ(vp.first_line().rfind("/dev/pts/", 0), 0u);
  {
    TtyHost host(dir / "tty");
    ASSERT_TRUE(host.ok());
    static const char kJob[] = "first\n\x1D\x56\x42\x00second\n\x1B\x69third\n";
    const std::string job(kJob, sizeof kJob - 1);
    ASSERT_TRUE(host.write(Bytes(job.begin(), job.end())));
    ASSERT_TRUE(wait_file_size(dir / "rec.bin", job.size()));
    // The two cuts' pictures come while the line is served.
    auto until = std::chrono::steady_clock::now() + 5s;
    while (!exists(dir / "live/receipt-0002.png") && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(exists(dir / "live/receipt-0001.png"));
    EXPECT_TRUE(exists(dir / "live/receipt-0002.png"));
    EXPECT_FALSE(exists(dir / "live/receipt-0003.png"));
  }
  EXPECT_EQ(vp.terminate(), 0);
  EXPECT_TRUE(exists(dir / "live/receipt-0003.png"));  // "third", after the last cut
  EXPECT_FALSE(exists(dir / "live/receipt-0004.png"));

  VPrinter render({"--render", dir / "rec.bin", "--png", dir / "offline"});
  EXPECT_EQ(render.first_line(), dir / "offline/receipt-0001.png");
  EXPECT_EQ(render.wait(), 0);
  for (const char* name : {"receipt-0001.png", "receipt-0002.png", "receipt-0003.png"})
    EXPECT_EQ(slurp(dir / ("offline/" + std::string(name))), slurp(dir / ("live/" + std::string(name)))) << name;
  EXPECT_FALSE(exists(dir / "offline/receipt-0004.png"));
}

// A long session is served in bounded memory: the log, the items and the received bytes keep
// recent entries only (16 MB of receipts once took about 60 times their size).
TEST(VPrinterProgram, ALongSessionStaysInBoundedMemory) {
  SKIP_MEMORY_CHECK_UNDER_ASAN();
  test::TempDir dir;
  VPrinter vp({"--pty", "--link", dir / "tty"});
  ASSERT_EQ(vp.first_line().rfind("/dev/pts/", 0), 0u);
  TtyHost host(dir / "tty");
  ASSERT_TRUE(host.ok());
  std::string receipt;
  for (int i = 0; i < 20; ++i) {
    receipt += "\x1B\x61\x01\x1B\x21\x08item " + std::to_string(i) + "\x1B\x21";
    receipt.push_back('\0');
    receipt += "   $1.00\n";
  }
  receipt += "\x1B\x64\x03\x1D\x56\x42";
  receipt.push_back('\0');
  const size_t kTotal = 16u << 20;
  Bytes chunk;
  while (chunk.size() < (1u << 20)) chunk.insert(chunk.end(), receipt.begin(), receipt.end());
  size_t sent = 0;
  for (; sent < kTotal; sent += chunk.size()) ASSERT_TRUE(host.write(chunk));
  // The last byte is in when the printer has answered a status request sent after them all.
  ASSERT_TRUE(host.write(test::kStatusRequest));
  EXPECT_EQ(host.read(1, 60s), (Bytes{0x16}));
  std::ifstream status("/proc/" + std::to_string(vp.pid()) + "/status");
  long peak_kib = -1;
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) peak_kib = std::stol(line.substr(6));
  ASSERT_GT(peak_kib, 0);
  EXPECT_LT(peak_kib, 100L << 10) << "peak " << peak_kib << " KiB for " << sent << " bytes";
}

// A start that is refused after the link was made takes the link away again.
TEST(VPrinterProgram, RefusedStartLeavesNoLink) {
  for (const char* bad : {"--record", "--log-file"}) {
    SCOPED_TRACE(bad);
    test::TempDir dir;
    VPrinter vp({"--pty", "--link", dir / "tty", bad, dir / "missing/file"});
    EXPECT_EQ(vp.wait(), 2);
    EXPECT_FALSE(exists(dir / "tty"));
  }
}

// A process ID in /proc/PID/stat's sense: running, and not a zombie that nobody reaps.
bool running(long pid) {
  std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  size_t end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}
bool wait_gone(long pid) {
  auto until = std::chrono::steady_clock::now() + 10s;
  while (running(pid)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// A process ID file left by a printer that has gone names no process, or one that is not
// that printer (its ID given to another process later): --stop removes the file and signals
// nobody.
TEST(VPrinterProgram, StopWithAStaleFileSignalsNobody) {
  test::TempDir dir;
  VPrinter other({"30"}, "/bin/sleep");
  ASSERT_GT(other.pid(), 0);
  VPrinter ended({"0"}, "/bin/sleep");
  const long ended_pid = ended.pid();
  ASSERT_EQ(ended.wait(), 0);
  const std::string cases[] = {
      std::to_string(other.pid()) + " 1\n",  // the ID now belongs to a later process
      std::to_string(other.pid()) + "\n",    // no start time, and the process is no vprinter
      std::to_string(ended_pid) + " 1\n",    // nobody
  };
  for (const auto& content : cases) {
    SCOPED_TRACE(content);
    std::ofstream(dir / "pid") << content;
    VPrinter stop({"--stop", dir / "pid"});
    EXPECT_EQ(stop.wait(), 0);
    EXPECT_FALSE(exists(dir / "pid"));
    EXPECT_TRUE(running(other.pid()));
  }
}

// The fixture script as CTest runs it: a start after a printer was killed (an interrupted run)
// replaces it, and a stop after one was killed still removes its link.
TEST(VPrinterFixtureScript, KilledPrintersLeaveNothingBehind) {
  test::TempDir dir;
  const std::string fx = dir / "fx";
  auto script = [&](const char* cmd) {
    VPrinter run({cmd, fx, VPRINTER_PATH}, FIXTURE_SCRIPT);
    return run.wait();
  };
  auto pid_of = [&] { return std::atol(slurp(fx + "/pid").c_str()); };

  ASSERT_EQ(script("start"), 0);
  const long first = pid_of();
  ASSERT_TRUE(running(first));
  ASSERT_EQ(::kill(static_cast<pid_t>(first), SIGKILL), 0);
  ASSERT_TRUE(wait_gone(first));
  EXPECT_TRUE(exists(fx + "/tty")) << "a killed printer leaves its link";

  ASSERT_EQ(script("start"), 0);
  const long second = pid_of();
  EXPECT_NE(second, first);
  {
    TtyHost host(fx + "/tty");
    ASSERT_TRUE(host.write(test::kStatusRequest));
    EXPECT_EQ(host.read(1), (Bytes{0x16}));
  }
  ASSERT_EQ(::kill(static_cast<pid_t>(second), SIGKILL), 0);
  ASSERT_TRUE(wait_gone(second));

  EXPECT_EQ(script("stop"), 0);
  EXPECT_FALSE(exists(fx + "/tty"));
  EXPECT_FALSE(exists(fx + "/pid"));
  EXPECT_EQ(script("stop"), 0) << "a second stop finds nothing to do";
}

}  // namespace
}  // namespace sim

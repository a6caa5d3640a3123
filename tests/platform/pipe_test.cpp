// Named pipes across two processes (this test and pipe_peer), and the server's waits and stop.
#include "platform/pipe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "peer_process.h"
#include "pipe_exchange.h"
#include "platform/time.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <vector>

#include "tests/support/child_process.h"
#endif

namespace {

using platform::PipeClient;
using platform::PipeServer;
using platform::PipeWait;

constexpr int kBoundMs = 20000;

int process_id() {
#ifdef _WIN32
  return static_cast<int>(GetCurrentProcessId());
#else
  return static_cast<int>(getpid());
#endif
}

// A name of this test process alone, in the form the drawer pipe's name has.
std::string unique_name(const char* what) {
  return "\\\\.\\pipe\\QorvaTest\\" + std::string(what) + "-" + std::to_string(process_id());
}

#ifndef _WIN32
// The sockets of these tests live in a directory of their own.
class PipeDirEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/qorva-pipe-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    parent_ = tmpl;
    dir_ = parent_ + "/pipes";  // not there yet: the first server makes it
    setenv("QORVA_PIPE_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    std::system(("rm -rf '" + parent_ + "'").c_str());
  }
  static const std::string& dir() { return dir_; }

 private:
  std::string parent_;
  static inline std::string dir_;
};
const auto* const kPipeDir = testing::AddGlobalTestEnvironment(new PipeDirEnvironment);
#endif

// Reads exactly n bytes (the pipe may hand them over in pieces), or what came before an end.
std::string read_exactly(PipeServer& server, size_t n) {
  std::string got;
  char buf[64];
  while (got.size() < n) {
    const long r = server.read(buf, std::min(sizeof buf, n - got.size()));
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}

// Calls stop() if the test has not finished by the bound, so that a fault never hangs it.
class Watchdog {
 public:
  explicit Watchdog(PipeServer& s) : thread_([this, &s] {
    if (done_.get_future().wait_for(std::chrono::milliseconds(kBoundMs)) ==
        std::future_status::timeout)
      s.stop();
  }) {}
  ~Watchdog() {
    done_.set_value();
    thread_.join();
  }

 private:
  std::promise<void> done_;
  std::thread thread_;
};

TEST(NamedPipe, ServerInAnotherProcessServesClientsOneAfterAnother) {
  const std::string name = unique_name("serve");
  PeerProcess peer;
  ASSERT_TRUE(peer.start({"serve", name, "2"}));

  // The peer makes a new instance for each client; it ends once it has served both.
  EXPECT_EQ(echo_exchange(name, std::string("\x1B\x70\x00\x30\x30", 5), kBoundMs), 0);
  EXPECT_EQ(echo_exchange(name, "second", kBoundMs), 0);
  EXPECT_EQ(peer.wait(kBoundMs), 0);
}

TEST(NamedPipe, SecondClientIsServedOnlyAfterTheFirstLeaves) {
  const std::string name = unique_name("one-at-a-time");
  PipeServer server;
  ASSERT_TRUE(server.create(name, 1024));
  Watchdog watchdog(server);

  PeerProcess first, second;
  ASSERT_TRUE(first.start({"client", name, "first"}));
  ASSERT_EQ(server.wait_for_client(), PipeWait::Connected);
  EXPECT_EQ(read_exactly(server, 5), "first");

  // The second client arrives while the first is served: nothing of it reaches this connection.
  ASSERT_TRUE(second.start({"client", name, "second"}));
  ASSERT_TRUE(server.write("first", 5));
  char rest[16];
  EXPECT_EQ(server.read(rest, sizeof rest), 0);  // the first client has gone, and only it
  EXPECT_EQ(first.wait(kBoundMs), 0);

  server.disconnect();
  ASSERT_EQ(server.wait_for_client(), PipeWait::Connected);
  EXPECT_EQ(read_exactly(server, 6), "second");
  ASSERT_TRUE(server.write("second", 6));
  EXPECT_EQ(second.wait(kBoundMs), 0);
}

// A server and a client of this process, connected to each other.
class ConnectedPipe : public testing::Test {
 protected:
  void SetUp() override {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = unique_name(test->name());
    ASSERT_TRUE(server.create(name));
    watchdog.emplace(server);
    ASSERT_TRUE(client.connect(name, 1000));
    ASSERT_EQ(server.wait_for_client(), PipeWait::Connected);
  }

  PipeServer server;
  PipeClient client;
  std::optional<Watchdog> watchdog;
};

TEST_F(ConnectedPipe, ReadsReturnWhatIsThereUpToTheBufferSize) {
  ASSERT_TRUE(client.write("0123456789", 10));
  std::string got;
  char buf[4];
  while (got.size() < 10) {
    const long n = server.read(buf, sizeof buf);
    ASSERT_GT(n, 0);
    ASSERT_LE(n, 4);
    got.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, "0123456789");

  // Nothing waiting: the client's read gives up at its time-out with 0 and stays connected.
  char one;
  EXPECT_EQ(client.read(&one, 1, 50), 0);
  EXPECT_TRUE(client.is_connected());

  ASSERT_TRUE(server.write("\x16", 1));
  EXPECT_EQ(client.read(&one, 1, kBoundMs), 1);
  EXPECT_EQ(one, '\x16');
}

TEST_F(ConnectedPipe, ServerLeavingShowsAtTheClient) {
  server.disconnect();
  char one;
  EXPECT_EQ(client.read(&one, 1, kBoundMs), 0);
  EXPECT_FALSE(client.is_connected());
  EXPECT_FALSE(client.write("x", 1));
}

TEST_F(ConnectedPipe, ClientLeavingShowsAtTheServer) {
  client.close();
  char buf[8];
  EXPECT_EQ(server.read(buf, sizeof buf), 0);
  EXPECT_FALSE(server.write("x", 1));
}

TEST_F(ConnectedPipe, StopWakesARead) {
  auto reading = std::async(std::launch::async, [&] {
    char buf[8];
    return server.read(buf, sizeof buf);
  });
  EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  server.stop();
  ASSERT_EQ(reading.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready);
  EXPECT_EQ(reading.get(), -1);
  EXPECT_FALSE(server.write("x", 1));
}

TEST(NamedPipe, StopWakesTheWaitForAClientFromAnotherThread) {
  const std::string name = unique_name("stop");
  PipeServer server;
  ASSERT_TRUE(server.create(name));
  auto waiting = std::async(std::launch::async, [&] { return server.wait_for_client(); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  server.stop();
  ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready);
  EXPECT_EQ(waiting.get(), PipeWait::Stopped);
  // Once stopped, always stopped.
  EXPECT_EQ(server.wait_for_client(), PipeWait::Stopped);
  EXPECT_FALSE(server.create(name));
  server.stop();  // a second stop is harmless
}

TEST(NamedPipe, ClientOfAnUnservedNameFailsAtOnce) {
  PipeClient client;
  const auto start = platform::Clock::now();
  EXPECT_FALSE(client.connect(unique_name("nobody"), kBoundMs));
  EXPECT_LT(platform::Clock::now() - start, std::chrono::milliseconds(kBoundMs / 2));
  EXPECT_FALSE(client.is_connected());
  char buf[1];
  EXPECT_EQ(client.read(buf, 1, 0), -1);
  EXPECT_FALSE(client.write("x", 1));
}

#ifdef _WIN32
// A name has one instance, the first server's: a second server, in this process or another,
// cannot add one beside it, and the error says that the name is taken.
TEST(NamedPipe, SecondInstanceOfANameIsRefusedOnWindows) {
  const std::string name = unique_name("second-instance");
  PipeServer first, second;
  ASSERT_TRUE(first.create(name));
  EXPECT_FALSE(second.create(name));
  EXPECT_TRUE(PipeServer::is_name_taken(second.last_error())) << second.last_error();
  PeerProcess peer;
  ASSERT_TRUE(peer.start({"serve", name, "1"}));
  EXPECT_EQ(peer.wait(kBoundMs), 3);  // its create() failed
  PipeClient probe;
  EXPECT_TRUE(probe.connect(name, 1000));
}
#else
// Connects, retrying while the server is not up yet, up to the bound.
bool connect_within(PipeClient& client, const std::string& name, int ms) {
  platform::Deadline deadline(ms);
  while (!deadline.expired()) {
    if (client.connect(name, 100)) return true;
    platform::sleep_ms(10);
  }
  return false;
}

std::string read_reply(PipeClient& client, size_t n) {
  std::string got;
  char buf[64];
  platform::Deadline deadline(kBoundMs);
  while (got.size() < n && !deadline.expired()) {
    const long r = client.read(buf, sizeof buf, deadline.remaining_ms());
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}

TEST(NamedPipe, NameMapsToASocketInThePipeDirectory) {
  const std::string& dir = PipeDirEnvironment::dir();
  const struct {
    std::string name;
    std::string file;
  } cases[] = {
      {"\\\\.\\pipe\\Global\\{719967F0-DCC6-49b5-9C61-DE91175C3187}",
       "Global_{719967F0-DCC6-49b5-9C61-DE91175C3187}"},
      {"\\\\.\\PIPE\\plain", "plain"},
      {"\\\\.\\pipe\\a_b", "a%5Fb"},  // never the same file as a\b
      {"\\\\.\\pipe\\a\\b", "a_b"},
      {"\\\\.\\pipe\\../up", "..%2Fup"},
      {"\\\\.\\pipe\\..", "%2E.."},
      {"\\\\.\\pipe\\sp ace", "sp%20ace"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::pipe_path(c.name), dir + "/" + c.file) << c.name;
}

TEST(NamedPipe, DirectoryMadeAndSocketAreForOwnerAndGroupOnly) {
  const std::string name = unique_name("modes");
  PipeServer server;
  ASSERT_TRUE(server.create(name));
  struct stat st;
  ASSERT_EQ(stat(PipeDirEnvironment::dir().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  ASSERT_EQ(stat(platform::pipe_path(name).c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  server.close();
  EXPECT_NE(stat(platform::pipe_path(name).c_str(), &st), 0);  // the name is free again
}

TEST(NamedPipe, StaleSocketOfACrashedServerIsReplaced) {
  const std::string name = unique_name("stale");
  PeerProcess peer;
  ASSERT_TRUE(peer.start({"crash", name}));
  ASSERT_EQ(peer.wait(kBoundMs), 0);
  struct stat st;
  ASSERT_EQ(stat(platform::pipe_path(name).c_str(), &st), 0);  // left behind
  ASSERT_TRUE(S_ISSOCK(st.st_mode));

  PipeServer server;
  ASSERT_TRUE(server.create(name)) << server.last_error();
  Watchdog watchdog(server);
  PipeClient client;
  ASSERT_TRUE(client.connect(name, 1000));
  ASSERT_EQ(server.wait_for_client(), PipeWait::Connected);
  ASSERT_TRUE(client.write("ok", 2));
  EXPECT_EQ(read_exactly(server, 2), "ok");
}

TEST(NamedPipe, SecondServerOnAServedNameFailsToCreate) {
  const std::string name = unique_name("taken");
  PeerProcess peer;
  ASSERT_TRUE(peer.start({"serve", name, "1"}));
  PipeClient client;
  ASSERT_TRUE(connect_within(client, name, kBoundMs));  // the peer serves the name now

  PipeServer second;
  EXPECT_FALSE(second.create(name));
  EXPECT_EQ(second.last_error(), EADDRINUSE);

  // The failed attempt left the peer's socket alone: its client is still served.
  ASSERT_TRUE(client.write("still", 5));
  EXPECT_EQ(read_reply(client, 5), "still");
  client.close();
  EXPECT_EQ(peer.wait(kBoundMs), 0);
  EXPECT_TRUE(second.create(name));  // free once the peer has gone
}

TEST(NamedPipe, PathThatIsNotADirectoryIsRefused) {
  const std::string file = PipeDirEnvironment::dir() + "-file";
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  const std::string saved = PipeDirEnvironment::dir();
  setenv("QORVA_PIPE_DIR", file.c_str(), 1);
  PipeServer server;
  EXPECT_FALSE(server.create(unique_name("notdir")));
  EXPECT_EQ(server.last_error(), ENOTDIR);
  setenv("QORVA_PIPE_DIR", saved.c_str(), 1);
}

// The refusals of a pipe directory, as the notice sink receives them.
class Notices {
 public:
  Notices() {
    platform::set_pipe_notice_sink([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~Notices() { platform::set_pipe_notice_sink(nullptr); }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Points QORVA_PIPE_DIR at another directory for one scope.
class PipeDirOverride {
 public:
  explicit PipeDirOverride(const std::string& dir) { setenv("QORVA_PIPE_DIR", dir.c_str(), 1); }
  ~PipeDirOverride() { setenv("QORVA_PIPE_DIR", PipeDirEnvironment::dir().c_str(), 1); }
};

// A directory that already exists is taken as it is when it belongs to this user (or root) and
// no one else may write to it; others entering or reading it is harmless, the socket being
// for owner and group. Any other is refused with a line that names it and says why, and its
// mode is never changed, since it may be a shared directory such as /tmp.
TEST(NamedPipe, ExistingDirectoryIsUsedUnlessOthersCanWriteToIt) {
  const struct {
    mode_t mode;
    const char* refusal;  // null: usable
  } cases[] = {{0755, nullptr},          {0700, nullptr},
               {0750, nullptr},          {0705, nullptr},
               {01755, nullptr},         {0770, "its group can write to it (mode 0770)"},
               {0775, "its group can write to it (mode 0775)"},
               {0777, "every user can write to it (mode 0777)"},
               {01777, "every user can write to it (mode 1777)"},
               {0702, "every user can write to it (mode 0702)"}};
  const std::string dir = PipeDirEnvironment::dir() + "-existing";
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << std::oct << c.mode);
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);
    PipeDirOverride in(dir);
    {
      Notices notices;
      PipeServer server;
      testing::internal::CaptureStderr();
      const bool made = server.create(unique_name("existing"));
      const std::string said = testing::internal::GetCapturedStderr();
      EXPECT_EQ(made, c.refusal == nullptr);
      if (c.refusal) {
        const std::string line = "pipe directory " + dir + " refused: " + c.refusal;
        EXPECT_EQ(server.last_error(), EACCES);
        EXPECT_EQ(said, line + "\n");
        EXPECT_EQ(notices.lines(), std::vector<std::string>{line});
      } else {
        EXPECT_EQ(said, "");
        EXPECT_TRUE(notices.lines().empty());
      }
    }
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    ASSERT_EQ(rmdir(dir.c_str()), 0);
  }
}

constexpr uid_t kOtherUser = 65534;

// Lets the other user reach what the tests make below the scratch directory.
void open_scratch_to_others() {
  const std::string& dir = PipeDirEnvironment::dir();
  ASSERT_EQ(chmod(dir.substr(0, dir.rfind('/')).c_str(), 0755), 0);
}

// Another user's directory is refused even with a mode that would do, by the server and by a
// client alike: its owner could put a socket of their own in place of the server's and answer
// its clients. Root's directory is fine for everyone.
TEST(NamedPipe, DirectoryOfAnotherUserIsRefusedByServerAndClient) {
  if (geteuid() != 0) GTEST_SKIP() << "making a directory of another user needs root";
  const std::string name = unique_name("owner");
  const std::string dir = PipeDirEnvironment::dir() + "-owner";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  PipeDirOverride in(dir);
  PipeServer server;
  ASSERT_TRUE(server.create(name));  // root's own
  open_scratch_to_others();
  ASSERT_EQ(chown(dir.c_str(), kOtherUser, kOtherUser), 0);
  const std::string line =
      "pipe directory " + dir + " refused: it belongs to user 65534, neither to this user (0) " +
      "nor to root";
  {
    Notices notices;
    testing::internal::CaptureStderr();
    PipeClient client;
    EXPECT_FALSE(client.connect(name, 1000));
    PipeServer second;
    EXPECT_FALSE(second.create(unique_name("owner-second")));
    EXPECT_EQ(second.last_error(), EACCES);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line + "\n" + line + "\n");
    EXPECT_EQ(notices.lines(), (std::vector<std::string>{line, line}));
  }
  // Back to root, and a client of another user accepts it: the socket's group lets it in.
  ASSERT_EQ(chown(dir.c_str(), 0, 0), 0);
  ASSERT_EQ(chown(platform::pipe_path(name).c_str(), 0, kOtherUser), 0);
  EXPECT_EQ(in_child([&] {
              if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) return 10;
              PipeClient client;
              return client.connect(name, 1000) ? 0 : 1;
            }),
            0);
  server.close();
  ASSERT_EQ(rmdir(dir.c_str()), 0);
}

// A client does not talk to a socket in a directory that others may write to.
TEST(NamedPipe, ClientRefusesADirectoryOthersCanWriteTo) {
  const std::string name = unique_name("client-dir");
  PipeServer server;
  ASSERT_TRUE(server.create(name));
  ASSERT_EQ(chmod(PipeDirEnvironment::dir().c_str(), 0757), 0);
  testing::internal::CaptureStderr();
  PipeClient client;
  const bool connected = client.connect(name, 1000);
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_EQ(chmod(PipeDirEnvironment::dir().c_str(), 0750), 0);
  EXPECT_FALSE(connected);
  EXPECT_EQ(said, "pipe directory " + PipeDirEnvironment::dir() +
                      " refused: every user can write to it (mode 0757)\n");
  EXPECT_TRUE(client.connect(name, 1000));
}

// Without QORVA_PIPE_DIR: root's pipes are in /run/qorva; another user's in
// $XDG_RUNTIME_DIR/qorva, else in ~/.qorva. A server and a client of one user meet there.
TEST(NamedPipe, DefaultDirectoryIsPerUserAndOutsideTmp) {
  const std::string name = unique_name("default");
  const std::string file = platform::pipe_path(name).substr(PipeDirEnvironment::dir().size());
  unsetenv("QORVA_PIPE_DIR");
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved_xdg = xdg ? xdg : "";
  const std::string scratch = PipeDirEnvironment::dir() + "-user";
  ASSERT_EQ(mkdir(scratch.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((scratch + "/run").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((scratch + "/home").c_str(), 0700), 0);
  if (geteuid() == 0) {
    EXPECT_EQ(platform::pipe_path(name), "/run/qorva" + file);
    ASSERT_EQ(chown(scratch.c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(chown((scratch + "/run").c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(chown((scratch + "/home").c_str(), kOtherUser, kOtherUser), 0);
    open_scratch_to_others();
  }
  const int rc = in_child([&] {
    if (geteuid() == 0 && (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0)) return 10;
    setenv("XDG_RUNTIME_DIR", (scratch + "/run").c_str(), 1);
    setenv("HOME", (scratch + "/home").c_str(), 1);
    if (platform::pipe_path(name) != scratch + "/run/qorva" + file) return 1;
    PipeServer server;
    if (!server.create(name)) return 2;
    PipeClient client;
    if (!client.connect(name, 1000)) return 3;
    struct stat st;
    if (stat((scratch + "/run/qorva" + file).c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
      return 4;
    unsetenv("XDG_RUNTIME_DIR");
    if (platform::pipe_path(name) != scratch + "/home/.qorva" + file) return 5;
    setenv("XDG_RUNTIME_DIR", "relative/dir", 1);  // not a directory to trust
    if (platform::pipe_path(name) != scratch + "/home/.qorva" + file) return 6;
    return 0;
  });
  EXPECT_EQ(rc, 0);
  if (saved_xdg.empty())
    unsetenv("XDG_RUNTIME_DIR");
  else
    setenv("XDG_RUNTIME_DIR", saved_xdg.c_str(), 1);
  setenv("QORVA_PIPE_DIR", PipeDirEnvironment::dir().c_str(), 1);
  std::system(("rm -rf '" + scratch + "'").c_str());
}
#endif

}  // namespace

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
#include <unistd.h>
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
// Windows lets any process add an instance to a name that another serves: only a client probe
// (the service object opens the name as a client first) tells that the name is taken.
TEST(NamedPipe, SecondInstanceOfANameIsAllowedOnWindows) {
  const std::string name = unique_name("second-instance");
  PipeServer first, second;
  ASSERT_TRUE(first.create(name));
  EXPECT_TRUE(second.create(name));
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

TEST(NamedPipe, DirectoryAndSocketAreForOwnerAndGroupOnly) {
  const std::string name = unique_name("modes");
  PipeServer server;
  ASSERT_TRUE(server.create(name));
  struct stat st;
  ASSERT_EQ(stat(PipeDirEnvironment::dir().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0770u);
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

// A directory that already exists is taken as it is, or refused when others may enter it:
// there anyone could reach the socket or put one of their own in its place. Its mode is never
// changed, since it may be a shared directory such as /tmp.
TEST(NamedPipe, ExistingDirectoryThatLetsOthersInIsRefusedAndLeftAsItIs) {
  const struct {
    mode_t mode;
    bool usable;
  } cases[] = {{0770, true}, {0700, true}, {0750, true},
               {0777, false}, {01777, false}, {0705, false}, {0772, false}};
  const std::string saved = PipeDirEnvironment::dir();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << std::oct << c.mode);
    const std::string dir = saved + "-existing";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);
    setenv("QORVA_PIPE_DIR", dir.c_str(), 1);
    {
      PipeServer server;
      EXPECT_EQ(server.create(unique_name("existing")), c.usable);
      if (!c.usable) {
        EXPECT_EQ(server.last_error(), EACCES);
      }
    }
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    setenv("QORVA_PIPE_DIR", saved.c_str(), 1);
    ASSERT_EQ(rmdir(dir.c_str()), 0);
  }
}
#endif

}  // namespace

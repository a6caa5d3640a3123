// The drawer command pipe against the virtual printer: what a client's messages make the
// printer receive and what the client gets back, the registry switch, one client after another,
// the end of the server at CloseService and destruction, and a server that meets the name
// already served.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

#include "platform/pipe.h"
#include "platform/registry.h"
#include "platform/time.h"
#include "so/pipe/pipe_thread.h"
#include "tests/support/run_program.h"
#include "tests/support/spine_env.h"
#include "tools/drawerpipe/drawer_client.h"

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace std::chrono_literals;
using sim::Bytes;
using spine::TraceCapture;

namespace {

const Bytes kOpen = {0x1B, 0x70, 0x00, 0x30, 0x30};
const Bytes kQuery = {0x10, 0x04, 0x01};
const Bytes kSelect = {0x1B, 0x3D, 0x01};
const Bytes kIdentify = {0x1D, 0x49, 0x42};
const Bytes kReset = {0x1B, 0x40};

constexpr const char* kServiceOposKey = "SOFTWARE\\OLEforRetail\\ServiceOPOS";
// The device entry of these tests; under Wine the prefix's registry is shared with the tests
// of other programs, hence a name of its own.
constexpr const char* kDeviceKey = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\PipeRX10";
constexpr const char16_t* kDeviceName = u"PipeRX10";

// Long enough for the server's reply bound to pass and its 00 to arrive.
constexpr int kReplyWaitMs = drawer_pipe::kReplyBoundMs + 3000;
// How long a test watches for something that must not happen (a reply, a connection).
constexpr int kQuietMs = 300;

Bytes concat(std::initializer_list<Bytes> parts) { return spine::concat(parts); }

void write_device(int com) {
  platform::RegKey key;
  ASSERT_EQ(platform::RegKey::create(platform::RegRoot::LocalMachine, kDeviceKey, key),
            platform::RegStatus::Ok);
  key.set_string("", "QORVAPTR.POSPrinterSO.1");
  key.set_string("Port", "COM" + std::to_string(com));
  key.set_string("BaudRate", "9600");
}

void set_prtcdr(const std::optional<std::string>& value) {
  platform::RegKey key;
  ASSERT_EQ(platform::RegKey::create(platform::RegRoot::LocalMachine, kServiceOposKey, key),
            platform::RegStatus::Ok);
  if (value) {
    ASSERT_EQ(key.set_string("PRTCDR", *value), platform::RegStatus::Ok);
  } else {
    key.delete_value("PRTCDR");
  }
}

// Natively each test program gets a socket directory of its own for the pipe.
void point_pipes_at_scratch() {
#ifndef _WIN32
  static std::string dir;
  if (dir.empty()) {
    char tmpl[] = "/tmp/qorva-pipe-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  setenv("QORVA_PIPE_DIR", dir.c_str(), 1);
#endif
}


class DrawerPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spine::point_registry_at_scratch();
    point_pipes_at_scratch();
    printer_ = spine::make_printer();
    if (!printer_) GTEST_SKIP() << "no virtual printer reachable";
    write_device(printer_->com());
    so_ = std::make_unique<CPOSPrinterSO>();
  }

  void TearDown() override {
    so_.reset();
    set_prtcdr(std::nullopt);
    platform::RegKey::delete_tree(platform::RegRoot::LocalMachine, kDeviceKey);
    printer_.reset();
  }

  LONG open_service(const std::optional<std::string>& prtcdr = "1") {
    set_prtcdr(prtcdr);
    BStr cls(u"POSPrinter"), name(kDeviceName);
    LONG rc = 0;
    so_->OpenService(cls.get(), name.get(), nullptr, &rc);
    return rc;
  }

  // The drawer pipe drives the printer whether or not an application has claimed it; opening
  // the link directly spares a test the claim's 2.5 s of waits.
  void attach_printer() {
    ASSERT_TRUE(so_internals(*so_).link().OpenLink());
  }

  LONG close_service() {
    LONG rc = 0;
    so_->CloseService(&rc);
    return rc;
  }

  static bool connect(DrawerPipeClient& client, int timeout_ms = 5000) {
    return client.connect(timeout_ms);
  }

  // A printer byte count reached, or a diagnostic of what did arrive.
  ::testing::AssertionResult printer_received(const Bytes& expected) {
    printer_->wait_for_bytes(expected.size(), 5s);
    Bytes got = printer_->received();
    if (got == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "printer received " << sim::hex(got) << ", expected " << sim::hex(expected);
  }

  std::unique_ptr<spine::TestPrinter> printer_;
  std::unique_ptr<CPOSPrinterSO> so_;
};

// ---- the wire protocol ------------------------------------------------------------------------

struct MessageCase {
  const char* what;
  Bytes message;
  const char* status;  // the printer's answer to 10 04 01
  Bytes printed;       // what must reach the printer
  std::optional<uint8_t> reply;
};

// Each message goes over a connection of its own, so that no two are read as one. The bytes
// of an ignored message would show up ahead of the next message's in the printer's recording.
TEST_F(DrawerPipeTest, EachMessageReachesThePrinterAsOneJobAndOnlyAQueryIsAnswered) {
  const Bytes two_opens = concat({kOpen, {0x1B, 0x70, 0x01, 0x30, 0x30}});
  const MessageCase cases[] = {
      {"open the drawer", kOpen, "status 16", kOpen, std::nullopt},
      {"two drawer pulses in one write", two_opens, "status 16", two_opens, std::nullopt},
      {"an open followed by a query is an open", concat({kOpen, kQuery}), "status 16",
       concat({kOpen, kQuery}), std::nullopt},
      {"three bytes of an open", {0x1B, 0x70, 0x00}, "status 16", {}, std::nullopt},
      {"four bytes of an open", {0x1B, 0x70, 0x00, 0x30}, "status 16", {}, std::nullopt},
      {"two bytes of a query", {0x10, 0x04}, "status 16", {}, std::nullopt},
      {"another status request", {0x10, 0x04, 0x02}, "status 16", {}, std::nullopt},
      {"a query, printer ready", kQuery, "status 16", kQuery, 0x16},
      {"a query, paper out", kQuery, "status 12", kQuery, 0x12},
      {"a query, cover open", kQuery, "status 1E", kQuery, 0x00},
      {"a query, printer silent", kQuery, "status none", kQuery, 0x00},
      {"a query with a pulse after it", concat({kQuery, kOpen}), "status 16",
       concat({kQuery, kOpen}), 0x16},
  };

  TraceCapture trace;
  ASSERT_EQ(open_service(), 0);
  attach_printer();
  Bytes expected;
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.what);
    printer_->control(c.status);
    DrawerPipeClient client;
    ASSERT_TRUE(connect(client));
    ASSERT_TRUE(client.send(c.message));
    if (c.reply) {
      Bytes reply = client.read_reply(kReplyWaitMs);
      ASSERT_EQ(reply.size(), 1u);
      EXPECT_EQ(reply[0], *c.reply);
    }
    // Nothing (more) comes back.
    EXPECT_TRUE(client.read_reply(kQuietMs).empty());
    expected.insert(expected.end(), c.printed.begin(), c.printed.end());
    EXPECT_TRUE(printer_received(expected));
  }
  // The ten bytes of the two pulses went out as one job: one hand-over to the queue, traced
  // with its hex dump (which begins with a line feed of its own).
  EXPECT_EQ(trace.count("CPOSPrinterSO::send_to_queue(): pBuffer = \n"
                        "\n1B 70 00 30 30 1B 70 01 \n30 30 "),
            1u);

  // A last message shows that nothing of the ignored ones arrived late.
  DrawerPipeClient last;
  ASSERT_TRUE(connect(last));
  ASSERT_TRUE(last.open_drawer());
  EXPECT_TRUE(printer_received(concat({expected, kOpen})));
}

// The server's trace of one client that opens the drawer, asks for its state and leaves. The
// received bytes are traced as text, so a trace line ends at the first 00 byte of a message.
TEST_F(DrawerPipeTest, OneClientSessionWritesTheServerTraceLinesInOrder) {
  TraceCapture trace;
  ASSERT_EQ(open_service(), 0);
  attach_printer();
  {
    DrawerPipeClient client;
    ASSERT_TRUE(connect(client));
    ASSERT_TRUE(client.open_drawer());
    ASSERT_TRUE(printer_received(kOpen));  // read by the server: the query is a read of its own
    ASSERT_EQ(client.query(kReplyWaitMs), std::optional<uint8_t>(0x16));
  }
  const std::string kWaiting = "Pipe_Thread(): Waiting for pipe connection.";
  platform::Deadline deadline(5000);
  while (trace.count(kWaiting) < 2 && !deadline.expired()) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(trace.count(kWaiting), 2u);

  std::vector<std::string> lines =
      trace.lines_starting({"Pipe_Thread", "ProcessPipeMessage", "Queue_Thread(): Writing",
                            "Queue_Thread(): Error writing"});
  const std::vector<std::string> session = {
      "Pipe_Thread()",
      "Pipe_Thread(): Opening pipe",
      "Pipe_Thread(): Creating pipe",
      "Pipe_Thread(): Pipe created.",
      "Pipe_Thread(): Pipe opened.",
      kWaiting,
      "Pipe_Thread(): Pipe connected.",
      "Pipe_Thread(): Clearing szBuffer.",
      "Pipe_Thread(): Reading from pipe.",
      "Pipe_Thread(): Read from pipe. szBuffer = \x1Bp",
      "ProcessPipeMessage():",
      "ProcessPipeMessage(): \x1Bp",
      "ProcessPipeMessage(): Got COMMAND_OPEN_DRAWER",
      "Pipe_Thread(): Clearing szBuffer.",
      "Pipe_Thread(): Reading from pipe.",
      "Pipe_Thread(): Read from pipe. szBuffer = \x10\x04\x01",
      "ProcessPipeMessage():",
      "ProcessPipeMessage(): \x10\x04\x01",
      "ProcessPipeMessage(): Got COMMAND_QUERY_DRAWER",
      "Queue_Thread(): Writing back to pipe",
      "Pipe_Thread(): Clearing szBuffer.",
      "Pipe_Thread(): Reading from pipe.",
  };
  ASSERT_GT(lines.size(), session.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + session.size()), session);
  // The client's leaving ends the read with the system's text for the error, and the server
  // waits for the next client.
  const std::string kReadError = "Pipe_Thread(): Error reading from pipe. Error: ";
  EXPECT_EQ(lines[session.size()].compare(0, kReadError.size(), kReadError), 0)
      << lines[session.size()];
  EXPECT_EQ(lines.back(), kWaiting);
}

#ifndef _WIN32
// A socket directory that others may write to is refused, and the service object's trace says
// which and why, as standard error does.
TEST_F(DrawerPipeTest, ARefusedSocketDirectoryIsNamedInTheTrace) {
  char tmpl[] = "/tmp/qorva-pipe-open-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  const char* saved = std::getenv("QORVA_PIPE_DIR");
  const std::string before = saved ? saved : "";
  setenv("QORVA_PIPE_DIR", dir.c_str(), 1);
  {
    TraceCapture trace;
    ASSERT_EQ(open_service(), 0);
    const std::string refused = "pipe directory " + dir + " refused: every user can write to it";
    platform::Deadline deadline(5000);
    while (trace.count_starting(refused) == 0 && !deadline.expired()) std::this_thread::sleep_for(5ms);
    EXPECT_GE(trace.count_starting(refused), 1u);
    LONG rc = 0;
    so_->CloseService(&rc);
  }
  setenv("QORVA_PIPE_DIR", before.c_str(), 1);
  rmdir(dir.c_str());
}
#endif

TEST_F(DrawerPipeTest, ClaimedPrinterServesTheDrawerWhenPrtcdrBeginsWithOne) {
  ASSERT_EQ(open_service("10"), 0);
  LONG rc = 0;
  ASSERT_EQ(so_->ClaimDevice(1000, &rc), 0);
  DrawerPipeClient client;
  ASSERT_TRUE(connect(client));
  ASSERT_TRUE(client.open_drawer());
  // The pipe keeps no message boundaries: a query written before the server has read the
  // open would be read with it, as part of the open.
  ASSERT_TRUE(printer_received(concat({kSelect, kIdentify, kReset, kOpen})));
  EXPECT_EQ(client.query(kReplyWaitMs), std::optional<uint8_t>(0x16));
  EXPECT_TRUE(printer_received(concat({kSelect, kIdentify, kReset, kOpen, kQuery})));
}

TEST_F(DrawerPipeTest, OnlyAPrtcdrBeginningWithOneStartsTheServer) {
  const struct {
    std::optional<std::string> prtcdr;
    bool served;
  } cases[] = {{"1", true}, {"10", true},  {"0", false}, {std::nullopt, false},
               {"", false}, {" 1", false}, {"01", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prtcdr ? "PRTCDR \"" + *c.prtcdr + "\"" : "no PRTCDR");
    so_ = std::make_unique<CPOSPrinterSO>();
    ASSERT_EQ(open_service(c.prtcdr), 0);
    DrawerPipeClient client;
    if (!c.served) {
      EXPECT_FALSE(client.connect(kQuietMs));
      continue;
    }
    ASSERT_TRUE(connect(client));
    // The link is closed, so the printer cannot answer: the server still replies.
    EXPECT_EQ(client.query(kReplyWaitMs), std::optional<uint8_t>(0x00));
  }
}

// ---- one client after another ---------------------------------------------------------------

TEST_F(DrawerPipeTest, AClientWaitingForItsTurnIsServedWhenTheFirstLeaves) {
  ASSERT_EQ(open_service(), 0);
  attach_printer();
  DrawerPipeClient first;
  ASSERT_TRUE(connect(first));
  ASSERT_EQ(first.query(kReplyWaitMs), std::optional<uint8_t>(0x16));

  // The second client connects and asks while the first still holds the server.
  std::optional<uint8_t> second_reply;
  std::thread second([&] {
    DrawerPipeClient client;
    if (connect(client, 10000)) second_reply = client.query(kReplyWaitMs);
  });
  std::this_thread::sleep_for(200ms);  // lets it reach its wait; the test holds either way
  first.close();
  second.join();
  EXPECT_EQ(second_reply, std::optional<uint8_t>(0x16));

  // And a third, after both have gone.
  DrawerPipeClient third;
  ASSERT_TRUE(connect(third));
  EXPECT_EQ(third.query(kReplyWaitMs), std::optional<uint8_t>(0x16));
  EXPECT_TRUE(printer_received(concat({kQuery, kQuery, kQuery})));
}

TEST_F(DrawerPipeTest, AClientThatSendsNothingIsDisconnectedAndTheNextOneServed) {
  ASSERT_EQ(open_service(), 0);
  attach_printer();
  DrawerPipeClient idle;
  ASSERT_TRUE(connect(idle));
  DrawerPipeClient next;
  ASSERT_TRUE(connect(next, 10000));
  EXPECT_EQ(next.query(drawer_pipe::kClientIdleMs + kReplyWaitMs), std::optional<uint8_t>(0x16));
  // The idle client got the end of its connection.
  EXPECT_TRUE(idle.read_reply(kReplyWaitMs).empty());
  EXPECT_TRUE(printer_received(kQuery));
}

TEST_F(DrawerPipeTest, CloseServiceAnswersTheQueryBeingServedBeforeItStopsThePipe) {
  ASSERT_EQ(open_service(), 0);
  attach_printer();
  printer_->control("reply-delay 300");
  TraceCapture trace;
  DrawerPipeClient client;
  ASSERT_TRUE(connect(client));
  std::optional<uint8_t> reply;
  std::thread asking([&] { reply = client.query(kReplyWaitMs); });
  // Closed once the server has taken the query and the worker is waiting for the printer.
  for (platform::Deadline d(10000); !d.expired() && trace.count("Queue_Thread(): Got COMMAND_QUERY_DRAWER") == 0;)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(trace.count("Queue_Thread(): Got COMMAND_QUERY_DRAWER"), 1u);
  EXPECT_EQ(close_service(), 0);
  asking.join();
  EXPECT_EQ(reply, std::optional<uint8_t>(0x16));
}

TEST_F(DrawerPipeTest, AThousandQueriesFromOneClientAreAllAnswered) {
  ASSERT_EQ(open_service(), 0);
  attach_printer();
  DrawerPipeClient client;
  ASSERT_TRUE(connect(client));
  int answered = 0;
  for (int i = 0; i < 1000; ++i) {
    auto reply = client.query(kReplyWaitMs);
    ASSERT_TRUE(reply) << "query " << i << " got no reply";
    ASSERT_EQ(*reply, 0x16) << "query " << i;
    ++answered;
  }
  EXPECT_EQ(answered, 1000);
  EXPECT_TRUE(printer_->wait_for_bytes(3000, 10s));
  EXPECT_EQ(printer_->received().size(), 3000u);
}

// ---- clients that misbehave ------------------------------------------------------------------
//
// Each case holds the server in its own way while a well-behaved client asks for the drawer
// state: that one is answered within kAnsweredMs all the same, and the one that misbehaved is
// dropped with a trace line. The link stays closed, so every answer is 00 and comes at once.

constexpr int kAnsweredMs = 3000;

// A well-behaved client: connects, asks, and waits for the answer, all within ms.
std::optional<uint8_t> asks_within(int ms) {
  platform::Deadline deadline(ms);
  DrawerPipeClient client;
  if (!client.connect(ms)) return std::nullopt;
  return client.query(std::max(1, deadline.remaining_ms()));
}

// Waits (bounded) until the trace holds at least n lines equal to line.
bool trace_reaches(TraceCapture& trace, const std::string& line, size_t n, int ms) {
  for (platform::Deadline d(ms); trace.count(line) < n;) {
    if (d.expired()) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST_F(DrawerPipeTest, AClientThatNeverReadsItsRepliesIsDroppedAndTheNextServed) {
  TraceCapture trace;
  ASSERT_EQ(open_service(), 0);
  attach_printer();  // answers at once, so that the answers pile up fast
  DrawerPipeClient hog;
  ASSERT_TRUE(connect(hog));
  // Queries one after another, each once the server has taken the last (so that each is a
  // message of its own with an answer of its own), never reading an answer. Once the pipe is
  // full the server waits in its write.
  const std::string kWriting = "Queue_Thread(): Writing back to pipe";
  std::atomic<bool> stop{false};
  std::thread hogging([&] {
    for (size_t i = 0; i < 20000 && !stop; ++i) {
      if (!hog.send(kQuery)) break;
      for (platform::Deadline d(5000); trace.count(kWriting) <= i && !stop && !d.expired();)
        std::this_thread::sleep_for(200us);
    }
  });
  // The answers stop going out: the server's last line is the one before an answer's write,
  // for a while (or it has already dropped the client).
  const std::string kDropped = "Pipe_Thread(): Client took no reply for " +
                               std::to_string(drawer_pipe::kReplyWriteMs) + " ms";
  size_t seen = 0;
  platform::Deadline still(300), bound(60000);
  for (;;) {
    if (bound.expired()) {
      stop = true;
      hogging.join();
      FAIL() << trace.count(kWriting) << " answers went out unread";
    }
    std::this_thread::sleep_for(10ms);
    if (trace.count_starting(kDropped) > 0) break;
    const auto lines = trace.lines_starting({"Pipe_Thread", "ProcessPipeMessage", "Queue_Thread(): Writing"});
    if (lines.size() != seen) {
      seen = lines.size();
      still = platform::Deadline(300);
    } else if (still.expired() && !lines.empty() && lines.back() == kWriting) {
      break;
    }
  }
  EXPECT_EQ(asks_within(kAnsweredMs), std::optional<uint8_t>(0x16));
  EXPECT_EQ(trace.count_starting(kDropped), 1u);
  stop = true;
  close_service();
  hogging.join();
}

TEST_F(DrawerPipeTest, AClientThatTricklesJunkIsDroppedAndTheNextServed) {
  TraceCapture trace;
  ASSERT_EQ(open_service(), 0);
  DrawerPipeClient trickler;
  ASSERT_TRUE(connect(trickler));
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  // One byte that is no command every 1.5 s: each read gets one within the idle time.
  std::thread trickling([&] {
    std::unique_lock lock(m);
    const uint8_t junk = 0x55;
    while (!done && trickler.send(&junk, 1)) cv.wait_for(lock, 1500ms, [&] { return done; });
  });
  ASSERT_TRUE(trace_reaches(trace, "Pipe_Thread(): Read from pipe. szBuffer = U", 1, 5000));
  const std::optional<uint8_t> reply = asks_within(kAnsweredMs);
  {
    std::lock_guard lock(m);
    done = true;
  }
  cv.notify_all();
  trickling.join();
  EXPECT_EQ(reply, std::optional<uint8_t>(0x00));
  EXPECT_EQ(trace.count("Pipe_Thread(): Client sent no drawer command for " +
                        std::to_string(drawer_pipe::kClientIdleMs) + " ms; disconnected."),
            1u);
}

TEST_F(DrawerPipeTest, AThousandSilentConnectionAttemptsDoNotKeepAClientWaiting) {
  constexpr int kAttempts = 1000;
#ifndef _WIN32
  // This process holds both ends of every connection.
  rlimit files;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  const rlim_t wanted = 3 * kAttempts;
  if (files.rlim_cur < wanted) {
    if (files.rlim_max < wanted) GTEST_SKIP() << "cannot hold " << wanted << " open files";
    files.rlim_cur = wanted;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
  }
#endif
  TraceCapture trace;
  ASSERT_EQ(open_service(), 0);
  // The server is there before the crowd comes.
  ASSERT_EQ(asks_within(kAnsweredMs), std::optional<uint8_t>(0x00));
  std::vector<std::unique_ptr<platform::PipeClient>> crowd;
  int connected = 0;
  for (int i = 0; i < kAttempts; ++i) {
    crowd.push_back(std::make_unique<platform::PipeClient>());
    if (crowd.back()->connect(drawer_pipe::kPipeName, 0)) ++connected;
  }
  EXPECT_GE(connected, 1);
  EXPECT_EQ(asks_within(kAnsweredMs), std::optional<uint8_t>(0x00));
#ifdef _WIN32
  // One instance: the one that got it is dropped for its silence.
  EXPECT_TRUE(trace_reaches(trace, "Pipe_Thread(): Client sent no drawer command for " +
                                       std::to_string(drawer_pipe::kClientIdleMs) +
                                       " ms; disconnected.",
                            1, 5000));
#else
  // The connections that never spoke were closed, those beyond the server's list at once.
  bool told = false;
  for (const std::string& line : trace.lines_starting({"Pipe_Thread(): "}))
    told = told || line.find("waiting connection(s) that had sent nothing closed to make room") !=
                       std::string::npos;
  EXPECT_TRUE(told);
#endif
  crowd.clear();
}

// ---- transactions ----------------------------------------------------------------------------

TEST_F(DrawerPipeTest, DrawerCommandsBypassAnOpenTransaction) {
  ASSERT_EQ(open_service(), 0);
  attach_printer();
  const Bytes collected = {0x41, 0x42, 0x0A};
  {
    // The state of the process while a print call of an open transaction collects output.
    std::lock_guard lock(so_internals(*so_).session().mutex);
    so_internals(*so_).session().write_to_buffer_flag = 1;
    so_internals(*so_).session().transaction_buffer = collected;
  }
  DrawerPipeClient client;
  ASSERT_TRUE(connect(client));
  ASSERT_TRUE(client.open_drawer());
  EXPECT_TRUE(printer_received(kOpen));
  // Collected into the transaction, the query would never reach the printer and the reply
  // bound would pass with 00.
  EXPECT_EQ(client.query(kReplyWaitMs), std::optional<uint8_t>(0x16));
  EXPECT_TRUE(printer_received(concat({kOpen, kQuery})));
  std::lock_guard lock(so_internals(*so_).session().mutex);
  EXPECT_EQ(so_internals(*so_).session().transaction_buffer, collected);
}

// ---- the end of the server ---------------------------------------------------------------------

TEST_F(DrawerPipeTest, AfterCloseServiceNobodyIsServed) {
  ASSERT_EQ(open_service(), 0);
  DrawerPipeClient idle;  // connected and waiting: the server is blocked reading from it
  ASSERT_TRUE(connect(idle));
  ASSERT_EQ(idle.query(kReplyWaitMs), std::optional<uint8_t>(0x00));

  EXPECT_EQ(close_service(), 0);
  // The server let go of the connected client and serves no new one.
  EXPECT_TRUE(idle.read_reply(kReplyWaitMs).empty());
  EXPECT_FALSE(idle.is_connected());
  DrawerPipeClient late;
  EXPECT_FALSE(late.connect(kQuietMs));

  // A later OpenService serves the pipe again.
  ASSERT_EQ(open_service(), 0);
  DrawerPipeClient again;
  ASSERT_TRUE(connect(again));
  EXPECT_EQ(again.query(kReplyWaitMs), std::optional<uint8_t>(0x00));
}

TEST_F(DrawerPipeTest, DestroyingTheObjectEndsTheServer) {
  ASSERT_EQ(open_service(), 0);
  DrawerPipeClient idle;
  ASSERT_TRUE(connect(idle));
  ASSERT_EQ(idle.query(kReplyWaitMs), std::optional<uint8_t>(0x00));
  so_.reset();
  EXPECT_TRUE(idle.read_reply(kReplyWaitMs).empty());
  EXPECT_FALSE(idle.is_connected());
  DrawerPipeClient late;
  EXPECT_FALSE(late.connect(kQuietMs));
}

// ---- robustness ------------------------------------------------------------------------------

// Random messages, some of them dressed as drawer commands, over a few connections, with the
// trace on so that every message is also formatted; then the server must still answer.
// The link stays closed: random bytes could leave the printer inside a command that would
// take the bytes of a later test's query as its data (under Wine one printer serves every test
// of this program). What the server makes of the messages is the same either way.
TEST_F(DrawerPipeTest, RandomBytesNeitherCrashNorHangTheServer) {
  TraceCapture trace;
  ASSERT_EQ(open_service(), 0);
  std::mt19937 random(20240607);
  const Bytes prefixes[] = {kOpen, {0x1B, 0x70, 0x00, 0x30}, {0x10, 0x04}, {0x1B}, {0x10}};
  for (int connection = 0; connection < 6; ++connection) {
    DrawerPipeClient client;
    ASSERT_TRUE(connect(client));
    for (int i = 0; i < 50; ++i) {
      // Mostly short messages, now and then one that fills the server's buffer and more.
      size_t length = random() % 8 == 0 ? 1 + random() % 1500 : 1 + random() % 64;
      Bytes message(length);
      for (auto& b : message) b = static_cast<uint8_t>(random());
      if (random() % 3 == 0) {
        const Bytes& p = prefixes[random() % std::size(prefixes)];
        std::copy_n(p.begin(), std::min(p.size(), message.size()), message.begin());
      }
      // Never a query: nobody here reads replies.
      if (message.size() >= 3 && std::equal(kQuery.begin(), kQuery.end(), message.begin()))
        message[0] = 0;
      ASSERT_TRUE(client.send(message)) << "connection " << connection << ", message " << i;
    }
  }
  DrawerPipeClient after;
  ASSERT_TRUE(connect(after));
  // No printer answers on the closed link: the server still replies, with 00.
  EXPECT_EQ(after.query(kReplyWaitMs), std::optional<uint8_t>(0x00));
  EXPECT_TRUE(printer_->received().empty());
}

// Another server on the name (another process's, here an instance of this one): the service
// object looks again at a slow pace, says so once in its trace, and takes the name over once
// the other server lets it go.
TEST_F(DrawerPipeTest, AnotherServerOnTheNameIsWaitedOutAtASlowPace) {
  platform::PipeServer other;
  ASSERT_TRUE(other.create(drawer_pipe::kPipeName));
  std::mutex m;
  std::vector<platform::Clock::time_point> probes;
  std::thread other_thread([&] {
    uint8_t buf[64];
    while (other.wait_for_client() == platform::PipeWait::Connected) {
      {
        std::lock_guard lock(m);
        probes.push_back(platform::Clock::now());
      }
      while (other.read(buf, sizeof buf) > 0) {
      }
      other.disconnect();
    }
  });
  auto probe_count = [&] {
    std::lock_guard lock(m);
    return probes.size();
  };

  TraceCapture trace;
  ASSERT_EQ(open_service(), 0);
  platform::Deadline deadline(10000);
  while (probe_count() < 3 && !deadline.expired()) std::this_thread::sleep_for(10ms);
  ASSERT_GE(probe_count(), 3u);
  {
    std::lock_guard lock(m);
    // A pause between two looks (each look is one connection); without one they come at once.
    for (size_t i = 1; i < probes.size(); ++i)
      EXPECT_GE(probes[i] - probes[i - 1],
                std::chrono::milliseconds(drawer_pipe::kBusyRetryMs / 2));
  }
  EXPECT_EQ(trace.count("Pipe_Thread(): Pipe is served by another process; retrying every " +
                        std::to_string(drawer_pipe::kBusyRetryMs) + " ms."),
            1u);

  other.stop();
  other_thread.join();
  other.close();
  DrawerPipeClient client;
  ASSERT_TRUE(connect(client, drawer_pipe::kBusyRetryMs * 5));
  EXPECT_EQ(client.query(kReplyWaitMs), std::optional<uint8_t>(0x00));
}

// ---- who may serve and use the pipe --------------------------------------------------------------

// The user lookup of the client, as a test sets it: every process here runs as one user.
std::optional<std::string> g_stub_user;
std::optional<std::string> stub_user(const platform::PipeClient&) { return g_stub_user; }

#ifdef _WIN32
constexpr const char* kSystemUser = "S-1-5-18";
constexpr const char* kOtherUser = "S-1-5-21-1004336348-1177238915-682003330-1013";
#else
constexpr const char* kSystemUser = "0";
constexpr const char* kOtherUser = "4242";
#endif

// The drawer client serves only a server of this user or of the system: another user's could
// answer in the printer's name.
TEST_F(DrawerPipeTest, TheClientRefusesAServerOfAnotherUser) {
  ASSERT_EQ(open_service(), 0);
  struct Case {
    const char* what;
    std::optional<std::string> user;
    bool served;
  };
  const Case cases[] = {{"the system's", kSystemUser, true},
                        {"another user's", kOtherUser, false},
                        {"one whose user cannot be told", std::nullopt, false}};
  platform::set_pipe_server_user_lookup(stub_user);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_stub_user = c.user;
    DrawerPipeClient client;
    const auto started = platform::Clock::now();
    EXPECT_EQ(client.connect(5000), c.served);
    if (c.served) {
      EXPECT_EQ(client.refusal(), "");
      EXPECT_EQ(client.query(kReplyWaitMs), std::optional<uint8_t>(0x00));
      continue;
    }
    // At once, not at the end of the wait, and saying why.
    EXPECT_LT(platform::Clock::now() - started, 2s);
    EXPECT_FALSE(client.is_connected());
    const std::string expected = c.user ? "the drawer pipe's server is refused: the server runs as "
                                        : "the drawer pipe's server is refused: cannot tell which user runs the server";
    EXPECT_EQ(client.refusal().compare(0, expected.size(), expected), 0) << client.refusal();
    if (c.user) {
      EXPECT_NE(client.refusal().find(*c.user), std::string::npos) << client.refusal();
    }
  }
  // The system's own lookup: this process runs the server.
  platform::set_pipe_server_user_lookup(nullptr);
  DrawerPipeClient client;
  ASSERT_TRUE(connect(client));
  EXPECT_EQ(client.query(kReplyWaitMs), std::optional<uint8_t>(0x00));
}

// A name whose only instance another server holds busy is that server's: the service object
// says so and adds no instance of its own beside it.
TEST_F(DrawerPipeTest, ANameTakenByABusyServerIsNotServedBesideIt) {
  platform::PipeServer other;
  ASSERT_TRUE(other.create(drawer_pipe::kPipeName));
  platform::PipeClient holder;
  std::thread accepting([&] { other.wait_for_client(); });
  ASSERT_TRUE(holder.connect(drawer_pipe::kPipeName, 5000));
  accepting.join();

  TraceCapture trace;
  ASSERT_EQ(open_service(), 0);
  const std::string kServedElsewhere = "Pipe_Thread(): Pipe is served by another process; retrying every " +
                                       std::to_string(drawer_pipe::kBusyRetryMs) + " ms.";
  EXPECT_TRUE(trace_reaches(trace, kServedElsewhere, 1, 5000));
  EXPECT_EQ(trace.count("Pipe_Thread(): Pipe created."), 0u);
  close_service();
  other.stop();
  other.close();
}

#ifdef _WIN32
// The pipe the service object serves admits this user, SYSTEM and the Administrators, and no
// one may add instances to it: another process's server on the name fails.
TEST_F(DrawerPipeTest, ThePipeAdmitsOnlyThisUserTheSystemAndAdministrators) {
  ASSERT_EQ(open_service(), 0);
  HANDLE pipe = INVALID_HANDLE_VALUE;
  for (platform::Deadline d(5000); pipe == INVALID_HANDLE_VALUE && !d.expired(); platform::sleep_ms(20))
    pipe = CreateFileA(drawer_pipe::kPipeName, GENERIC_READ | GENERIC_WRITE | READ_CONTROL, 0, nullptr,
                       OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_EQ(GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &sd),
            static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(pipe);
  // No DACL at all would be full access for everyone.
  ASSERT_NE(dacl, nullptr);
  std::vector<std::string> users;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &raw));
    const auto* header = static_cast<const ACE_HEADER*>(raw);
    ASSERT_EQ(header->AceType, ACCESS_ALLOWED_ACE_TYPE);
    const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
    EXPECT_EQ(ace->Mask & FILE_CREATE_PIPE_INSTANCE, 0u) << "entry " << i;
    LPSTR text = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidA(const_cast<DWORD*>(&ace->SidStart), &text));
    users.emplace_back(text);
    LocalFree(text);
  }
  LocalFree(sd);
  for (const char* nobody : {"S-1-1-0" /* Everyone */, "S-1-5-7" /* Anonymous */, "S-1-5-32-545" /* Users */})
    EXPECT_EQ(std::count(users.begin(), users.end(), nobody), 0) << nobody;
  EXPECT_EQ(std::count(users.begin(), users.end(), "S-1-5-18"), 1);      // SYSTEM
  EXPECT_EQ(std::count(users.begin(), users.end(), "S-1-5-32-544"), 1);  // Administrators
  EXPECT_EQ(users.size(), 3u);

  // Another process's server on the name cannot be created (pipe_peer exits 3 then).
  ProgramResult r = run_program(PIPE_PEER_EXE, {"serve", drawer_pipe::kPipeName, "1"});
  EXPECT_EQ(r.exit_code, 3) << r.output;
}
#endif

// ---- the drawerpipe program --------------------------------------------------------------------

TEST_F(DrawerPipeTest, DrawerpipeProgramOpensTheDrawerAndPrintsTheState) {
  const std::string exe = DRAWERPIPE_EXE;
  ProgramResult r = run_program(exe, {"--timeout", "300", "status"});
  EXPECT_EQ(r.exit_code, 2) << r.output;  // not served yet

  ASSERT_EQ(open_service(), 0);
  attach_printer();
  r = run_program(exe, {"open"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(printer_received(kOpen));

  printer_->control("status 12");
  r = run_program(exe, {"status", "2"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, "12\n12\n");

  // A whole second pulse (1B 70 01 30 30) behind the query: a command cut short would leave
  // the printer taking the next test's bytes as the rest of it.
  r = run_program(exe, {"--reply-wait", "2000", "send", "100401", "1B7001", "3030"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, "12\n");
  EXPECT_TRUE(printer_received(
      concat({kOpen, kQuery, kQuery, kQuery, {0x1B, 0x70, 0x01, 0x30, 0x30}})));

  r = run_program(exe, {"send", "1B7"});
  EXPECT_EQ(r.exit_code, 64);
}

}  // namespace

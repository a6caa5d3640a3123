// PtyPrinter: the printer behind a pseudo-terminal, reached as a serial device.
#include <gtest/gtest.h>

#include "sim/posix/line_server.h"
#include "sim/virtual_printer.h"
#include "tty_host.h"

namespace sim {
namespace {

using namespace std::chrono_literals;
using test::cat;
using test::TtyHost;

TEST(PtyPrinter, AnswersOnTheLineItWasAskedOnThroughALink) {
  test::TempDir dir;
  PtyPrinter printer;
  ASSERT_TRUE(printer.ok()) << printer.error();
  ASSERT_TRUE(printer.make_link(dir / "tty"));
  TtyHost host(dir / "tty");
  ASSERT_TRUE(host.ok());
  ASSERT_TRUE(host.write(cat(test::kIdRequest, test::kStatusRequest)));
  EXPECT_EQ(host.read(8), cat(test::kId, {0x16}));
  EXPECT_EQ(printer.received(), cat(test::kIdRequest, test::kStatusRequest));
  PrinterState s = printer.state();
  EXPECT_EQ(s.id_requests, 1u);
  EXPECT_EQ(s.status_requests, 1u);
}

TEST(PtyPrinter, LineSurvivesTheHostClosingAndReopening) {
  PtyPrinter printer;
  ASSERT_TRUE(printer.ok()) << printer.error();
  {
    TtyHost host(printer.slave_path());
    ASSERT_TRUE(host.write({0x1B, 0x40}));
  }
  ASSERT_TRUE(printer.wait_for_bytes(2, 5s));
  TtyHost again(printer.slave_path());
  ASSERT_TRUE(again.write(test::kStatusRequest));
  EXPECT_EQ(again.read(1), (Bytes{0x16}));
  EXPECT_TRUE(printer.wait_for([](const PrinterState& s) { return s.resets == 1; }, 5s));
}

// A reply that is not sent is shown by the next reply arriving first.
TEST(PtyPrinter, MisbehavesAsTold) {
  struct {
    const char* control;
    Bytes requests;
    Bytes first_reply;
  } cases[] = {
      {"id-reply none", cat(test::kIdRequest, test::kStatusRequest), {0x16}},
      {"status none", cat(test::kStatusRequest, test::kIdRequest), test::kId},
      {"status 1E", test::kStatusRequest, {0x1E}},
      {"status 5F 12", test::kStatusRequest, {0x5F, 0x12}},
      {"id-reply 5F 45 50 53 4F 4E 01", test::kIdRequest,
       {0x5F, 0x45, 0x50, 0x53, 0x4F, 0x4E, 0x01}},
      {"", cat(test::kProcessIdRequest, test::kStatusRequest), {0x16}},
      {"process-id-reply 37 22 30 30 30 31 00", test::kProcessIdRequest,
       {0x37, 0x22, 0x30, 0x30, 0x30, 0x31, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control);
    PtyPrinter printer;
    ASSERT_TRUE(printer.ok()) << printer.error();
    ASSERT_TRUE(printer.control(c.control));
    TtyHost host(printer.slave_path());
    ASSERT_TRUE(host.write(c.requests));
    EXPECT_EQ(host.read(c.first_reply.size()), c.first_reply);
  }
}

TEST(PtyPrinter, ReplyDelayHoldsTheReplyBack) {
  PtyPrinter printer;
  ASSERT_TRUE(printer.ok()) << printer.error();
  ASSERT_TRUE(printer.control("reply-delay 400"));
  TtyHost host(printer.slave_path());
  ASSERT_TRUE(host.write(test::kStatusRequest));
  ASSERT_TRUE(printer.wait_for_bytes(3, 5s));
  // Only a lower bound is checked: the reply can be late, never early.
  EXPECT_TRUE(host.read(1, 150ms).empty());
  EXPECT_EQ(host.read(1, 5s), (Bytes{0x16}));
}

TEST(PtyPrinter, StallHoldsTheWriterUntilReadingResumes) {
  PtyPrinter printer;
  ASSERT_TRUE(printer.ok()) << printer.error();
  ASSERT_TRUE(printer.control("stall-after 4"));
  TtyHost host(printer.slave_path());
  ASSERT_TRUE(host.write({1, 2, 3, 4}));
  ASSERT_TRUE(printer.wait_for_bytes(4, 5s));
  // The line fills up and the writer is held.
  size_t written = 0;
  ASSERT_TRUE(host.fill_until_held(&written));
  EXPECT_EQ(printer.received_count(), 4u);
  // Nothing is lost: reading resumes with what the writer left on the line.
  ASSERT_TRUE(printer.control("stall-after none"));
  EXPECT_TRUE(printer.wait_for_bytes(4 + written, 10s));
  EXPECT_EQ(printer.received_count(), 4 + written);
}

TEST(PtyPrinter, HangupClosesTheLineAfterItsBytes) {
  PtyPrinter printer;
  ASSERT_TRUE(printer.ok()) << printer.error();
  ASSERT_TRUE(printer.control("hangup-after 3"));
  TtyHost host(printer.slave_path());
  ASSERT_TRUE(host.write({1, 2, 3, 4, 5}));
  EXPECT_TRUE(host.wait_hangup());
  EXPECT_TRUE(printer.hung_up());
  EXPECT_EQ(printer.received(), (Bytes{1, 2, 3}));
  EXPECT_FALSE(host.write({6}));
}

// With no byte allowed, the line is closed before any comes: a host finds it hung up, or
// cannot open it at all.
TEST(PtyPrinter, HangupAfterNoBytesClosesTheLineAtOnce) {
  PrinterOptions o;
  o.hangup_after = 0;
  PtyPrinter printer(o);
  ASSERT_TRUE(printer.ok()) << printer.error();
  TtyHost host(printer.slave_path());
  if (host.ok()) {
    EXPECT_TRUE(host.wait_hangup());
  }
  EXPECT_TRUE(printer.hung_up());
  EXPECT_TRUE(printer.received().empty());
}

// With a baud rate the printer takes bytes at the line's pace, so that the writer waits for the
// line as it would for a real one; every byte still arrives, in order. The check is a lower
// bound only: the printer may never be faster than the line (a loaded machine may be slower).
TEST(PtyPrinter, BaudPacesTheLine) {
  PrinterOptions o;
  o.baud = 9600;  // 960 bytes a second
  PtyPrinter printer(o);
  ASSERT_TRUE(printer.ok()) << printer.error();
  TtyHost host(printer.slave_path());
  Bytes bytes;
  for (int i = 0; i < 480; ++i) bytes.push_back(static_cast<uint8_t>('A' + i % 26));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(host.write(bytes));
  ASSERT_TRUE(printer.wait_for_bytes(bytes.size(), 10s));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::microseconds(479 * 1000000LL / 960));
  EXPECT_EQ(printer.received(), bytes);
}

// Bytes already on the line when the stop comes are received (and recorded) before run()
// returns; limits still hold. A pipe stands for the line, so that nothing is in flight.
TEST(LineServer, StopReceivesWhatIsAlreadyOnTheLine) {
  for (const char* control : {"", "stall-after 2"}) {
    SCOPED_TRACE(control);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    const uint8_t bytes[] = {0x1B, 0x40, 0x41, 0x0A};
    ASSERT_EQ(::write(p[1], bytes, sizeof bytes), 4);
    LineServer server(p[0], PrinterOptions{});
    ASSERT_TRUE(server.control(control, nullptr));
    server.stop();
    server.run();
    EXPECT_EQ(server.received(), (*control ? Bytes{0x1B, 0x40} : Bytes(bytes, bytes + 4)));
    ::close(p[1]);
  }
}

}  // namespace
}  // namespace sim

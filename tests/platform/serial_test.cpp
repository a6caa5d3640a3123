// SerialPort against a pseudo-terminal peer: line settings, reads of what is there, exclusive
// open, byte transparency both ways, discard, a far end that goes away, flow control that holds;
// and the serial link's exchange on a line held by flow control.
#include "platform/serial.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <utility>
#include <numeric>

#include "platform/time.h"
#include "so/link/serial_link.h"
#include "serial_peer.h"

using platform::IoStatus;
using platform::SerialPort;
using test_io::Bytes;

namespace {

using Ms = std::chrono::milliseconds;

// One byte as one request.
IoStatus write_byte(SerialPort& port, uint8_t b, int wait_ms) {
  size_t written = 0;
  const IoStatus status = port.write(&b, 1, &written, wait_ms);
  EXPECT_EQ(written, status == IoStatus::Ok ? 1u : 0u);
  return status;
}

// What has arrived, without waiting.
size_t read_now(SerialPort& port, uint8_t* buffer, size_t n) {
  size_t got = 0;
  port.read(buffer, n, &got);
  return got;
}

long long elapsed_ms(platform::Clock::time_point since) {
  return std::chrono::duration_cast<Ms>(platform::Clock::now() - since).count();
}

class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    peer_ = test_io::SerialPeer::start(&why);
    ASSERT_NE(peer_, nullptr) << why;
  }

  void open_port(uint32_t baud = 9600) {
    ASSERT_TRUE(port_.open(peer_->com(), baud)) << "error " << port_.last_error();
  }

  // Bytes sent by the peer reach the receive queue a moment later: wait for them, bounded.
  size_t wait_waiting(size_t n, int within_ms = 3000) {
    platform::Deadline end(within_ms);
    size_t w;
    while ((w = port_.bytes_waiting()) < n && !end.expired()) platform::sleep_ms(1);
    return w;
  }

  std::unique_ptr<test_io::SerialPeer> peer_;
  SerialPort port_;
};

TEST_F(SerialPortTest, OpensEightNoParityOneStopAtEveryRateOfTheSetupTool) {
  // The rates the setup tool offers; 14400, 56000, 128000 and 256000 have no termios constant.
  struct Rate {
    uint32_t baud;
    bool standard;
  };
  const Rate rates[] = {{110, true},    {300, true},    {600, true},    {1200, true},
                        {2400, true},   {4800, true},   {9600, true},   {14400, false},
                        {19200, true},  {38400, true},  {56000, false}, {57600, true},
                        {115200, true}, {128000, false}, {256000, false}};
  for (const Rate& r : rates) {
    SCOPED_TRACE(r.baud);
    SerialPort port;
    ASSERT_TRUE(port.open(peer_->com(), r.baud)) << "error " << port.last_error();
    const auto line = peer_->line();
    ASSERT_TRUE(line.has_value());
    if (r.standard || !test_io::under_wine()) {
      EXPECT_EQ(line->baud, r.baud);
    }
    EXPECT_EQ(line->data_bits, 8);
    EXPECT_FALSE(line->parity);
    EXPECT_EQ(line->stop_bits, 1);
  }
}

TEST_F(SerialPortTest, ReadWithNothingWaitingReturnsZeroAtOnce) {
  open_port();
  EXPECT_EQ(port_.bytes_waiting(), 0u);
  uint8_t buf[16];
  const auto t0 = platform::Clock::now();
  EXPECT_EQ(read_now(port_, buf, sizeof buf), 0u);
  // "At once": far below the 2 s that a read left pending would wait.
  EXPECT_LT(elapsed_ms(t0), 1000);
}

TEST_F(SerialPortTest, ReadDeliversNoMoreThanAskedAndLeavesTheRest) {
  open_port();
  ASSERT_TRUE(peer_->send({0x01, 0x02, 0x03, 0x04, 0x05}));
  ASSERT_EQ(wait_waiting(5), 5u);
  uint8_t buf[16] = {};
  ASSERT_EQ(read_now(port_, buf, 1), 1u);
  EXPECT_EQ(buf[0], 0x01);
  EXPECT_EQ(port_.bytes_waiting(), 4u);
  // Asked for more than waits: the count delivered is the count that was there.
  ASSERT_EQ(read_now(port_, buf, sizeof buf), 4u);
  EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{0x02, 0x03, 0x04, 0x05}));
  EXPECT_EQ(read_now(port_, buf, sizeof buf), 0u);
}

TEST_F(SerialPortTest, ReadWaitsForAFirstByteNoLongerThanItsBound) {
  open_port();
  uint8_t buf[8] = {};
  size_t got = 99;
  // Nothing comes: the wait runs out with nothing delivered.
  EXPECT_EQ(port_.read(buf, sizeof buf, &got, 200), IoStatus::TimedOut);
  EXPECT_EQ(got, 0u);
  // A byte that comes while a read waits ends the wait with it.
  auto reading = std::async(std::launch::async, [&] {
    size_t n = 0;
    const IoStatus status = port_.read(buf, sizeof buf, &n, 20000);
    return std::make_pair(status, n);
  });
  ASSERT_TRUE(peer_->send({0x16}));
  ASSERT_EQ(reading.wait_for(Ms(15000)), std::future_status::ready) << "the read waited out its bound";
  const auto [status, n] = reading.get();
  EXPECT_EQ(status, IoStatus::Ok);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(buf[0], 0x16);
}

TEST_F(SerialPortTest, OpeningAnOpenPortKeepsItAsItIs) {
  open_port(9600);
  ASSERT_TRUE(peer_->send({0x16}));
  ASSERT_EQ(wait_waiting(1), 1u);
  EXPECT_TRUE(port_.open(peer_->com(), 19200));
  EXPECT_TRUE(port_.is_open());
  auto line = peer_->line();
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->baud, 9600u);
  // Nothing was reopened or purged: the byte still waits.
  EXPECT_EQ(port_.bytes_waiting(), 1u);
}

TEST_F(SerialPortTest, ASecondOwnerIsRefusedUntilTheFirstLetsGo) {
  if (test_io::under_wine()) GTEST_SKIP() << "Wine does not refuse a second open of a COM port";
  open_port(9600);
  // Opened without sharing: a second owner is refused while the first holds the port...
  SerialPort other;
  EXPECT_FALSE(other.open(peer_->com(), 9600));
  EXPECT_FALSE(other.is_open());
  EXPECT_NE(other.last_error(), 0);
  // ...and gets it once the first lets go.
  port_.close();
  EXPECT_FALSE(port_.is_open());
  EXPECT_TRUE(other.open(peer_->com(), 9600)) << "error " << other.last_error();
}

TEST_F(SerialPortTest, EveryByteValuePassesUnchangedBothWays) {
  // All 256 values: line ends, XON/XOFF, the interrupt and end-of-file characters included,
  // none of which a raw line may translate or swallow.
  Bytes all(256);
  std::iota(all.begin(), all.end(), 0);
  open_port(115200);

  for (uint8_t b : all) ASSERT_EQ(write_byte(port_, b, 1000), IoStatus::Ok) << int(b);
  EXPECT_EQ(peer_->received(all.size(), 5000), all);

  ASSERT_TRUE(peer_->send(all));
  ASSERT_EQ(wait_waiting(all.size()), all.size());
  Bytes in(all.size());
  size_t got = 0;
  while (got < in.size()) {
    const size_t n = read_now(port_, in.data() + got, in.size() - got);
    if (n == 0) break;
    got += n;
  }
  EXPECT_EQ(got, all.size());
  EXPECT_EQ(in, all);
}

TEST_F(SerialPortTest, DiscardInputDropsWhatWaitsOnly) {
  open_port();
  ASSERT_TRUE(peer_->send({0x12, 0x16, 0x1E}));
  ASSERT_EQ(wait_waiting(3), 3u);
  port_.discard_input();
  EXPECT_EQ(port_.bytes_waiting(), 0u);
  uint8_t b = 0;
  EXPECT_EQ(read_now(port_, &b, 1), 0u);
  // The line still works after the discard.
  ASSERT_TRUE(peer_->send({0x16}));
  ASSERT_EQ(wait_waiting(1), 1u);
  ASSERT_EQ(read_now(port_, &b, 1), 1u);
  EXPECT_EQ(b, 0x16);
}

TEST_F(SerialPortTest, WriteFailsOnceTheFarEndIsGone) {
  open_port();
  ASSERT_EQ(write_byte(port_, 0x1B, 1000), IoStatus::Ok);
  ASSERT_TRUE(peer_->drop());
  // A write already on its way may still be taken; within a few bytes the port must say so,
  // each attempt bounded by its wait instead of hanging.
  IoStatus last = IoStatus::Ok;
  const auto t0 = platform::Clock::now();
  for (int i = 0; i < 5 && (last == IoStatus::Ok || last == IoStatus::TimedOut); ++i)
    last = write_byte(port_, 0x40, 500);
  EXPECT_EQ(last, IoStatus::Closed);
  EXPECT_NE(port_.last_error(), 0);
  EXPECT_LT(elapsed_ms(t0), 5 * 500 + 3000);
  uint8_t b;
  EXPECT_EQ(read_now(port_, &b, 1), 0u);
}

TEST_F(SerialPortTest, WriteHeldByFlowControlTimesOutAndTheRequestIsReusable) {
  open_port();
  ASSERT_TRUE(peer_->hold());
  for (uint8_t b : {0xA1, 0xA2}) {
    SCOPED_TRACE(int(b));
    const auto t0 = platform::Clock::now();
    EXPECT_EQ(write_byte(port_, b, 200), IoStatus::TimedOut);
    EXPECT_LT(elapsed_ms(t0), 200 + 3000);
  }
  ASSERT_TRUE(peer_->release());
  ASSERT_EQ(write_byte(port_, 0xA3, 1000), IoStatus::Ok);
  // A byte reported as given up never reaches the printer later: only A3 arrives.
  EXPECT_EQ(peer_->received(1, 3000), (Bytes{0xA3}));
}

// ---- the serial link on the same line ---------------------------------------------------------

TEST_F(SerialPortTest, ALinksExchangeOnAHeldLineEndsWithinItsWholeBound) {
  SerialLink link(peer_->com(), 1200);
  ASSERT_TRUE(link.OpenLink());
  // Two kilobytes the driver takes at once and the line carries in some 17 s at 1200 baud; then
  // the far end holds the line.
  const std::vector<uint8_t> job(2048, 0x41);
  ASSERT_TRUE(link.WriteJob(job.data(), job.size()));
  ASSERT_TRUE(peer_->hold());
  // A request written now waits for the line time of everything ahead of it...
  ASSERT_GT(link.request_wait_ms(3), 15000);
  // ...but an exchange (a health check's status query) keeps its caller's bound as a whole.
  const uint8_t query[] = {0x10, 0x04, 0x01};
  constexpr int kReplyMs = 300;
  auto exchange = std::async(std::launch::async, [&] { return link.Exchange(query, sizeof query, 1, kReplyMs); });
  ASSERT_EQ(exchange.wait_for(Ms(SerialLink::kWholeBoundMs + kReplyMs + 3000)), std::future_status::ready)
      << "the exchange waited for the line's backlog";
  EXPECT_TRUE(exchange.get().empty());
  ASSERT_TRUE(peer_->release());
  // The request was given up whole: only the job reaches the far end.
  EXPECT_EQ(peer_->received(job.size() + sizeof query, 3000), job);
}

TEST(SerialPortClosed, MissingPortDoesNotOpenAndAClosedPortDoesNothing) {
  SerialPort port;
  // No device and no mapping for COM250 on either system.
  EXPECT_FALSE(port.open(250, 9600));
  EXPECT_NE(port.last_error(), 0);
  EXPECT_FALSE(port.is_open());
  EXPECT_EQ(write_byte(port, 0x10, 100), IoStatus::Closed);
  uint8_t b;
  size_t got = 99;
  EXPECT_EQ(port.read(&b, 1, &got, 100), IoStatus::Closed);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(port.bytes_waiting(), 0u);
  port.discard_input();
  port.close();
}

#ifdef _WIN32
TEST(SerialPortDevice, EveryPortNumberUsesTheDeviceNamespace) {
  // The plain "COM10" name does not open; "\\.\COM10" does.
  EXPECT_EQ(SerialPort::device_for(1), "\\\\.\\COM1");
  EXPECT_EQ(SerialPort::device_for(17), "\\\\.\\COM17");
}
#else
TEST_F(SerialPortTest, DeviceComesFromSerialcommElseTtyS) {
  const std::string mapped = SerialPort::device_for(peer_->com());
  EXPECT_EQ(mapped.rfind("/dev/pts/", 0), 0u) << mapped;
  // "COM17" is matched whole: COM1 and COM171 fall back to the ttyS rule.
  EXPECT_EQ(SerialPort::device_for(1), "/dev/ttyS0");
  EXPECT_EQ(SerialPort::device_for(171), "/dev/ttyS170");
  open_port();
  EXPECT_EQ(port_.device_name(), mapped);
}

TEST_F(SerialPortTest, RateZeroIsRefused) {
  // Rate 0 would hang the line up; the port stays closed.
  EXPECT_FALSE(port_.open(peer_->com(), 0));
  EXPECT_FALSE(port_.is_open());
}
#endif

}  // namespace

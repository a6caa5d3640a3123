// The parallel link's register traffic against the printer's register model: the write
// procedure, the status read with its nibble-mode reverse transfer, the results of both ports,
// the identification request, and the bounds that keep an unpowered printer from hanging us.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "platform/portio.h"
#include "sim/virtual_printer.h"
#include "so/command_set.h"
#include "so/link/parallel_link.h"

namespace {

struct Access {
  char op;  // 'R' or 'W'
  uint16_t port;
  uint8_t value;
  bool operator==(const Access&) const = default;
};

void PrintTo(const Access& a, std::ostream* os) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%c %03X %02X", a.op, a.port, a.value);
  *os << buf;
}

// Passes every access on to the model and keeps a log of them.
class RecordingBus : public platform::PortIo {
 public:
  explicit RecordingBus(platform::PortIo& inner) : inner_(inner) {}
  uint8_t in(uint16_t port) override {
    uint8_t v = inner_.in(port);
    log.push_back({'R', port, v});
    return v;
  }
  void out(uint16_t port, uint8_t value) override {
    log.push_back({'W', port, value});
    inner_.out(port, value);
  }
  std::vector<Access> log;

 private:
  platform::PortIo& inner_;
};

class ParallelLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_.attach(&lpt1_);
    bus_.attach(&lpt2_);
    platform::set_port_io(&recorder_);
  }
  void TearDown() override { platform::set_port_io(nullptr); }

  void set_reply(sim::ParallelPortModel& m, sim::Bytes status) {
    sim::PrinterOptions o = m.options();
    o.status_reply = std::move(status);
    m.set_options(o);
  }
  void power_off(sim::ParallelPortModel& m) {
    sim::PrinterOptions o = m.options();
    o.unpowered = true;
    m.set_options(o);
  }
  // The log with the reads dropped and only the writes to one register kept.
  std::vector<uint8_t> writes_to(uint16_t port) const {
    std::vector<uint8_t> v;
    for (const auto& a : recorder_.log)
      if (a.op == 'W' && a.port == port) v.push_back(a.value);
    return v;
  }

  sim::ParallelPortModel lpt1_{sim::ParallelPortModel::kLpt1};
  sim::ParallelPortModel lpt2_{sim::ParallelPortModel::kLpt2};
  sim::PortBus bus_;
  RecordingBus recorder_{bus_};
  ParallelLink lpt1_link_{ParallelLink::kLpt1Base, ParallelLink::FirstCodeRule};
  ParallelLink lpt2_link_{ParallelLink::kLpt2Base, ParallelLink::LastCodeRule};
};

using Clock = std::chrono::steady_clock;

}  // namespace

TEST_F(ParallelLinkTest, WriteIsDataThenBusyPollThenStrobeForEveryByte) {
  const uint8_t job[] = {0x1B, 0x40, 0x41};
  ASSERT_TRUE(lpt1_link_.Write(job, sizeof job));
  std::vector<Access> expected;
  for (uint8_t b : job) {
    expected.push_back({'W', 0x378, b});
    expected.push_back({'R', 0x379, 0});  // value masked below: only "not busy" matters
    expected.push_back({'W', 0x37A, 0x09});
    expected.push_back({'W', 0x37A, 0x08});
  }
  ASSERT_EQ(recorder_.log.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    Access got = recorder_.log[i];
    if (got.op == 'R') {
      EXPECT_TRUE(got.value & 0x80) << "status read " << i << " shows busy";
      got.value = 0;
    }
    EXPECT_EQ(got, expected[i]) << i;
  }
  EXPECT_EQ(lpt1_.received(), (sim::Bytes{0x1B, 0x40, 0x41}));
  EXPECT_TRUE(lpt2_.received().empty());
  // The control register is left with select-in held and the strobe down.
  EXPECT_EQ(bus_.in(0x37A), 0x08);
}

TEST_F(ParallelLinkTest, Lpt2WritesGoToItsOwnRegisters) {
  const uint8_t job[] = {0x0A};
  ASSERT_TRUE(lpt2_link_.Write(job, 1));
  EXPECT_EQ(writes_to(0x278), (std::vector<uint8_t>{0x0A}));
  EXPECT_EQ(writes_to(0x27A), (std::vector<uint8_t>{0x09, 0x08}));
  EXPECT_TRUE(writes_to(0x378).empty());
  EXPECT_EQ(lpt2_.received(), (sim::Bytes{0x0A}));
}

TEST_F(ParallelLinkTest, StatusReadSendsTheQueryThenRunsTheReverseTransfer) {
  set_reply(lpt1_, {0x16});
  EXPECT_EQ(lpt1_link_.QueryStatus(0), std::optional<uint8_t>(0x16));
  EXPECT_EQ(lpt1_.received(), (sim::Bytes{0x10, 0x04, 0x01}));
  // Data: 00 before the negotiation that empties the reverse channel, the three query bytes,
  // then 00 before the negotiation of the reply.
  EXPECT_EQ(writes_to(0x378), (std::vector<uint8_t>{0x00, 0x10, 0x04, 0x01, 0x00}));
  // Control: the reverse channel emptied first: negotiation (06, 07, 04), no data shown, the
  // end (0C, 0E, 0C); three strobes; negotiation from 08: AND F1 OR 06 = 06, OR 01 = 07,
  // AND FC = 04; one byte of two nibbles, each auto feed up (06) and down (04); the end:
  // select in (0C), auto feed up (0E) and down (0C).
  EXPECT_EQ(writes_to(0x37A), (std::vector<uint8_t>{0x06, 0x07, 0x04, 0x0C, 0x0E, 0x0C,
                                                    0x09, 0x08, 0x09, 0x08, 0x09, 0x08, 0x06, 0x07,
                                                    0x04, 0x06, 0x04, 0x06, 0x04, 0x0C, 0x0E, 0x0C}));
  // Each control write follows a read of the control register (read-modify-write), and each
  // nibble's status sample sits between auto feed up and down.
  size_t nibble_samples = 0;
  for (size_t i = 1; i + 1 < recorder_.log.size(); ++i) {
    const Access& a = recorder_.log[i];
    if (a.op == 'W' && a.port == 0x37A && a.value != 0x09 && a.value != 0x08) {
      EXPECT_EQ(recorder_.log[i - 1], (Access{'R', 0x37A, recorder_.log[i - 1].value})) << i;
    }
    if (a.op == 'R' && a.port == 0x379 && recorder_.log[i - 1] == Access{'W', 0x37A, 0x06} &&
        recorder_.log[i + 1].op == 'R' && recorder_.log[i + 1].port == 0x37A)
      ++nibble_samples;
  }
  EXPECT_EQ(nibble_samples, 2u);
}

TEST_F(ParallelLinkTest, ResultRulesOfBothPorts) {
  struct Case {
    sim::Bytes reply;
    uint8_t lpt1, lpt2;
  } cases[] = {
      {{0x16}, 0x16, 0x16},
      {{0x12}, 0x12, 0x12},
      {{0x5F}, 0x1E, 0x1E},
      {{0x5F, 0x12}, 0x1E, 0x12},
      {{0x16, 0x1E}, 0x16, 0x1E},
      // LPT2 looks at the first four bytes only.
      {{0x12, 0x5F, 0x5F, 0x5F, 0x16}, 0x12, 0x12},
  };
  for (const auto& c : cases) {
    set_reply(lpt1_, c.reply);
    set_reply(lpt2_, c.reply);
    EXPECT_EQ(lpt1_link_.QueryStatus(0), std::optional<uint8_t>(c.lpt1)) << sim::hex(c.reply);
    EXPECT_EQ(lpt2_link_.QueryStatus(0), std::optional<uint8_t>(c.lpt2)) << sim::hex(c.reply);
  }
}

TEST_F(ParallelLinkTest, AReplyThatNeverEndsIsCutOffAfterTheBound) {
  set_reply(lpt2_, sim::Bytes(1000, 0x12));
  EXPECT_EQ(lpt2_link_.QueryStatus(0), std::optional<uint8_t>(0x12));
  size_t nibbles = 0;
  for (uint8_t v : writes_to(0x27A)) nibbles += v == 0x06;
  // Each of the two negotiations sets 06 once; every received byte raises auto feed twice.
  EXPECT_EQ(nibbles - 2, 2 * ParallelLink::kMaxReverseBytes);
}

TEST_F(ParallelLinkTest, RepliesNobodyReadAreNotTakenForTheNextAnswer) {
  // What an earlier request left in the reverse channel (the rest of an overlong reply, a
  // transaction's process-ID reply, a drawer query's answer written as a job) is emptied
  // before the next request, so each status read sees its own answer.
  set_reply(lpt1_, sim::Bytes(100, 0x5F));
  EXPECT_EQ(lpt1_link_.QueryStatus(0), std::optional<uint8_t>(0x1E));  // 64 bytes read, 36 left behind
  set_reply(lpt1_, {0x16});
  EXPECT_EQ(lpt1_link_.QueryStatus(0), std::optional<uint8_t>(0x16));
  const uint8_t process_id[] = {0x1D, 0x28, 0x48, 0x06, 0x00, 0x30, 0x30, 0x31, 0x32, 0x33, 0x34};
  sim::PrinterOptions o = lpt1_.options();
  o.process_id_reply = {0x37, 0x22, 0x31, 0x32, 0x33, 0x34, 0x00};
  lpt1_.set_options(o);
  ASSERT_TRUE(lpt1_link_.WriteJob(process_id, sizeof process_id));
  ASSERT_TRUE(lpt1_link_.WriteJob(sim::Bytes{0x10, 0x04, 0x01}.data(), 3));  // a drawer query job
  EXPECT_EQ(lpt1_link_.QueryStatus(0), std::optional<uint8_t>(0x16));
  EXPECT_EQ(lpt1_link_.Exchange(command_set::kIdentify, sizeof command_set::kIdentify, ParallelLink::kMaxReverseBytes, 0), (std::vector<uint8_t>{0x5F, 0x45, 0x50, 0x53, 0x4F, 0x4E, 0x00}));
}

TEST_F(ParallelLinkTest, IdentificationRequestReturnsTheRawReply) {
  std::vector<uint8_t> reply = lpt1_link_.Exchange(command_set::kIdentify, sizeof command_set::kIdentify, ParallelLink::kMaxReverseBytes, 0);
  EXPECT_EQ(reply, (std::vector<uint8_t>{0x5F, 0x45, 0x50, 0x53, 0x4F, 0x4E, 0x00}));
  EXPECT_EQ(lpt1_.received(), (sim::Bytes{0x1D, 0x49, 0x42}));
}

TEST_F(ParallelLinkTest, UnpoweredPrinterFailsWritesAndReadsWithinTheBounds) {
  power_off(lpt1_);
  const uint8_t job[] = {0x41, 0x42, 0x43, 0x44};
  auto start = Clock::now();
  EXPECT_FALSE(lpt1_link_.Write(job, sizeof job));
  // One byte's busy bound, not one per byte: the rest of the job is dropped.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2 * ParallelLink::kBusyWaitMs));
  EXPECT_EQ(writes_to(0x378), (std::vector<uint8_t>{0x41}));
  EXPECT_TRUE(writes_to(0x37A).empty());  // never strobed

  start = Clock::now();
  EXPECT_EQ(lpt1_link_.QueryStatus(0), std::nullopt);
  EXPECT_TRUE(lpt1_link_.Exchange(command_set::kIdentify, sizeof command_set::kIdentify, ParallelLink::kMaxReverseBytes, 0).empty());
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(4 * ParallelLink::kBusyWaitMs));
}

TEST_F(ParallelLinkTest, AbortStopsAJobBetweenBytes) {
  std::atomic<bool> abort{true};
  const uint8_t job[] = {0x41, 0x42};
  EXPECT_FALSE(lpt1_link_.Write(job, sizeof job, &abort));
  EXPECT_TRUE(lpt1_.received().empty());
}

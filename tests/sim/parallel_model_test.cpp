// The parallel-port register model in-process, as a platform::PortIo behind a port bus.
#include <gtest/gtest.h>

#include "lpt_cases.h"
#include "sim/virtual_printer.h"

namespace sim {
namespace {

class RegisterModel : public ::testing::Test {
 public:
  RegisterModel() {
    bus_.attach(&lpt1_);
    bus_.attach(&lpt2_);
  }
  uint8_t in(uint16_t port) { return io().in(port); }
  void out(uint16_t port, uint8_t value) { io().out(port, value); }
  bool control(uint16_t base, const char* line) { return model(base).control(line); }
  Bytes received(uint16_t base) { return model(base).received(); }

 protected:
  platform::PortIo& io() { return bus_; }
  ParallelPortModel& model(uint16_t base) { return base == 0x378 ? lpt1_ : lpt2_; }

  ParallelPortModel lpt1_{ParallelPortModel::kLpt1};
  ParallelPortModel lpt2_{ParallelPortModel::kLpt2};
  PortBus bus_;
};

QORVA_LPT_CASES(RegisterModel)

TEST_F(RegisterModel, ReceivedBytesAreParsedAndOtherPortsFloat) {
  test::LptHost<RegisterModel> host(*this, 0x378);
  ASSERT_TRUE(host.write({0x1B, 0x61, 0x01, 0x41, 0x0A}));
  PrinterState s = lpt1_.state();
  ASSERT_EQ(s.lines.size(), 1u);
  EXPECT_EQ(s.lines[0].text(), "A");
  EXPECT_EQ(s.lines[0].justification, 1);
  EXPECT_TRUE(lpt2_.received().empty());
  EXPECT_EQ(in(0x3BC), 0xFF);
  EXPECT_EQ(in(0x379 + 0x100), 0xFF);
}

TEST_F(RegisterModel, ReplyLeftInTheBufferWaitsForTheNextTransfer) {
  test::LptHost<RegisterModel> host(*this, 0x378);
  // Two requests before one transfer: both replies come, in order.
  ASSERT_TRUE(host.write(test::kStatusRequest));
  EXPECT_EQ(lpt1_.pending_reply(), (Bytes{0x16}));
  auto reply = host.request(test::kIdRequest);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, (Bytes{0x16, 0x5F, 0x45, 0x50, 0x53, 0x4F, 0x4E, 0x00}));
  EXPECT_TRUE(lpt1_.pending_reply().empty());
}

}  // namespace
}  // namespace sim

// Register-traffic cases for a parallel printer, shared by the in-process register model test
// and the test of the "inpout32.dll" that carries the model under Wine.
// QORVA_LPT_CASES(Fixture) defines the tests; Fixture provides
//   uint8_t in(uint16_t port); void out(uint16_t port, uint8_t value);
//   bool control(uint16_t base, const char* line); sim::Bytes received(uint16_t base);
// with printers of default options on LPT1 (0x378) and LPT2 (0x278).
#pragma once

#include <gtest/gtest.h>

#include "lpt_host.h"
#include "sim/virtual_printer.h"

namespace sim::test {

// One register access of the host: a write, a read checked under a mask, or reads repeated
// until the masked value shows (bounded).
struct Access {
  enum Op { Out, In, Until } op;
  uint16_t port;
  uint8_t value;
  uint8_t mask = 0xFF;
};

// The status read of the parallel link on LPT1, access by access, for a printer whose reply to
// 10 04 01 is the single byte 16: the request strobed out, the negotiation (data 00, control
// AND F1 OR 06, OR 01, AND FC), two nibbles with auto-feed as the handshake (16: low nibble 6
// gives status bits 5 and 4 set, 3 clear, 7 set; high nibble 1 gives bit 3 set, 5 and 4 clear,
// 7 set), status bit 3 set after the byte (no more data), then select-in and the two
// acknowledge waits.
inline std::vector<Access> status_read_traffic_for_16() {
  using A = Access;
  std::vector<A> t;
  for (uint8_t b : {0x10, 0x04, 0x01}) {
    t.push_back({A::Out, 0x378, b});
    t.push_back({A::Until, 0x379, 0x80, 0x80});
    t.push_back({A::Out, 0x37A, 0x09});
    t.push_back({A::Out, 0x37A, 0x08});
  }
  const std::vector<A> rest = {
      {A::Out, 0x378, 0x00},
      {A::In, 0x37A, 0x08}, {A::Out, 0x37A, 0x06},
      {A::In, 0x37A, 0x06}, {A::Out, 0x37A, 0x07},
      {A::In, 0x37A, 0x07}, {A::Out, 0x37A, 0x04},
      // low nibble
      {A::In, 0x37A, 0x04}, {A::Out, 0x37A, 0x06},
      {A::In, 0x379, 0xB0, 0xB8},
      {A::In, 0x37A, 0x06}, {A::Out, 0x37A, 0x04},
      // high nibble
      {A::In, 0x37A, 0x04}, {A::Out, 0x37A, 0x06},
      {A::In, 0x379, 0x88, 0xB8},
      {A::In, 0x37A, 0x06}, {A::Out, 0x37A, 0x04},
      // no more data
      {A::In, 0x379, 0x08, 0x08},
      // end of the transfer
      {A::In, 0x37A, 0x04}, {A::Out, 0x37A, 0x0C},
      {A::Until, 0x379, 0x00, 0x40},
      {A::In, 0x37A, 0x0C}, {A::Out, 0x37A, 0x0E},
      {A::Until, 0x379, 0x40, 0x40},
      {A::In, 0x37A, 0x0E}, {A::Out, 0x37A, 0x0C},
  };
  t.insert(t.end(), rest.begin(), rest.end());
  return t;
}

template <typename F>
void run_traffic(F& io, const std::vector<Access>& traffic) {
  for (size_t i = 0; i < traffic.size(); ++i) {
    const Access& a = traffic[i];
    SCOPED_TRACE("access " + std::to_string(i));
    if (a.op == Access::Out) {
      io.out(a.port, a.value);
    } else if (a.op == Access::In) {
      EXPECT_EQ(io.in(a.port) & a.mask, a.value) << std::hex << "port " << a.port;
    } else {
      int n = 0;
      while ((io.in(a.port) & a.mask) != a.value && ++n < 1000) {
      }
      ASSERT_LT(n, 1000) << std::hex << "port " << a.port << " never showed " << int(a.value);
    }
  }
}

inline const Bytes kIdRequest(kIdentifyRequest.begin(), kIdentifyRequest.end());
inline const Bytes kStatusRequest = {0x10, 0x04, 0x01};

}  // namespace sim::test

#define QORVA_LPT_CASES(Fixture)                                                              \
  TEST_F(Fixture, StatusReadTrafficDeliversTheStatusByte) {                                   \
    using namespace sim::test;                                                                \
    run_traffic(*this, status_read_traffic_for_16());                                         \
    EXPECT_EQ(received(0x378), kStatusRequest);                                               \
    /* Back in the forward direction: the next byte is strobed in as data. */                 \
    LptHost<Fixture> host(*this, 0x378);                                                      \
    ASSERT_TRUE(host.write({0x41}));                                                          \
    EXPECT_EQ(received(0x378), (sim::Bytes{0x10, 0x04, 0x01, 0x41}));                         \
  }                                                                                           \
                                                                                              \
  TEST_F(Fixture, RepliesComeThroughTheReverseTransfer) {                                     \
    using namespace sim::test;                                                                \
    struct {                                                                                  \
      uint16_t base;                                                                          \
      const char* control;                                                                    \
      sim::Bytes request, reply;                                                              \
    } cases[] = {                                                                             \
        {0x378, "status 16", kStatusRequest, {0x16}},                                         \
        {0x378, "status 5F", kStatusRequest, {0x5F}},                                         \
        {0x378, "status 5F 12", kStatusRequest, {0x5F, 0x12}},                                \
        {0x378, "", kIdRequest, {0x5F, 0x45, 0x50, 0x53, 0x4F, 0x4E, 0x00}},                  \
        {0x278, "status 5F 12", kStatusRequest, {0x5F, 0x12}},                                \
        {0x278, "status 16", kStatusRequest, {0x16}},                                         \
        {0x278, "", kIdRequest, {0x5F, 0x45, 0x50, 0x53, 0x4F, 0x4E, 0x00}},                  \
    };                                                                                        \
    sim::Bytes sent1, sent2;                                                                  \
    for (const auto& c : cases) {                                                             \
      SCOPED_TRACE(std::string(c.control) + " " + sim::hex(c.request));                       \
      ASSERT_TRUE(control(c.base, c.control));                                                \
      LptHost<Fixture> host(*this, c.base);                                                   \
      auto reply = host.request(c.request);                                                   \
      ASSERT_TRUE(reply.has_value());                                                         \
      EXPECT_EQ(*reply, c.reply);                                                             \
      auto& sent = c.base == 0x378 ? sent1 : sent2;                                           \
      sent.insert(sent.end(), c.request.begin(), c.request.end());                            \
    }                                                                                         \
    /* Only the requests were received: the negotiation's strobe is not data. */              \
    EXPECT_EQ(received(0x378), sent1);                                                        \
    EXPECT_EQ(received(0x278), sent2);                                                        \
  }                                                                                           \
                                                                                              \
  TEST_F(Fixture, UnpoweredPrinterIsBusyForEver) {                                            \
    using namespace sim::test;                                                                \
    ASSERT_TRUE(control(0x378, "unpowered 1"));                                               \
    LptHost<Fixture> host(*this, 0x378);                                                      \
    EXPECT_FALSE(host.wait_status(0x80, 0x80));                                               \
    EXPECT_FALSE(host.request(kStatusRequest).has_value());                                   \
    EXPECT_TRUE(received(0x378).empty());                                                     \
    /* The other port's printer is unaffected. */                                             \
    LptHost<Fixture> other(*this, 0x278);                                                     \
    EXPECT_EQ(other.request(kStatusRequest), (sim::Bytes{0x16}));                             \
  }                                                                                           \
                                                                                              \
  TEST_F(Fixture, StalledPrinterStaysBusyAfterItsBytes) {                                     \
    using namespace sim::test;                                                                \
    ASSERT_TRUE(control(0x378, "stall-after 2"));                                             \
    LptHost<Fixture> host(*this, 0x378);                                                      \
    EXPECT_FALSE(host.write({0x41, 0x42, 0x43}));                                             \
    EXPECT_EQ(received(0x378), (sim::Bytes{0x41, 0x42}));                                     \
    ASSERT_TRUE(control(0x378, "stall-after none"));                                          \
    EXPECT_TRUE(host.write({0x43}));                                                          \
    EXPECT_EQ(received(0x378), (sim::Bytes{0x41, 0x42, 0x43}));                               \
  }

// A test that reaches its printer through a vprinter fixture (cmake/VPrinter.cmake), as the
// tests of programs and, under Wine, the Windows tests do. The fixture's vprinter answers 12.
#include <gtest/gtest.h>

#include "sim/fixture_client.h"
#include "tty_host.h"

namespace sim {
namespace {

using namespace std::chrono_literals;

TEST(VPrinterFixture, LineRecordingLogAndControl) {
  auto fx = FixtureClient::from_environment();
  ASSERT_TRUE(fx.has_value()) << "QORVA_VPRINTER_DIR is not set: run through ctest";
  test::TtyHost host(fx->device());
  ASSERT_TRUE(host.ok()) << fx->device();
  ASSERT_TRUE(host.write(test::cat(test::kIdRequest, test::kStatusRequest)));
  EXPECT_EQ(host.read(8), test::cat(test::kId, {0x12}));
  ASSERT_TRUE(fx->control("status 1E"));
  ASSERT_TRUE(host.write(test::kStatusRequest));
  EXPECT_EQ(host.read(1), (Bytes{0x1E}));
  ASSERT_TRUE(fx->wait_for_recorded(9, 5s));
  EXPECT_EQ(fx->recorded(),
            test::cat(test::cat(test::kIdRequest, test::kStatusRequest), test::kStatusRequest));
  EXPECT_TRUE(fx->wait_for_log("  reply 1E", 5s)) << fx->log();
}

}  // namespace
}  // namespace sim

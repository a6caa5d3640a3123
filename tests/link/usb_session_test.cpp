// A USB printer, with the virtual printer on a pseudo-terminal standing in for the usblp
// device file: the whole application session on a configured device path, and "USB" alone
// choosing the first device of a list that answers as a printer of this family.
#include <gtest/gtest.h>

#include "sim/posix/pty_printer.h"
#include "so/link/usb_link.h"
#include "tests/link/net_printer.h"
#include "tests/link/session.h"

using namespace std::chrono_literals;
using spine::TraceCapture;

namespace {

// The stand-in: the host opens the pseudo-terminal's device path as it opens /dev/usb/lp0,
// writes the printer command set into it and reads the printer's replies back from it.
class UsbStandIn : public spine::PtyBackedPrinter {
 public:
  int com() const override { return 0; }
};

class UsbPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override { spine::point_registry_at_scratch(); }
  void TearDown() override {
    netlink_test::disable_drawer_pipe();
    spine::clear_registry();
  }
};

TEST_F(UsbPrinterTest, AWholeSessionOnTheConfiguredDevice) {
  UsbStandIn printer;
  ASSERT_TRUE(printer.ok());
  netlink_test::write_entry("NetRX10", "USB", printer.path());
  netlink_test::enable_drawer_pipe();
  netlink_test::run_session(printer);
}

TEST_F(UsbPrinterTest, UsbAloneTakesTheFirstDeviceThatIdentifiesItself) {
  UsbStandIn other, silent, ours, later;
  ASSERT_TRUE(other.ok() && silent.ok() && ours.ok() && later.ok());
  other.control("id-reply 5F 45 50 53 4F 4E 01");  // one byte off
  silent.control("id-reply none");
  const std::vector<std::string> devices = {"/nonexistent/usb/lp0", other.path(), silent.path(),
                                            ours.path(), later.path()};
  TraceCapture trace;
  UsbLink link("", [&] { return devices; });
  ASSERT_TRUE(link.OpenLink());
  EXPECT_EQ(link.device_path(), ours.path());
  const sim::Bytes identify = {0x1D, 0x49, 0x42};
  for (UsbStandIn* asked : {&other, &silent, &ours}) {
    ASSERT_TRUE(asked->wait_for_bytes(3, 2s));
    EXPECT_EQ(asked->received(), identify);
  }
  EXPECT_TRUE(later.received().empty());
  EXPECT_EQ(trace.count_starting("UsbLink::OpenLink(): " + other.path() + " did not identify itself"), 1u);
  EXPECT_EQ(trace.count_starting("UsbLink::OpenLink(): " + silent.path() + " did not identify itself"), 1u);

  // The chosen device carries jobs and replies; a reopen takes the same device again.
  EXPECT_EQ(link.QueryStatus(1000), std::optional<uint8_t>(0x16));
  ASSERT_TRUE(link.Close());
  ASSERT_TRUE(link.Reopen());
  EXPECT_EQ(link.device_path(), ours.path());
  const uint8_t job[] = {'u', 's', 'b', '\n'};
  EXPECT_TRUE(link.WriteJob(job, sizeof job));
  ASSERT_TRUE(ours.wait_for_bytes(10, 2s));
  EXPECT_TRUE(later.received().empty());
}

}  // namespace

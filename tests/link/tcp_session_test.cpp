// A network printer (the virtual printer on a loopback port): the whole application session,
// a printer that closes the connection in the middle of a job, and the connection taken back
// by the next claim or job.
#include <gtest/gtest.h>

#include "platform/text.h"
#include "so/core/so_internal.h"
#include "so/link/tcp_link.h"
#include "tests/link/net_printer.h"
#include "tests/link/session.h"

using namespace std::chrono_literals;
using namespace opos;
using spine::TraceCapture;

namespace {

class TcpPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spine::point_registry_at_scratch();
    printer_ = netlink_test::NetPrinter::from_environment();
    if (!printer_) GTEST_SKIP() << "no network printer fixture";
    netlink_test::write_entry("NetRX10", printer_->port_text());
  }
  void TearDown() override {
    so_.reset();
    netlink_test::disable_drawer_pipe();
    spine::clear_registry();
  }
  LONG open_and_claim() {
    so_ = std::make_unique<CPOSPrinterSO>();
    BStr cls(u"POSPrinter"), name(platform::ansi_to_wide(spine::device_name("NetRX10")));
    LONG rc = 0;
    EXPECT_EQ(so_->OpenService(cls.get(), name.get(), nullptr, &rc), 0);
    return claim();
  }
  LONG claim() {
    LONG rc = 0;
    EXPECT_EQ(so_->ClaimDevice(1000, &rc), rc);
    return rc;
  }
  TcpLink& link() { return dynamic_cast<TcpLink&>(so_internals(*so_).link()); }
  // Claims and waits until the worker has written the claim's last job (it holds the writer
  // lock while it writes one), so that the printer's next move meets an idle link.
  void claim_and_settle() {
    ASSERT_EQ(open_and_claim(), 0);
    ASSERT_TRUE(printer_->wait_for_bytes(8, 5s));
    auto writer = link().WriterLock();
  }

  std::unique_ptr<netlink_test::NetPrinter> printer_;
  std::unique_ptr<CPOSPrinterSO> so_;
};

TEST_F(TcpPrinterTest, AWholeSessionWithHealthChecksAndDrawerQueries) {
  netlink_test::enable_drawer_pipe();
  netlink_test::run_session(*printer_);
  // The interactive check let go of the object's connection for the dialog's own and took it
  // back: three connections in all, each closed.
  EXPECT_TRUE(printer_->wait_for_log("line closed"));
}

TEST_F(TcpPrinterTest, APrinterThatClosesMidJobFailsTheJobAndTheNextClaimReconnects) {
  claim_and_settle();
  // The printer takes a thousand bytes more and hangs up. A job far larger than every buffer
  // on the way is still being sent when the connection goes. (The printer counts what it has
  // received in its life, earlier tests' bytes included.)
  printer_->control("hangup-after " + std::to_string(printer_->received_in_all() + 1000));
  {
    TraceCapture trace;
    std::vector<uint8_t> job(32u << 20, 'x');
    EXPECT_FALSE(link().WriteJob(job.data(), job.size()));
    EXPECT_FALSE(link().IsOpen());
    EXPECT_EQ(trace.count_starting("TcpLink::WriteJob(): the line was lost after "), 1u)
        << ::testing::PrintToString(trace.lines_starting({"TcpLink"}));
    // Nothing answers on a lost line, and a request says so instead of reading stale bytes.
    printer_->control("hangup-after 0");
    EXPECT_FALSE(link().QueryStatus(500).has_value());
    // Lost, not closed: the request tried to take the line back (a closed one is "not open").
    EXPECT_EQ(trace.count("TcpLink::WriteJob(): the line is back") +
                  trace.count("TcpLink::WriteJob(): the printer is still gone"),
              1u)
        << ::testing::PrintToString(trace.lines_starting({"TcpLink"}));
    EXPECT_EQ(trace.count("TcpLink::WriteJob(): the line is not open"), 0u);
  }
  printer_->control("hangup-after none");
  const size_t before = printer_->received().size();
  // The next claim connects again and identifies the printer.
  EXPECT_EQ(claim(), 0);
  EXPECT_TRUE(link().IsOpen());
  ASSERT_TRUE(printer_->wait_for_bytes(before + 8, 5s));
  const sim::Bytes all = printer_->received();
  const sim::Bytes after(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  EXPECT_EQ(after, (sim::Bytes{0x1B, 0x3D, 0x01, 0x1D, 0x49, 0x42, 0x1B, 0x40}));
}

TEST_F(TcpPrinterTest, AJobAfterALostConnectionConnectsAgain) {
  TraceCapture trace;
  claim_and_settle();
  printer_->control("hangup-after " + std::to_string(printer_->received_in_all()));
  ASSERT_TRUE(printer_->wait_for_log("line closed"));
  printer_->control("hangup-after none");
  const size_t before = printer_->received().size();
  const uint8_t job[] = {'o', 'k', '\n'};
  // The job finds the connection closed by the printer, connects again and goes out whole.
  EXPECT_TRUE(link().WriteJob(job, sizeof job));
  EXPECT_EQ(trace.count("TcpLink::WriteJob(): the printer closed the line; taking it back"), 1u)
      << ::testing::PrintToString(trace.lines_starting({"TcpLink"}));
  EXPECT_EQ(trace.count("TcpLink::WriteJob(): the line is back"), 1u);
  ASSERT_TRUE(printer_->wait_for_bytes(before + 3, 5s));
  EXPECT_EQ(printer_->received().back(), '\n');
  // The status exchange on the new connection answers within the serial link's bounds.
  EXPECT_EQ(link().QueryStatus(1000), std::optional<uint8_t>(0x16));
}

TEST_F(TcpPrinterTest, CloseServiceLetsGoAndNothingReconnects) {
  ASSERT_EQ(open_and_claim(), 0);
  LONG rc = 0;
  EXPECT_EQ(so_->CloseService(&rc), 0);
  EXPECT_FALSE(link().IsOpen());
  const uint8_t job[] = {'n', 'o'};
  TraceCapture trace;
  EXPECT_FALSE(link().WriteJob(job, sizeof job));
  EXPECT_EQ(trace.count("TcpLink::WriteJob(): the line is not open"), 1u);
}

}  // namespace

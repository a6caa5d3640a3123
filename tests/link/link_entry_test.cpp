// USB and network printers without a printer: how the device entry names them, which link the
// factory builds (an entry that names no port: the NullLink), and how a claim fails when the printer is not there (nothing attached, a
// port nobody listens on, a host that never answers), each within its bound, with 111 and a
// trace line that says why.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "platform/text.h"
#include "platform/usb.h"
#include "so/command_set.h"
#include "so/core/so_internal.h"
#include "so/link/null_link.h"
#include "so/link/serial_link.h"
#include "so/link/tcp_link.h"
#include "so/link/usb_link.h"
#include "so/registry/device_registry.h"
#include "tests/link/net_printer.h"

namespace dr = device_registry;
using spine::TraceCapture;
using namespace opos;

namespace {

TEST(NetworkPortText, HostAndPortAfterTheTcpPrefix) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    uint16_t port;
  };
  for (const Case& c : {Case{"127.0.0.1", true, "127.0.0.1", 9100},
                        Case{"printer.local:9101", true, "printer.local", 9101},
                        Case{"[::1]:9100", true, "::1", 9100},
                        Case{"[fe80::1]", true, "fe80::1", 9100},
                        Case{"::1", true, "::1", 9100},
                        Case{"host:65535", true, "host", 65535},
                        Case{"host:65536", false, "", 0},
                        Case{"host:0", false, "", 0},
                        Case{"host:", false, "", 0},
                        Case{"host:91a", false, "", 0},
                        Case{"host:-1", false, "", 0},
                        Case{":9100", false, "", 0},
                        Case{"", false, "", 0},
                        Case{"[::1", false, "", 0},
                        Case{"[::1]x", false, "", 0},
                        Case{"[]:9100", false, "", 0}}) {
    std::string host;
    uint16_t port = 0;
    EXPECT_EQ(dr::parse_tcp_address(c.text, &host, &port), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(host, c.host) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
}

TEST(NetworkPortText, EntryKindsAndTheirValues) {
  struct Case {
    const char* port;
    std::optional<std::string> baud;
    std::optional<std::string> device_path;
    dr::EntryStatus status;
    dr::PortKind kind;
  };
  for (const Case& c : {
           Case{"USB", std::nullopt, std::nullopt, dr::EntryStatus::Ok, dr::PortKind::Usb},
           Case{"USB", std::nullopt, "/dev/usb/lp3", dr::EntryStatus::Ok, dr::PortKind::Usb},
           Case{"TCP:10.1.2.3", std::nullopt, std::nullopt, dr::EntryStatus::Ok, dr::PortKind::Tcp},
           Case{"TCP:10.1.2.3:9", "9600", std::nullopt, dr::EntryStatus::Ok, dr::PortKind::Tcp},
           Case{"TCP:", std::nullopt, std::nullopt, dr::EntryStatus::BadPort, dr::PortKind::Tcp},
           Case{"TCP:host:port", std::nullopt, std::nullopt, dr::EntryStatus::BadPort, dr::PortKind::Tcp},
           // Only the exact names: like "lpt1", these name no port of their kind.
           Case{"usb", std::nullopt, std::nullopt, dr::EntryStatus::Ok, dr::PortKind::Serial},
           Case{"USB001", std::nullopt, std::nullopt, dr::EntryStatus::Ok, dr::PortKind::Serial},
           Case{"tcp:10.1.2.3", std::nullopt, std::nullopt, dr::EntryStatus::Ok, dr::PortKind::Serial},
           Case{"LPT1", std::nullopt, std::nullopt, dr::EntryStatus::Ok, dr::PortKind::Parallel},
           Case{"COM3", std::nullopt, std::nullopt, dr::EntryStatus::NoBaudRate, dr::PortKind::Serial},
       }) {
    SCOPED_TRACE(c.port);
    dr::PrinterEntry e;
    ASSERT_EQ(dr::interpret_printer_entry(c.port, c.baud, e, c.device_path), c.status);
    if (c.status != dr::EntryStatus::Ok) continue;
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.com_number, 0);
    EXPECT_EQ(e.device_path, c.kind == dr::PortKind::Usb ? c.device_path.value_or("") : "");
  }
  // The factory builds the link the entry names.
  dr::PrinterEntry usb, tcp;
  ASSERT_EQ(dr::interpret_printer_entry("USB", std::nullopt, usb, "/dev/usb/lp1"), dr::EntryStatus::Ok);
  ASSERT_EQ(dr::interpret_printer_entry("TCP:[::1]:9101", std::nullopt, tcp), dr::EntryStatus::Ok);
  auto usb_link = make_printer_link(usb);
  auto tcp_link = make_printer_link(tcp);
  ASSERT_NE(dynamic_cast<UsbLink*>(usb_link.get()), nullptr);
  ASSERT_NE(dynamic_cast<TcpLink*>(tcp_link.get()), nullptr);
  EXPECT_EQ(dynamic_cast<UsbLink&>(*usb_link).device_path(), "/dev/usb/lp1");
  EXPECT_EQ(dynamic_cast<TcpLink&>(*tcp_link).host(), "::1");
  EXPECT_EQ(dynamic_cast<TcpLink&>(*tcp_link).port(), 9101);
  EXPECT_EQ(tcp_link->ByteTimeUs(), 0);
}

// A port text that names no port the object can drive gets the NullLink: no printer behind it,
// and every call answered as a serial link without a COM port answers.
TEST(NoPort, AnEntryThatNamesNoPortGetsTheLinkThatDoesNothing) {
  for (const char* port : {"lpt1", "usb", "Keyboard", "COM", "COMx"}) {
    SCOPED_TRACE(port);
    dr::PrinterEntry e;
    ASSERT_EQ(dr::interpret_printer_entry(port, std::string("9600"), e), dr::EntryStatus::Ok);
    const auto link = make_printer_link(e);
    EXPECT_NE(dynamic_cast<NullLink*>(link.get()), nullptr);
  }
  dr::PrinterEntry com3;
  ASSERT_EQ(dr::interpret_printer_entry("COM3", std::string("9600"), com3), dr::EntryStatus::Ok);
  EXPECT_NE(dynamic_cast<SerialLink*>(make_printer_link(com3).get()), nullptr);

  NullLink link(9600);
  // Nothing to open, so nothing fails to open; it never reads as open.
  EXPECT_TRUE(link.OpenLink());
  EXPECT_FALSE(link.IsOpen());
  EXPECT_TRUE(link.Reopen());
  EXPECT_TRUE(link.Close());
  EXPECT_FALSE(link.IsOpen());
  // A job is not written, but none of it is held back for a retry either.
  const uint8_t job[] = {0x1B, 0x40, 0x41};
  EXPECT_FALSE(link.WriteJob(job, sizeof job));
  EXPECT_TRUE(link.WriteJob(job, 0));
  EXPECT_EQ(link.WriteCounted(job, sizeof job), sizeof job);
  const PrinterLink::Piece pieces[] = {{job, 2}, {job + 2, 1}};
  size_t told = 0;
  EXPECT_EQ(link.WriteGather(pieces, 2, nullptr, [&](size_t n) { told += n; }), 3u);
  EXPECT_EQ(told, 3u);
  // Nothing answers.
  EXPECT_TRUE(link.Exchange(command_set::kIdentify, sizeof command_set::kIdentify, 7, 100).empty());
  EXPECT_EQ(link.QueryStatus(100), std::nullopt);
  link.DiscardInput();
  uint8_t reply = 0;
  EXPECT_EQ(link.ReadReply(&reply, 1, 100), 0u);
  EXPECT_TRUE(link.CarriesRawStatus());
  // The entry's speed, as a serial link reports it: ten bit times a byte.
  EXPECT_EQ(link.ByteTimeUs(), 1041);
  EXPECT_EQ(NullLink().ByteTimeUs(), 0);
  // Its writer lock is held by one writer at a time, as every link's.
  auto writer = link.WriterLock();
  std::thread other([&] { EXPECT_FALSE(link.WriterLockWithin(50).owns_lock()); });
  other.join();
}

// The choice among the USB printers present, on a device list of the test's own: devices
// that cannot be opened are passed over, and with none left the link does not open.
TEST(UsbChoice, NothingToOpenIsAFailureWithItsReason) {
  TraceCapture trace;
  UsbLink none("", [] { return std::vector<std::string>{}; });
  EXPECT_FALSE(none.OpenLink());
  EXPECT_FALSE(none.IsOpen());
  EXPECT_EQ(trace.count("UsbLink::OpenLink(): no USB printer is attached"), 1u);
  EXPECT_EQ(none.LastErrorText(), "no USB printer is attached");

  int listed = 0;
  UsbLink missing("", [&] {
    ++listed;
    return std::vector<std::string>{"/nonexistent/usb/lp0", "/nonexistent/usb/lp1"};
  });
  EXPECT_FALSE(missing.OpenLink());
  EXPECT_EQ(listed, 1);
  EXPECT_EQ(trace.count_starting("UsbLink::OpenLink(): cannot open /nonexistent/usb/lp0: "), 1u);
  EXPECT_EQ(trace.count_starting("UsbLink::OpenLink(): cannot open /nonexistent/usb/lp1: "), 1u);
  EXPECT_EQ(trace.count("UsbLink::OpenLink(): none of the 2 USB printers answered as a printer of this family"), 1u);
  EXPECT_EQ(missing.LastErrorText(),
            "none of the 2 USB printers answered the identification request as a printer of this family");
  // A link that never opened writes nothing and reads nothing, and says so.
  const uint8_t job[] = {0x1B, 0x40};
  EXPECT_FALSE(missing.WriteJob(job, sizeof job));
  EXPECT_TRUE(missing.Exchange(job, sizeof job, 1, 100).empty());
  EXPECT_FALSE(missing.QueryStatus(100).has_value());

  // A configured device path is the one device tried; the list is not asked.
  UsbLink configured("/nonexistent/usb/lp7", [&] {
    ++listed;
    return std::vector<std::string>{};
  });
  EXPECT_FALSE(configured.OpenLink());
  EXPECT_EQ(listed, 1);
  EXPECT_EQ(trace.count_starting("UsbLink::OpenLink(): cannot open /nonexistent/usb/lp7: "), 1u);
  // The reason names the device and the system's reason with its code.
  const int code = configured.LastErrorCode();
  EXPECT_NE(code, 0);
  const std::string reason = configured.LastErrorText();
  EXPECT_EQ(reason.rfind("/nonexistent/usb/lp7: ", 0), 0u) << reason;
  const std::string tail = " (system error " + std::to_string(code) + ")";
  ASSERT_GT(reason.size(), std::string("/nonexistent/usb/lp7: ").size() + tail.size()) << reason;
  EXPECT_EQ(reason.substr(reason.size() - tail.size()), tail) << reason;
}

TEST(TcpConnect, APortNobodyListensOnFailsTheOpen) {
  TraceCapture trace;
  const uint16_t port = netlink_test::unused_loopback_port();
  TcpLink link("127.0.0.1", port);
  EXPECT_FALSE(link.OpenLink());
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(trace.count_starting("TcpLink::OpenLink(): no connection to 127.0.0.1 port " +
                                 std::to_string(port) + " within 3000 ms: "),
            1u);
  // The reason a claim gives: the address, the bound and the system's reason with its code.
  const int code = link.LastErrorCode();
  EXPECT_NE(code, 0);
  const std::string head = "no connection to 127.0.0.1 port " + std::to_string(port) + " within 3000 ms: ";
  const std::string tail = " (system error " + std::to_string(code) + ")";
  const std::string reason = link.LastErrorText();
  EXPECT_EQ(reason.rfind(head, 0), 0u) << reason;
  ASSERT_GT(reason.size(), head.size() + tail.size()) << reason;
  EXPECT_EQ(reason.substr(reason.size() - tail.size()), tail) << reason;
}

TEST(TcpConnect, AHostThatNeverAnswersFailsTheOpenAtItsBound) {
  netlink_test::SilentListener silent;
  ASSERT_TRUE(silent.ok());
  TraceCapture trace;
  TcpLink link("127.0.0.1", silent.port());
  EXPECT_FALSE(link.OpenLink());
  // The connection timed out at the link's own bound, not the system's (which is minutes).
  const std::string line = "TcpLink::OpenLink(): no connection to 127.0.0.1 port " +
                           std::to_string(silent.port()) + " within 3000 ms: " +
                           std::to_string(platform::TcpConnection::timed_out_code()) + " ";
  EXPECT_EQ(trace.count_starting(line), 1u) << ::testing::PrintToString(trace.lines());
}

// ---- the service object's claim -------------------------------------------------------------

class MissingPrinterClaim : public ::testing::Test {
 protected:
  void SetUp() override { spine::point_registry_at_scratch(); }
  void TearDown() override {
    so_.reset();
    spine::clear_registry();
  }
  // Opens the entry and claims it: the claim's result.
  LONG open_and_claim(const std::string& port) {
    netlink_test::write_entry("NetRX10", port);
    so_ = std::make_unique<CPOSPrinterSO>();
    BStr cls(u"POSPrinter"), name(platform::ansi_to_wide(spine::device_name("NetRX10")));
    LONG rc = 0;
    EXPECT_EQ(so_->OpenService(cls.get(), name.get(), nullptr, &rc), 0);
    EXPECT_EQ(rc, 0);
    rc = 0;
    EXPECT_EQ(so_->ClaimDevice(1000, &rc), rc);
    EXPECT_EQ(so_internals(*so_).prop(PIDX_Claimed), 0);
    EXPECT_EQ(so_internals(*so_).prop(PIDX_ResultCode), rc);
    return rc;
  }
  // Why the last claim failed, as the control reads it.
  std::string failure_reason() {
    BStr text;
    EXPECT_EQ(so_->GetPropertyString(PIDX_QorvaFailureReason, text.out()), S_OK);
    return platform::wide_to_ansi(text.view());
  }
  std::unique_ptr<CPOSPrinterSO> so_;
};

TEST_F(MissingPrinterClaim, UsbWithNoPrinterAttachedFailsWith111) {
  if (!platform::usb_printer_paths().empty()) GTEST_SKIP() << "a USB printer is attached to this machine";
  TraceCapture trace;
  EXPECT_EQ(open_and_claim("USB"), 111);
  EXPECT_EQ(trace.count("UsbLink::OpenLink(): no USB printer is attached"), 1u);
  EXPECT_EQ(failure_reason(), "cannot open USB: no USB printer is attached");
}

TEST_F(MissingPrinterClaim, NetworkPrinterNotListeningOrNotAnsweringFailsWith111) {
  TraceCapture trace;
  const std::string refused = std::to_string(netlink_test::unused_loopback_port());
  EXPECT_EQ(open_and_claim("TCP:127.0.0.1:" + refused), 111);
  const std::string reason = failure_reason();
  EXPECT_EQ(reason.rfind("cannot open TCP:127.0.0.1:" + refused + ": no connection to 127.0.0.1 port " + refused +
                             " within 3000 ms: ",
                         0),
            0u)
      << reason;
  EXPECT_NE(reason.find(" (system error "), std::string::npos) << reason;
  so_.reset();
  netlink_test::SilentListener silent;
  ASSERT_TRUE(silent.ok());
  EXPECT_EQ(open_and_claim("TCP:127.0.0.1:" + std::to_string(silent.port())), 111);
  EXPECT_EQ(trace.count_starting("TcpLink::OpenLink(): no connection to 127.0.0.1 port "), 2u);
}

TEST_F(MissingPrinterClaim, AMalformedNetworkPortFailsTheOpen) {
  netlink_test::write_entry("NetRX10", "TCP:printer:port");
  CPOSPrinterSO so;
  BStr cls(u"POSPrinter"), name(platform::ansi_to_wide(spine::device_name("NetRX10")));
  LONG rc = 0;
  EXPECT_EQ(so.OpenService(cls.get(), name.get(), nullptr, &rc), 111);
  EXPECT_EQ(rc, 111);
}

}  // namespace

// The link contract, held to every kind of link: a caller's wait for the writer lock behind a
// job is bounded, no exchange reads another's reply, a job on a stalled line fails within its
// bound. One table of link kinds (serial, parallel, network, USB stand-in) against the virtual
// printer; and a health check behind a long network job answers within its bound.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/portio.h"
#include "platform/text.h"
#include "sim/virtual_printer.h"
#include "so/command_set.h"
#include "so/core/POSPrinterSO.h"
#include "so/link/parallel_link.h"
#include "so/link/serial_link.h"
#include "so/link/tcp_link.h"
#include "tests/link/net_printer.h"
#include "tests/support/held_line.h"
#ifndef _WIN32
#include "sim/posix/pty_printer.h"
#include "so/link/usb_link.h"
#endif

using namespace std::chrono_literals;

namespace {

// A printer and a link to it, open.
class Rig {
 public:
  virtual ~Rig() = default;
  virtual PrinterLink& link() = 0;
  // One control line as the virtual printer reads them ("status 12", "stall-after 100").
  virtual void control(const std::string& line) = 0;
  virtual size_t received() = 0;
  // How long a job on a stalled line may take to fail: the link's own bound and the time to
  // fill what the system buffers on the way.
  virtual std::chrono::milliseconds stall_bound() const = 0;
  // A job larger than every buffer on the way to the printer.
  virtual size_t stall_job_bytes() const { return 1u << 20; }
};

class SerialRig : public Rig {
 public:
  explicit SerialRig(std::unique_ptr<spine::TestPrinter> printer) : printer_(std::move(printer)) {
    // A fast line, so that the bytes the system holds ahead of the printer pass in a second or two.
    link_ = std::make_unique<SerialLink>(printer_->com(), 115200);
    EXPECT_TRUE(link_->OpenLink());
  }
  ~SerialRig() override { link_.reset(); }
  PrinterLink& link() override { return *link_; }
  void control(const std::string& line) override { printer_->control(line); }
  size_t received() override { return printer_->received().size(); }
  std::chrono::milliseconds stall_bound() const override { return 15s; }

 private:
  std::unique_ptr<spine::TestPrinter> printer_;
  std::unique_ptr<SerialLink> link_;
};

class ParallelRig : public Rig {
 public:
  ParallelRig() {
    bus_.attach(&lpt1_);
    platform::set_port_io(&bus_);
    link_ = std::make_unique<ParallelLink>(ParallelLink::kLpt1Base, ParallelLink::FirstCodeRule);
    EXPECT_TRUE(link_->OpenLink());
  }
  ~ParallelRig() override {
    link_.reset();
    platform::set_port_io(nullptr);
  }
  PrinterLink& link() override { return *link_; }
  void control(const std::string& line) override {
    sim::PrinterOptions o = lpt1_.options();
    std::string error;
    ASSERT_TRUE(sim::apply_control_line(o, line, &error)) << line << ": " << error;
    lpt1_.set_options(o);
  }
  size_t received() override { return lpt1_.received_count(); }
  std::chrono::milliseconds stall_bound() const override {
    return std::chrono::milliseconds(3 * ParallelLink::kBusyWaitMs);
  }
  size_t stall_job_bytes() const override { return 4096; }

 private:
  sim::ParallelPortModel lpt1_{sim::ParallelPortModel::kLpt1};
  sim::PortBus bus_;
  std::unique_ptr<ParallelLink> link_;
};

class NetworkRig : public Rig {
 public:
  explicit NetworkRig(std::unique_ptr<netlink_test::NetPrinter> printer) : printer_(std::move(printer)) {
    for (const char* line : {"status 16", "reply-delay 0", "stall-after none", "hangup-after none", "baud none"})
      printer_->control(line);
    link_ = std::make_unique<TcpLink>("127.0.0.1", printer_->port());
    EXPECT_TRUE(link_->OpenLink());
  }
  ~NetworkRig() override {
    printer_->control("stall-after none");
    link_.reset();
  }
  PrinterLink& link() override { return *link_; }
  void control(const std::string& line) override { printer_->control(line); }
  size_t received() override { return printer_->received().size(); }
  // The loopback connection's buffers take some megabytes before the sender waits.
  std::chrono::milliseconds stall_bound() const override {
    return std::chrono::milliseconds(StreamLink::kWriteWaitMs) + 10s;
  }
  size_t stall_job_bytes() const override { return 32u << 20; }

 private:
  std::unique_ptr<netlink_test::NetPrinter> printer_;
  std::unique_ptr<TcpLink> link_;
};

#ifndef _WIN32
// The virtual printer on a pseudo-terminal standing in for a usblp device file.
class UsbRig : public Rig {
 public:
  UsbRig() {
    link_ = std::make_unique<UsbLink>(pty_.slave_path());
    EXPECT_TRUE(link_->OpenLink());
  }
  ~UsbRig() override {
    std::string error;
    pty_.control("stall-after none", &error);
    link_.reset();
  }
  PrinterLink& link() override { return *link_; }
  void control(const std::string& line) override {
    std::string error;
    ASSERT_TRUE(pty_.control(line, &error)) << line << ": " << error;
  }
  size_t received() override { return pty_.received_count(); }
  std::chrono::milliseconds stall_bound() const override {
    return std::chrono::milliseconds(StreamLink::kWriteWaitMs) + 5s;
  }

 private:
  sim::PtyPrinter pty_;
  std::unique_ptr<UsbLink> link_;
};
#endif

struct Kind {
  const char* name;
  std::function<std::unique_ptr<Rig>()> make;  // null when this build has no such printer
};

void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

std::unique_ptr<Rig> make_serial() {
  auto printer = spine::make_printer();
  if (!printer) return nullptr;
  return std::make_unique<SerialRig>(std::move(printer));
}

std::unique_ptr<Rig> make_network() {
  auto printer = netlink_test::NetPrinter::from_environment();
  if (!printer) return nullptr;
  return std::make_unique<NetworkRig>(std::move(printer));
}

const Kind kKinds[] = {
    {"Serial", make_serial},
    {"Parallel", [] { return std::unique_ptr<Rig>(std::make_unique<ParallelRig>()); }},
    {"Network", make_network},
#ifndef _WIN32
    {"Usb", [] { return std::unique_ptr<Rig>(std::make_unique<UsbRig>()); }},
#endif
};

class LinkContract : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    spine::point_registry_at_scratch();
    rig_ = GetParam().make();
    if (!rig_) GTEST_SKIP() << "no " << GetParam().name << " printer in this build's tests";
  }
  void TearDown() override { rig_.reset(); }
  std::unique_ptr<Rig> rig_;
};

TEST_P(LinkContract, ACallerBehindAJobWaitsForTheLockNoLongerThanItsBound) {
  PrinterLink& link = rig_->link();
  testlink::HeldLine job(link);
  const auto bound = std::chrono::milliseconds(PrinterLink::kCallerLockWaitMs) + 1500ms;
  auto status = std::async(std::launch::async, [&] { return link.QueryStatus(300); });
  ASSERT_EQ(status.wait_for(bound), std::future_status::ready) << "QueryStatus waited past its bound";
  EXPECT_EQ(status.get(), std::nullopt);
  auto exchange = std::async(std::launch::async, [&] {
    return link.Exchange(command_set::kIdentify, sizeof command_set::kIdentify, sizeof command_set::kIdentificationReply, 300);
  });
  ASSERT_EQ(exchange.wait_for(bound), std::future_status::ready) << "Exchange waited past its bound";
  EXPECT_TRUE(exchange.get().empty());
  auto within = std::async(std::launch::async, [&] { return link.WriterLockWithin(200).owns_lock(); });
  ASSERT_EQ(within.wait_for(bound), std::future_status::ready);
  EXPECT_FALSE(within.get());
  job.release();
  // Once the job is done the line answers again.
  EXPECT_EQ(link.QueryStatus(1000), std::optional<uint8_t>(0x16));
}

TEST_P(LinkContract, NoExchangeReadsAnotherExchangesReply) {
  PrinterLink& link = rig_->link();
  // Answers later than the exchanges wait for, then at once: each answer read is the one the
  // printer gave to that request (its status then), or none.
  for (const int delay : {700, 0}) {
    rig_->control("reply-delay " + std::to_string(delay));
    for (int i = 0; i < 4; ++i) {
      const uint8_t status = i % 2 ? 0x12 : 0x16;
      rig_->control(i % 2 ? "status 12" : "status 16");
      const std::optional<uint8_t> answer = link.QueryStatus(300);
      if (answer) {
        EXPECT_EQ(*answer, status) << "delay " << delay << ", request " << i;
      }
      if (delay == 0) {
        EXPECT_EQ(answer, std::optional<uint8_t>(status)) << "request " << i;
      }
    }
  }
}

TEST_P(LinkContract, AJobOnAStalledLineFailsWithinItsBound) {
  PrinterLink& link = rig_->link();
  rig_->control("stall-after " + std::to_string(rig_->received() + 100));
  std::vector<uint8_t> job(rig_->stall_job_bytes(), 'x');
  auto write = std::async(std::launch::async, [&] { return link.WriteJob(job.data(), job.size()); });
  ASSERT_EQ(write.wait_for(rig_->stall_bound()), std::future_status::ready) << "the job waited past its bound";
  EXPECT_FALSE(write.get());
  rig_->control("stall-after none");
}

INSTANTIATE_TEST_SUITE_P(Kinds, LinkContract, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

// A health check behind ten 99 KB jobs to a network printer reading at a serial line's pace
// (about 90 s of output) answers within its bound.
TEST(NetworkHealthCheck, BehindALongJobAnswersWithinItsBound) {
  spine::point_registry_at_scratch();
  auto printer = netlink_test::NetPrinter::from_environment();
  if (!printer) GTEST_SKIP() << "no network printer fixture";
  for (const char* line : {"status 16", "reply-delay 0", "stall-after none", "hangup-after none", "baud none"})
    printer->control(line);
  netlink_test::write_entry("NetRX10", printer->port_text());
  CPOSPrinterSO so;
  BStr cls(u"POSPrinter"), name(platform::ansi_to_wide(spine::device_name("NetRX10")));
  LONG rc = 0;
  ASSERT_EQ(so.OpenService(cls.get(), name.get(), nullptr, &rc), 0);
  ASSERT_EQ(so.ClaimDevice(1000, &rc), 0);
  printer->control("baud 115200");
  const size_t before = printer->received().size();
  for (int i = 0; i < 10; ++i) {
    std::vector<uint8_t> job(99 * 1024, 'a' + i % 26);
    job.back() = '\n';
    EXPECT_EQ(so_internals(so).send_to_queue(job), 0);
  }
  ASSERT_TRUE(printer->wait_for_bytes(before + 1000, 10s));  // the worker is in the jobs
  auto check = std::async(std::launch::async, [&] {
    LONG check_rc = 0;
    return so.CheckHealth(opos::OPOS_CH_INTERNAL, &check_rc);
  });
  EXPECT_EQ(check.wait_for(3s), std::future_status::ready) << "CheckHealth waited past 3 s";
  check.wait();
  printer->control("baud none");
  so.CloseService(&rc);
  spine::clear_registry();
}

}  // namespace

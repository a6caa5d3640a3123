// The service object against the virtual printer: OpenService reading the device entry,
// ClaimDevice identifying the printer, the output queue and worker delivering jobs, the drawer
// query, and CloseService handing over everything queued.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/portio.h"
#include "platform/text.h"
#include "platform/time.h"
#include "platform/ui_script.h"
#include "so/opos/resource.h"
#include "so/link/null_link.h"
#include "so/link/parallel_link.h"
#include "tests/support/held_line.h"
#include "tests/support/spine_env.h"

using namespace opos;
using namespace spine;
using sim::Bytes;

namespace {

const Bytes kSelect = {0x1B, 0x3D, 0x01};
const Bytes kIdentify = {0x1D, 0x49, 0x42};
const Bytes kReset = {0x1B, 0x40};
const Bytes kDrawerQuery = {0x10, 0x04, 0x01};

using Clock = std::chrono::steady_clock;


}  // namespace

// ---- OpenService and CloseService ---------------------------------------------------------

TEST_F(ServiceTest, OpenServiceReadsTheEntryAndSetsTheOpenValues) {
  {
    // A transaction an earlier session left open must not print in this one.
    std::lock_guard lock(so_internals(*so_).session().mutex);
    so_internals(*so_).session().write_to_buffer_flag = 1;
    so_internals(*so_).session().TRPBuffer_flag = 0;
    so_internals(*so_).session().print_mode_byte = 0x30;
    so_internals(*so_).session().transaction_buffer.assign({0x41, 0x42});
  }
  so_internals(*so_).prop(PIDX_ResultCode) = 106;
  ASSERT_EQ(open(), 0);
  EXPECT_EQ(so_internals(*so_).device_entry().port_text, "COM" + std::to_string(printer_->com()));
  EXPECT_EQ(so_internals(*so_).device_entry().port_type, "COM");
  EXPECT_EQ(so_internals(*so_).device_entry().com_number, printer_->com());
  EXPECT_EQ(so_internals(*so_).device_entry().baud_rate, 9600);
  EXPECT_TRUE(so_internals(*so_).worker().running());

  EXPECT_EQ(so_internals(*so_).prop(PIDX_State), 2);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_ResultCode), 0);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_Claimed), 0);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_PowerState), 2000);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_ServiceObjectVersion), 1007001);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_MapMode), 1);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_RotateSpecial), 1);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_CapCharacterSet), 998);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_CapRecColor), 1);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_RecLinesToPaperCut), 5);
  const int32_t caps[] = {8504, 8516, 8517, 8518, 8519, 8520, 8521, 8522, 8524,
                          8525, 8526, 8527, 8528, 8529, 8531, 8549, 8560};
  for (int32_t c : caps) EXPECT_EQ(so_internals(*so_).prop(c), 1) << c;
  EXPECT_EQ(so_internals(*so_).prop(PIDX_CapRecStamp), 0);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_CapSlpPresent), 0);

  EXPECT_EQ(*so_internals(*so_).string_prop(PIDX_ServiceObjectDescription),
            platform::ansi_to_wide("Printer " + device_name() + " OPOS SO version 3.1.3.7"));
  EXPECT_EQ(*so_internals(*so_).string_prop(PIDX_DeviceDescription), u"RX10 POS Printer");
  EXPECT_EQ(*so_internals(*so_).string_prop(PIDX_CheckHealthText), u"Interactive Check : Canceled");
  EXPECT_EQ(*so_internals(*so_).string_prop(PIDX_CharacterSetList), u"255,437,850,852,858,860,863,865,866,997,998,999,1252");
  EXPECT_EQ(*so_internals(*so_).string_prop(PIDX_RecBarCodeRotationList), u"Normal, Right90, Left90, Rotate180");
  EXPECT_FALSE(so_internals(*so_).string_prop(PIDX_ErrorString));
  {
    std::lock_guard lock(so_internals(*so_).session().mutex);
    EXPECT_EQ(so_internals(*so_).session().DeviceName, device_name());
    EXPECT_EQ(so_internals(*so_).session().write_to_buffer_flag, 0);
    EXPECT_EQ(so_internals(*so_).session().TRPBuffer_flag, 1);
    EXPECT_EQ(so_internals(*so_).session().print_mode_byte, 0);
    EXPECT_TRUE(so_internals(*so_).session().transaction_buffer.empty());
  }

  so_internals(*so_).prop(PIDX_PowerNotify) = 1;
  so_internals(*so_).prop(PIDX_DeviceEnabled) = 1;
  EXPECT_EQ(close(), 0);
  EXPECT_FALSE(so_internals(*so_).worker().running());
  EXPECT_EQ(so_internals(*so_).prop(PIDX_State), 1);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_ResultCode), 101);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_PowerState), 2000);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_MapMode), 0);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_RotateSpecial), 0);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_CapCharacterSet), 0);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_CapRecColor), 0);
  for (int32_t c : caps) EXPECT_EQ(so_internals(*so_).prop(c), c == 8560 ? 1 : 0) << c;
  // What CloseService does not reset stays.
  EXPECT_EQ(so_internals(*so_).prop(PIDX_PowerNotify), 1);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_DeviceEnabled), 1);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_ServiceObjectVersion), 1007001);
  EXPECT_EQ(*so_internals(*so_).string_prop(PIDX_DeviceDescription), u"RX10 POS Printer");
  EXPECT_EQ(so_internals(*so_).trace(), nullptr);
}

TEST_F(ServiceTest, FailedOpenServiceReportsFailureAndLeavesNothingRunning) {
  LONG rc = 0;
  BStr cls(u"POSPrinter"), name(platform::ansi_to_wide(device_name("NoSuchPrinter")));
  EXPECT_EQ(so_->OpenService(cls.get(), name.get(), nullptr, &rc), 111);
  EXPECT_EQ(rc, 111);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_ResultCode), 111);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_State), 1);
  EXPECT_FALSE(so_internals(*so_).worker().running());
  EXPECT_NE(so_internals(*so_).trace(), nullptr);  // the trace log exists until CloseService

  // A serial entry without "BaudRate" is as good as missing; a parallel one needs none.
  write_device("NoBaud", "COM3", std::nullopt);
  EXPECT_EQ(open("NoBaud"), 111);
  write_device("ParallelNoBaud", "LPT1", std::nullopt);
  EXPECT_EQ(open("ParallelNoBaud"), 0);
  EXPECT_EQ(so_internals(*so_).device_entry().baud_rate, 0);
  EXPECT_EQ(so_internals(*so_).device_entry().port_type, "LPT");
  EXPECT_EQ(so_internals(*so_).device_entry().com_number, 0);

  EXPECT_EQ(close(), 0);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_ResultCode), 101);
  EXPECT_EQ(so_internals(*so_).trace(), nullptr);
}

TEST_F(ServiceTest, PortTextsParseAsTheDeviceEntryGivesThem) {
  struct Case {
    const char* port;
    const char* type;
    int com;
  } cases[] = {{"COM10", "COM", 10}, {"COM3", "COM", 3}, {"LPT1", "LPT", 0}, {"lpt1", "lpt", 0},
               {"USB001", "USB", 0}, {"COM", "COM", 0}};
  for (const auto& c : cases) {
    write_device("Parse", c.port);
    ASSERT_EQ(open("Parse"), 0) << c.port;
    EXPECT_EQ(so_internals(*so_).device_entry().port_text, c.port);
    EXPECT_EQ(so_internals(*so_).device_entry().port_type, c.type) << c.port;
    EXPECT_EQ(so_internals(*so_).device_entry().com_number, c.com) << c.port;
    EXPECT_EQ(close(), 0);
  }
}

TEST_F(ServiceTest, OpenServiceTwiceRunsOneWorker) {
  TraceCapture trace;
  ASSERT_EQ(open(), 0);
  ASSERT_EQ(open(), 0);
  ASSERT_TRUE(so_internals(*so_).link().OpenLink());
  so_internals(*so_).send_to_queue({0x41});
  ASSERT_TRUE(printer_->wait_for_bytes(1, 5s));
  EXPECT_EQ(trace.count("Queue_Thread()"), 1u);
  EXPECT_EQ(close(), 0);
  // A new OpenService after CloseService starts a new worker.
  ASSERT_EQ(open(), 0);
  EXPECT_TRUE(so_internals(*so_).worker().running());
  EXPECT_EQ(close(), 0);
  EXPECT_EQ(trace.count("Queue_Thread()"), 2u);
}

TEST_F(ServiceTest, TraceLinesOfTheQueueAndTheWorker) {
  TraceCapture trace;
  ASSERT_EQ(open(), 0);
  ASSERT_TRUE(so_internals(*so_).link().OpenLink());
  so_internals(*so_).send_to_queue({0x1B, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x0A});
  EXPECT_EQ(so_internals(*so_).query_drawer(kDrawerQuery, 2000), 0x16);
  EXPECT_EQ(close(), 0);
  auto lines = trace.lines();
  auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
  EXPECT_TRUE(has("CPOSPrinterSO::OpenService(): DeviceClass = POSPrinter , DeviceName = " +
                  device_name() + " , pDispatch = 0x00000000 , *pRC = 0"));
  EXPECT_TRUE(has("CPOSPrinterSO::send_to_queue(),write_to_buffer_flag = 0"));
  EXPECT_TRUE(has("CPOSPrinterSO::send_to_queue(): pBuffer = \n\n1B 40 41 42 43 44 45 46 \n0A "));
  EXPECT_TRUE(has("Queue_Thread(): Got COMMAND_QUERY_DRAWER"));
  EXPECT_TRUE(has("Queue_Thread(): Read from serial: 0x16"));
  EXPECT_TRUE(has("CPOSPrinterSO::CloseService(): *pRC = 0"));
  EXPECT_GE(trace.count("Queue_Thread(): queue_size = 1"), 1u);
}

// ---- ClaimDevice and ReleaseDevice ---------------------------------------------------------

TEST_F(ServiceTest, ClaimIdentifiesThePrinterAndInitialisesIt) {
  ASSERT_EQ(open(), 0);
  LONG rc = 0;
  EXPECT_EQ(so_->ClaimDevice(1000, &rc), 0);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_Claimed), 1);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_ResultCode), 0);
  EXPECT_TRUE(so_internals(*so_).link().IsOpen());
  ASSERT_TRUE(printer_->wait_for_bytes(8, 5s));
  EXPECT_EQ(printer_->received(), concat({kSelect, kIdentify, kReset}));
  EXPECT_EQ(close(), 0);
  EXPECT_FALSE(so_internals(*so_).link().IsOpen());
  EXPECT_EQ(printer_->received_at_least(10), concat({kSelect, kIdentify, kReset, kReset}));
}

struct BadReply {
  const char* control;
  const char* what;
};

void PrintTo(const BadReply& r, std::ostream* os) { *os << r.control; }

class ClaimRefused : public ServiceTest, public ::testing::WithParamInterface<BadReply> {};

TEST_P(ClaimRefused, ByAPrinterThatDoesNotIdentifyItself) {
  printer_->control(GetParam().control);
  ASSERT_EQ(open(), 0);
  LONG rc = 0;
  EXPECT_EQ(so_->ClaimDevice(0, &rc), 106);
  EXPECT_EQ(rc, 106);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_ResultCode), 106);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_Claimed), 0);
  // The request went out; no initialisation followed it.
  ASSERT_TRUE(printer_->wait_for_bytes(6, 5s));
  EXPECT_EQ(printer_->received(), concat({kSelect, kIdentify}));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ClaimRefused,
    ::testing::Values(BadReply{"id-reply none", "Silent"},
                      BadReply{"id-reply 5F 45 50 53 4F 4E 01", "SeventhByteNotZero"},
                      BadReply{"id-reply 5F 41 42 43 44 45 00", "OtherMaker"},
                      BadReply{"id-reply 5F 45 50 53", "Short"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(ServiceTest, ClaimBeforeOpenServiceIsRefusedAtOnce) {
  LONG rc = 0;
  const auto start = Clock::now();
  EXPECT_EQ(so_->ClaimDevice(1000, &rc), OPOS_E_CLOSED);
  EXPECT_LT(Clock::now() - start, 500ms);  // no request waited for
  EXPECT_EQ(rc, OPOS_E_CLOSED);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_ResultCode), OPOS_E_CLOSED);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_Claimed), 0);
  EXPECT_TRUE(printer_->received().empty());
}

TEST_F(ServiceTest, ClaimOfAMissingComPortFailsWithoutTouchingClaimed) {
  write_device("Missing", "COM250");
  ASSERT_EQ(open("Missing"), 0);
  so_internals(*so_).prop(PIDX_Claimed) = 1;
  LONG rc = 0;
  auto start = Clock::now();
  EXPECT_EQ(so_->ClaimDevice(0, &rc), 111);
  EXPECT_LT(Clock::now() - start, 1s);  // nothing is sent, nothing waited for
  EXPECT_EQ(rc, 111);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_ResultCode), 111);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_Claimed), 1);
}

TEST_F(ServiceTest, ClaimReleaseClaimAndAGoodClaimAfterAFailedOne) {
  ASSERT_EQ(open(), 0);
  printer_->control("id-reply none");
  EXPECT_EQ(claim(), 106);
  printer_->control("id-reply " + sim::hex(sim::kIdentificationReply.data(), sim::kIdentificationReply.size()));
  EXPECT_EQ(claim(), 0);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_ResultCode), 0);
  LONG rc = 0;
  EXPECT_EQ(so_->ReleaseDevice(&rc), 0);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_Claimed), 0);
  EXPECT_TRUE(so_internals(*so_).link().IsOpen());  // kept open until CloseService
  EXPECT_EQ(claim(), 0);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_Claimed), 1);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_ResultCode), 0);
}

// ---- parallel ports ---------------------------------------------------------------------------

class ParallelServiceTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    bus_.attach(&lpt1_);
    bus_.attach(&lpt2_);
    platform::set_port_io(&bus_);
  }
  void TearDown() override {
    so_.reset();
    platform::set_port_io(nullptr);
    ServiceTest::TearDown();
  }
  sim::ParallelPortModel lpt1_{sim::ParallelPortModel::kLpt1};
  sim::ParallelPortModel lpt2_{sim::ParallelPortModel::kLpt2};
  sim::PortBus bus_;
};

TEST_F(ParallelServiceTest, ParallelPrinterIsClaimedByItsIdentificationReply) {
  write_device("Parallel", "LPT2", std::nullopt);
  ASSERT_EQ(open("Parallel"), 0);
  EXPECT_EQ(claim(), 0);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_Claimed), 1);
  EXPECT_FALSE(so_internals(*so_).link().IsOpen());
  // The initialisation is written by the worker; the status read goes straight to the port.
  for (platform::Deadline d(5000); lpt2_.received_count() < 8 && !d.expired();) std::this_thread::yield();
  EXPECT_EQ(so_internals(*so_).read_status_byte(), std::optional<uint8_t>(0x16));
  so_internals(*so_).send_to_queue({0x41, 0x0A});
  EXPECT_EQ(close(), 0);
  EXPECT_EQ(lpt2_.received(), concat({kSelect, kIdentify, kReset, kDrawerQuery, {0x41, 0x0A}, kReset}));
  EXPECT_TRUE(lpt1_.received().empty());
  EXPECT_TRUE(printer_->received().empty());
}

TEST_F(ParallelServiceTest, UnpoweredParallelPrinterFailsTheClaimInsteadOfHanging) {
  sim::PrinterOptions off;
  off.unpowered = true;
  lpt1_.set_options(off);
  write_device("Parallel", "LPT1", std::nullopt);
  ASSERT_EQ(open("Parallel"), 0);
  auto start = Clock::now();
  EXPECT_EQ(claim(), 106);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_Claimed), 0);
  // The claim's own first wait, then one busy bound for the request.
  EXPECT_LT(Clock::now() - start, 1000ms + std::chrono::milliseconds(3 * ParallelLink::kBusyWaitMs));
  EXPECT_EQ(so_internals(*so_).read_status_byte(), std::nullopt);
  start = Clock::now();
  // The reset is tried once (one busy bound) and dropped: nobody answers an error on closing,
  // and the close says that the printer did not take it.
  EXPECT_EQ(close(), OPOS_E_FAILURE);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(SoInternals::kDrainStillMs));
  EXPECT_FALSE(so_internals(*so_).worker().running());
}

TEST_F(ParallelServiceTest, ClosingOneObjectLeavesTheOtherObjectsOutputFlowing) {
  // Each object has its own queue, worker and run flags.
  write_device("Parallel", "LPT1", std::nullopt);
  CPOSPrinterSO other;
  ASSERT_EQ(open(other, "Parallel"), 0);
  ASSERT_EQ(open(), 0);
  ASSERT_TRUE(so_internals(*so_).link().OpenLink());
  EXPECT_EQ(close(), 0);
  EXPECT_TRUE(so_internals(other).worker().running());
  so_internals(other).send_to_queue({0x41, 0x42});
  LONG rc = 0;
  EXPECT_EQ(other.CloseService(&rc), 0);
  EXPECT_EQ(lpt1_.received(), concat({{0x41, 0x42}, kReset}));
  EXPECT_EQ(printer_->received_at_least(2), kReset);
}

TEST_F(ParallelServiceTest, TwoObjectsInOneProcessEachPrintExactlyTheirOwnBytes) {
  // A receipt printer inside a transaction and a kitchen printer beside it, in one process:
  // the kitchen's text must not join the receipt's transaction, nor take its print mode, and
  // each object reads its own device name.
  write_device("Kitchen", "LPT1", std::nullopt);
  CPOSPrinterSO kitchen;
  ASSERT_EQ(open(kitchen, "Kitchen"), 0);
  ASSERT_EQ(open(), 0);
  ASSERT_TRUE(so_internals(*so_).link().OpenLink());
  so_internals(*so_).prop(PIDX_Claimed) = 1;
  so_internals(kitchen).prop(PIDX_Claimed) = 1;
  LONG rc = 0;
  auto print = [&](CPOSPrinterSO& so, std::u16string_view text) {
    BStr data(text);
    return so.PrintNormal(PTR_S_RECEIPT, data.get(), &rc);
  };
  auto name_of = [](CPOSPrinterSO& so) {
    BSTR name = nullptr;
    so.GetPropertyString(PIDX_DeviceName, &name);
    std::string text = platform::wide_to_ansi(platform::bstr_view(name));
    SysFreeString(name);
    return text;
  };

  EXPECT_EQ(so_->TransactionPrint(PTR_S_RECEIPT, PTR_TP_TRANSACTION, &rc), 0);
  EXPECT_EQ(print(*so_, u"\x1B|2CR1\n"), 0);  // double wide from here on, on the receipt
  EXPECT_EQ(print(kitchen, u"K1\n"), 0);
  EXPECT_EQ(name_of(*so_), device_name());
  EXPECT_EQ(name_of(kitchen), device_name("Kitchen"));
  EXPECT_EQ(print(*so_, u"R2\n"), 0);
  EXPECT_EQ(so_->TransactionPrint(PTR_S_RECEIPT, PTR_TP_NORMAL, &rc), 0);
  EXPECT_EQ(close(), 0);
  EXPECT_EQ(kitchen.CloseService(&rc), 0);

  const Bytes reset = {0x1B, 0x3D, 0x01, 0x1B, 0x52, 0x00, 0x1D, 0x4C, 0x00, 0x00,
                       0x1B, 0x21, 0x00, 0x1B, 0x74, 0x00, 0x1B, 0x7B, 0x00};
  const Bytes trailer = {0x1D, 0x21, 0x00, 0x1B, 0x47, 0x00, 0x1B, 0x2D, 0x00, 0x1D, 0x42, 0x00};
  auto prologue = [](uint8_t mode) {
    return Bytes{0x1B, 0x3D, 0x01, 0x10, 0x05, 0x02, 0x1B, 0x21, mode, 0x1D, 0x4C, 0x00, 0x00};
  };
  const Bytes receipt = concat({reset, {0x1B, 0x33, 0x3C, 0x1D, 0x62, 0x01},
                                prologue(0x00), {0x1B, 0x21, 0x20, 0x52, 0x31, 0x0A}, trailer,
                                prologue(0x20), {0x52, 0x32, 0x0A}, trailer,
                                reset, {0x1D, 0x28, 0x48, 0x06, 0x00, 0x30, 0x30, 0x30, 0x30, 0x30, 0x31},
                                kReset});
  EXPECT_EQ(printer_->received_at_least(receipt.size()), receipt);
  EXPECT_EQ(lpt1_.received(), concat({prologue(0x00), {0x4B, 0x31, 0x0A}, trailer, kReset}));
}

// A printer that takes each byte only after a millisecond, like one printing as it receives.
class SlowBus : public platform::PortIo {
 public:
  explicit SlowBus(platform::PortIo& inner) : inner_(inner) {}
  uint8_t in(uint16_t port) override { return inner_.in(port); }
  void out(uint16_t port, uint8_t value) override {
    if (port == sim::ParallelPortModel::kLpt1) platform::sleep_ms(1);
    inner_.out(port, value);
  }

 private:
  platform::PortIo& inner_;
};

TEST_F(ParallelServiceTest, CloseServiceWaitsForALongJobAlreadyBeingWritten) {
  // The job takes seconds; it is being written when CloseService starts, and still arrives
  // whole, followed by the reset: the shutdown waits as long as the printer takes bytes.
  write_device("Parallel", "LPT1", std::nullopt);
  SlowBus slow(bus_);
  platform::set_port_io(&slow);
  ASSERT_EQ(open("Parallel"), 0);
  const size_t n = 2500;
  Bytes job(n, 0x41);
  so_internals(*so_).send_to_queue(job);
  for (auto until = Clock::now() + 5s; lpt1_.received_count() == 0 && Clock::now() < until;)
    std::this_thread::sleep_for(1ms);
  ASSERT_GT(lpt1_.received_count(), 0u);
  EXPECT_EQ(close(), 0);
  EXPECT_FALSE(so_internals(*so_).worker().running());
  EXPECT_EQ(lpt1_.received(), concat({job, kReset}));
  so_.reset();
  platform::set_port_io(&bus_);
}

TEST_F(ParallelServiceTest, LowerCaseLpt1IsNoParallelPort) {
  write_device("Lower", "lpt1");
  ASSERT_EQ(open("Lower"), 0);
  // Only "LPT1" exactly is the parallel port; "lpt1" names no COM port either, so its link has
  // no printer behind it: the claim's open succeeds, the line never reads as open, and what is
  // queued goes nowhere without an output error.
  PrinterLink& link = so_internals(*so_).link();
  EXPECT_NE(dynamic_cast<NullLink*>(&link), nullptr);
  EXPECT_TRUE(link.OpenLink());
  EXPECT_FALSE(link.IsOpen());
  so_internals(*so_).send_to_queue({0x41});
  EXPECT_EQ(close(), 0);
  EXPECT_TRUE(lpt1_.received().empty());
}

// ---- the queue and the worker ---------------------------------------------------------------

class QueueTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(open(), 0);
    // The queue does not need a claimed printer: open the line as a claim would.
    ASSERT_TRUE(so_internals(*so_).link().OpenLink());
  }
};

// Job contents are plain text, so that the printer's parser reads no command into them and
// is at rest when the next test begins (the Windows tests share one printer).
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string digits(int value, int width) {
  std::string s = std::to_string(value);
  return std::string(static_cast<size_t>(width) - std::min<size_t>(s.size(), width), '0') + s;
}

// The direct writer's five bytes: "D", two digits, "#\n".
std::string direct_frame(int i) {
  std::string s = "D";
  s += digits(i, 2);
  s += "#\n";
  return s;
}

TEST_F(QueueTest, JobsOfSeveralCallersArriveWholeAndInEachCallersOrder) {
  // Three callers queue five-byte jobs while a fourth writes directly, as the health check
  // does; every five bytes received must be one whole job or direct write.
  constexpr int kJobs = 300, kDirect = 50;
  std::atomic<bool> go{false};
  auto caller = [&](char tag) {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < kJobs; ++i) so_internals(*so_).send_to_queue(text(tag + digits(i, 3) + "\n"));
  };
  std::thread a(caller, 'a'), b(caller, 'b'), c(caller, 'c');
  std::thread direct([&] {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < kDirect; ++i) {
      Bytes block = text(direct_frame(i));
      EXPECT_EQ(so_internals(*so_).write_direct(block.data(), block.size()), 5u);
    }
  });
  go = true;
  a.join();
  b.join();
  c.join();
  direct.join();
  EXPECT_EQ(close(), 0);

  const size_t total = (3 * kJobs + kDirect) * 5 + 2u;
  Bytes got = printer_->received_at_least(total);
  ASSERT_EQ(got.size(), total);
  EXPECT_EQ(Bytes(got.end() - 2, got.end()), kReset);
  int next[3] = {0, 0, 0}, next_direct = 0;
  for (size_t i = 0; i + 2 < got.size(); i += 5) {
    std::string frame(got.begin() + static_cast<std::ptrdiff_t>(i), got.begin() + static_cast<std::ptrdiff_t>(i) + 5);
    ASSERT_EQ(frame[4], '\n') << "torn at " << i << ": " << frame;
    if (frame[0] == 'D') {
      ASSERT_EQ(frame, direct_frame(next_direct++));
      continue;
    }
    int tag = frame[0] - 'a';
    ASSERT_TRUE(tag >= 0 && tag < 3) << "torn at " << i << ": " << frame;
    ASSERT_EQ(frame.substr(1, 3), digits(next[tag]++, 3)) << "out of order at " << i;
  }
  EXPECT_EQ(next_direct, kDirect);
}

TEST_F(QueueTest, TenThousandJobsQueuedAtOnceAllArriveBeforeTheResetOfCloseService) {
  Bytes expected;
  for (int i = 0; i < 10000; ++i) {
    Bytes job = text(digits(i, 4) + "\n");
    so_internals(*so_).send_to_queue(job);
    if (i == 5000) so_internals(*so_).send_to_queue({});  // an empty job writes nothing
    expected.insert(expected.end(), job.begin(), job.end());
  }
  EXPECT_EQ(close(), 0);
  EXPECT_FALSE(so_internals(*so_).worker().running());
  EXPECT_FALSE(so_internals(*so_).link().IsOpen());
  EXPECT_EQ(printer_->received_at_least(expected.size() + 2), concat({expected, kReset}));
}

TEST_F(QueueTest, ResetOfCloseServiceIsAJobOfItsOwnEvenInsideATransaction) {
  so_internals(*so_).send_to_queue({0x41});
  {
    std::lock_guard lock(so_internals(*so_).session().mutex);
    so_internals(*so_).session().write_to_buffer_flag = 1;
  }
  so_internals(*so_).send_to_queue({0x42});  // collected, never written without TransactionPrint
  EXPECT_EQ(close(), 0);
  EXPECT_EQ(printer_->received_at_least(3), concat({{0x41}, kReset}));
  std::lock_guard lock(so_internals(*so_).session().mutex);
  so_internals(*so_).session().write_to_buffer_flag = 0;
  so_internals(*so_).session().transaction_buffer.clear();
}

struct DrawerCase {
  const char* control;
  int32_t status;
  const char* what;
};

void PrintTo(const DrawerCase& c, std::ostream* os) { *os << c.control; }

class DrawerQuery : public QueueTest, public ::testing::WithParamInterface<DrawerCase> {};

TEST_P(DrawerQuery, AnswersWithTheMappedStatus) {
  printer_->control(GetParam().control);
  EXPECT_EQ(so_internals(*so_).query_drawer(kDrawerQuery, 2000), GetParam().status);
  EXPECT_EQ(printer_->received(), kDrawerQuery);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DrawerQuery,
    ::testing::Values(DrawerCase{"status 16", 0x16, "Ready"}, DrawerCase{"status 12", 0x12, "DrawerState"},
                      DrawerCase{"status 14", 0, "Other"}, DrawerCase{"status none", 0, "Silent"},
                      // The answer comes back after the line's delay, not at once.
                      DrawerCase{"reply-delay 100", 0x16, "After100ms"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(QueueTest, StrayReplyOnTheLineDoesNotSpoilTheNextDrawerQuery) {
  const Bytes stray = {0x37, 0x22, 0x31, 0x32, 0x33, 0x34, 0x00};
  printer_->control("process-id-reply " + sim::hex(stray));
  printer_->control("status 12");
  so_internals(*so_).send_to_queue({0x1D, 0x28, 0x48, 0x06, 0x00, 0x30, 0x30, 0x31, 0x32, 0x33, 0x34});
  ASSERT_TRUE(wait_for_waiting_input(stray.size(), 5s));
  EXPECT_EQ(so_internals(*so_).query_drawer(kDrawerQuery, 2000), 0x12);
}

TEST_F(QueueTest, DrawerQueriesAreAnsweredInTurn) {
  for (const char* s : {"16", "12", "1E", "16"}) {
    printer_->control(std::string("status ") + s);
    int32_t expected = std::string(s) == "1E" ? 0 : std::stoi(s, nullptr, 16);
    EXPECT_EQ(so_internals(*so_).query_drawer(kDrawerQuery, 2000), expected) << s;
  }
}

#ifndef _WIN32
// Natively only: the fixture printer of the Windows tests is shared by the tests one after
// another, and a line stalled for one test would hold back the next.
TEST_F(QueueTest, DestroyingTheObjectEndsAWorkerStuckOnAStalledLine) {
  printer_->control("stall-after 1");
  so_internals(*so_).send_to_queue(Bytes(1 << 20, 0x41));  // far more than the line can buffer
  so_internals(*so_).send_to_queue({0x42});
  ASSERT_TRUE(printer_->wait_for_bytes(1, 5s));
  auto start = Clock::now();
  so_.reset();
  // The destruction drains as CloseService does: it gives up once no byte has moved for the
  // drain's bound, and the stuck write ends then.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(SoInternals::kDrainStillMs + 3 * SerialLink::kWriteMarginMs));
}
#endif

TEST_F(QueueTest, DestroyingTheObjectWithoutCloseServiceDeliversWhatIsQueued) {
  Bytes expected;
  for (int i = 0; i < 400; ++i) {
    Bytes line = text("line " + digits(i, 3) + "\n");
    EXPECT_EQ(so_internals(*so_).send_to_queue(line), 0);
    expected.insert(expected.end(), line.begin(), line.end());
  }
  so_.reset();
  // Every line, in order, and no reset: the object was never closed.
  EXPECT_EQ(printer_->received_at_least(expected.size()), expected);
}

// ---- output the printer does not take, late replies, bounded waits ---------------------------

namespace {

// A receipt's worth of plain text far larger than the line's buffers hold.
Bytes long_text(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = (i % 64 == 63) ? '\n' : static_cast<uint8_t>('a' + i % 26);
  return b;
}

LONG open_with(CPOSPrinterSO& so, IDispatch* control) {
  BStr cls(u"POSPrinter"), name(platform::ansi_to_wide(device_name()));
  LONG rc = 0;
  so.OpenService(cls.get(), name.get(), control, &rc);
  return rc;
}

// Waits, within the bound, until the object's property reads `value`.
bool wait_for_prop(CPOSPrinterSO& so, int32_t pidx, int32_t value, std::chrono::milliseconds bound) {
  for (const auto end = Clock::now() + bound; Clock::now() < end; std::this_thread::sleep_for(5ms))
    if (so_internals(so).prop(pidx) == value) return true;
  return so_internals(so).prop(pidx) == value;
}

}  // namespace

TEST_F(ServiceTest, AStalledReceiptRaisesTheErrorEventAndARetryGoesOnFromTheFirstUnwrittenByte) {
  ErrorControl control;
  std::atomic<int32_t> state_in_event{0};
  control.respond = [&](const ErrorControl::Call&) {
    state_in_event = so_internals(*so_).prop(PIDX_State).load();
    printer_->control("stall-after none");  // the paper is back
    return OPOS_ER_RETRY;
  };
  ASSERT_EQ(open_with(*so_, &control), 0);
  ASSERT_TRUE(so_internals(*so_).link().OpenLink());
  printer_->control("stall-after 100");
  const Bytes job = long_text(512 * 1024);
  EXPECT_EQ(so_internals(*so_).send_to_queue(job), 0);
  ASSERT_TRUE(control.wait_for_calls(1, 60s));
  const auto call = control.calls()[0];
  EXPECT_EQ(call.args, 4u);
  EXPECT_TRUE(call.response_by_ref);
  EXPECT_EQ(call.result_code, OPOS_E_FAILURE);
  EXPECT_EQ(call.result_code_extended, 0);
  EXPECT_EQ(call.locus, OPOS_EL_OUTPUT);
  EXPECT_EQ(call.default_response, OPOS_ER_RETRY);
  EXPECT_EQ(state_in_event, OPOS_S_ERROR);
  // Once the job is delivered the object is idle again.
  ASSERT_TRUE(printer_->wait_for_bytes(job.size(), 60s));
  EXPECT_TRUE(wait_for_prop(*so_, PIDX_State, OPOS_S_IDLE, 10s));
  // Every byte arrives once, in order, and the reset after them.
  EXPECT_EQ(close(), 0);
  EXPECT_EQ(printer_->received_at_least(job.size() + 2), concat({job, kReset}));
  EXPECT_EQ(control.calls().size(), 1u);
}

TEST_F(ServiceTest, ALongJobToAPrinterAtTheLinesPaceArrivesWholeBeforeCloseServiceReturnsSuccess) {
  // A printer that takes its bytes at the pace of a 115200-baud line, however much the system
  // holds between the two, is never given up on: neither while the job is written nor while
  // CloseService drains it.
  write_device("Paced", "COM" + std::to_string(printer_->com()), "115200");
  ASSERT_EQ(open("Paced"), 0);
  ASSERT_EQ(claim(), 0);
  ASSERT_TRUE(printer_->wait_for_bytes(8, 5s));
  printer_->control("baud 115200");
  const std::u16string text = [] {
    std::u16string t;
    while (t.size() < 99999) t += static_cast<char16_t>(t.size() % 64 == 63 ? u'\n' : u'a' + t.size() % 26);
    return t;
  }();
  const size_t before = printer_->received().size();
  BStr data(text);
  LONG rc = 0;
  ASSERT_EQ(so_->PrintNormal(PTR_S_RECEIPT, data.get(), &rc), 0);
  EXPECT_EQ(close(), 0);
  // The text whole among PrintNormal's commands, and the reset last.
  const Bytes whole(text.begin(), text.end());
  Bytes got = printer_->received_at_least(before + whole.size() + kReset.size());
  for (platform::Deadline d(20000); !d.expired() && !(got.size() >= 2 && Bytes(got.end() - 2, got.end()) == kReset);) {
    printer_->wait_for_bytes(got.size() + 1, 100ms);
    got = printer_->received();
  }
  printer_->control("baud none");
  EXPECT_NE(std::search(got.begin(), got.end(), whole.begin(), whole.end()), got.end());
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(Bytes(got.end() - 2, got.end()), kReset);
}

// While the worker waits for the application's answer to a stalled job, the line takes
// nothing: a health check reports no answer within its bound, a repeat claim fails and leaves
// the claim held, and once the paper is back and the job retried, later output still prints.
TEST_F(ServiceTest, DuringAStallAHealthCheckIsBoundedAndAFailedRepeatClaimKeepsTheClaim) {
  ErrorControl control;
  std::mutex m;
  std::condition_variable cv;
  bool asked = false, answer = false;
  control.respond = [&](const ErrorControl::Call&) {
    std::unique_lock lock(m);
    asked = true;
    cv.notify_all();
    cv.wait_for(lock, 60s, [&] { return answer; });
    return OPOS_ER_RETRY;
  };
  ASSERT_EQ(open_with(*so_, &control), 0);
  ASSERT_EQ(claim(), 0);
  const Bytes claimed = printer_->received_at_least(8);
  ASSERT_EQ(claimed, concat({kSelect, kIdentify, kReset}));
  printer_->control("stall-after " + std::to_string(claimed.size() + 100));
  const Bytes job = long_text(512 * 1024);
  EXPECT_EQ(so_internals(*so_).send_to_queue(job), 0);
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 60s, [&] { return asked; }));
  }

  LONG rc = 0;
  auto start = Clock::now();
  EXPECT_EQ(so_->CheckHealth(OPOS_CH_INTERNAL, &rc), OPOS_E_FAILURE);
  EXPECT_LT(Clock::now() - start, 2500ms);
  EXPECT_NE(claim(), 0);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_Claimed), 1);

  printer_->control("stall-after none");
  {
    std::lock_guard lock(m);
    answer = true;
  }
  cv.notify_all();
  BStr after(u"after\n");
  EXPECT_EQ(so_->PrintNormal(PTR_S_RECEIPT, after.get(), &rc), 0);
  EXPECT_EQ(close(), 0);
  const Bytes got = printer_->received_at_least(claimed.size() + job.size() + 6);
  // The job arrives whole and once, and the later print after it.
  const auto at = std::search(got.begin(), got.end(), job.begin(), job.end());
  ASSERT_NE(at, got.end());
  EXPECT_EQ(std::search(at + 1, got.end(), job.begin(), job.end()), got.end());
  const Bytes text_after = text("after\n");
  EXPECT_NE(std::search(at + static_cast<std::ptrdiff_t>(job.size()), got.end(), text_after.begin(), text_after.end()),
            got.end());
  EXPECT_EQ(control.calls().size(), 1u);
}

TEST_F(ServiceTest, WithoutAnErrorHandlerStalledOutputIsClearedAndTheErrorStaysInResultCode) {
  ASSERT_EQ(open(), 0);
  ASSERT_TRUE(so_internals(*so_).link().OpenLink());
  printer_->control("stall-after 100");
  const Bytes job = long_text(512 * 1024);
  so_internals(*so_).send_to_queue(job);
  so_internals(*so_).send_to_queue(text("queued behind\n"));
  ASSERT_TRUE(wait_for_prop(*so_, PIDX_ResultCode, OPOS_E_FAILURE, 60s));
  EXPECT_TRUE(wait_for_prop(*so_, PIDX_State, OPOS_S_IDLE, 10s));
  printer_->control("stall-after none");
  // Output queued after the clear is written as usual.
  so_internals(*so_).send_to_queue(text("after\n"));
  EXPECT_EQ(close(), 0);
  const Bytes tail = concat({text("after\n"), kReset});
  ASSERT_TRUE(printer_->wait_for_bytes(tail.size(), 10s));
  for (platform::Deadline d(10000); !d.expired();) {
    Bytes got = printer_->received();
    if (got.size() >= tail.size() && std::equal(tail.begin(), tail.end(), got.end() - static_cast<std::ptrdiff_t>(tail.size())))
      break;
    std::this_thread::sleep_for(5ms);
  }
  const Bytes got = printer_->received();
  ASSERT_GE(got.size(), tail.size());
  EXPECT_EQ(Bytes(got.end() - static_cast<std::ptrdiff_t>(tail.size()), got.end()), tail);
  // What came before is the start of the cleared job, nothing of it twice, nothing queued behind it.
  const size_t head = got.size() - tail.size();
  EXPECT_LT(head, job.size());
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(head), job.begin()));
}

#ifndef _WIN32
// Natively only: the bytes the line holds for a stalled printer would reach the shared
// fixture printer of the Windows tests during the next test.
TEST_F(QueueTest, CloseServiceOnAStalledPrinterGivesUpWhenNoByteMoves) {
  printer_->control("stall-after 100");
  for (int i = 0; i < 8; ++i) so_internals(*so_).send_to_queue(long_text(1 << 20));
  ASSERT_TRUE(printer_->wait_for_bytes(100, 10s));
  const auto start = Clock::now();
  TraceCapture trace;
  // The output the printer did not take is reported, not passed over as a success.
  EXPECT_EQ(close(), OPOS_E_FAILURE);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_ResultCode), OPOS_E_FAILURE);
  EXPECT_EQ(trace.count_starting("CPOSPrinterSO::CloseService(): no output written for "), 1u);
  // Bounded by progress, not by the 8 MB queued (hours at this line's speed).
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(SoInternals::kDrainStillMs + 2 * SerialLink::kWriteMarginMs));
  EXPECT_FALSE(so_internals(*so_).worker().running());
}
#endif

TEST_F(QueueTest, ALateReplyIsNotTakenForTheNextQuerysAnswer) {
  // The first answer comes after the worker's wait has ended; the next query must read its own.
  printer_->control("reply-delay " + std::to_string(kDrawerReplyWaitMs + 150));
  EXPECT_EQ(so_internals(*so_).query_drawer(kDrawerQuery, 2000), 0);
  printer_->control("reply-delay 0");
  printer_->control("status 12");
  EXPECT_EQ(so_internals(*so_).query_drawer(kDrawerQuery, 3000), 0x12);
  EXPECT_EQ(so_internals(*so_).query_drawer(kDrawerQuery, 3000), 0x12);
}

TEST_F(ServiceTest, DrawerQueriesDuringTheClaimNeitherFailItNorLoseTheirAnswers) {
  // A drawer pipe client polling all the time: the claim's identification exchange and each
  // query's exchange hold the writer lock from request to reply, so neither reads the other's.
  ASSERT_EQ(open(), 0);
  std::atomic<bool> done{false};
  std::atomic<int> ready{0}, wrong{0};
  std::thread poller([&] {
    while (!done) {
      // 0 is a reply that took longer than the worker's wait (a loaded machine under Wine);
      // any other value but the printer's 16 would be another exchange's byte.
      const int32_t answer = so_internals(*so_).query_drawer(kDrawerQuery, 3000);
      if (answer == 0x16) ++ready;
      else if (answer != 0) ++wrong;
    }
  });
  for (int i = 0; i < 3; ++i) EXPECT_EQ(claim(), 0) << "claim " << i;
  done = true;
  poller.join();
  EXPECT_GT(ready.load(), 3);
  EXPECT_EQ(wrong.load(), 0);
}

// A printer slow to answer, at delays within the worker's wait and past it: each answer is the
// query's own (the status the printer had when it was asked) or none, never an earlier
// query's late one.
class LateDrawerReply : public QueueTest, public ::testing::WithParamInterface<int> {};

TEST_P(LateDrawerReply, EveryAnswerIsTheQuerysOwnOrNone) {
  printer_->control("reply-delay " + std::to_string(GetParam()));
  int own = 0;
  for (int i = 0; i < 8; ++i) {
    const int32_t status = i % 2 ? 0x12 : 0x16;
    printer_->control(i % 2 ? "status 12" : "status 16");
    const int32_t answer = so_internals(*so_).query_drawer(kDrawerQuery, 6000);
    EXPECT_TRUE(answer == status || answer == 0) << "query " << i << " read 0x" << std::hex << answer;
    own += answer == status;
  }
  // A printer that answers within the worker's wait is heard every time.
  if (GetParam() < kDrawerReplyWaitMs) {
    EXPECT_EQ(own, 8);
  }
  // The last late answer is this object's to read (the Windows tests' printer is shared by the
  // tests one after another): a query after it waits for it first.
  printer_->control("reply-delay 0");
  EXPECT_EQ(so_internals(*so_).query_drawer(kDrawerQuery, 6000), 0x12);
}

INSTANTIATE_TEST_SUITE_P(Delays, LateDrawerReply, ::testing::Values(300, 720, 800, 1000, 1600));

TEST_F(ServiceTest, ClaimsUnderBackToBackDrawerPollingAllSucceed) {
  // A drawer pipe client asking all the time, a printer that answers each query in 300 ms:
  // every claim gets its turn at the line between two queries.
  ASSERT_EQ(open(), 0);
  printer_->control("reply-delay 300");
  std::atomic<bool> done{false};
  std::thread poller([&] {
    while (!done) so_internals(*so_).query_drawer(kDrawerQuery, 3000);
  });
  for (int i = 0; i < 10; ++i) EXPECT_EQ(claim(), 0) << "claim " << i;
  done = true;
  poller.join();
}

TEST_F(ServiceTest, AClaimThatCannotHaveTheLineWithinItsBoundFailsAndSaysWhy) {
  ASSERT_EQ(open(), 0);
  ASSERT_TRUE(so_internals(*so_).link().OpenLink());
  // Another thread holds the writer lock as the worker does for a job that does not end.
  testlink::HeldLine job(so_internals(*so_).link());
  TraceCapture trace;
  EXPECT_EQ(claim(), OPOS_E_FAILURE);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_ResultCode), OPOS_E_FAILURE);
  EXPECT_EQ(trace.count_starting("CPOSPrinterSO::ClaimDevice(): the line stayed busy for 2000 ms (waiting for the writer lock)"), 1u);
  job.release();
  EXPECT_EQ(claim(), 0);
}

TEST_F(ServiceTest, CheckHealthWhileAJobHoldsTheLineReportsNoAnswerWithinItsBound) {
  ASSERT_EQ(open(), 0);
  ASSERT_TRUE(so_internals(*so_).link().OpenLink());
  so_internals(*so_).prop(PIDX_Claimed) = 1;
  so_internals(*so_).prop(PIDX_ResultCode) = 7;
  // Another thread holds the writer lock as the worker does for a job that does not end.
  testlink::HeldLine job(so_internals(*so_).link());
  LONG rc = 0;
  const auto start = Clock::now();
  // No answer within the bound: a failure, said as one.
  EXPECT_EQ(so_->CheckHealth(OPOS_CH_INTERNAL, &rc), OPOS_E_FAILURE);
  EXPECT_LT(Clock::now() - start, 2500ms);
  EXPECT_EQ(rc, OPOS_E_FAILURE);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_ResultCode), OPOS_E_FAILURE);
  EXPECT_EQ(so_internals(*so_).write_direct(kReset.data(), kReset.size()), 0u);
  job.release();
  EXPECT_EQ(so_internals(*so_).read_status_byte(), std::optional<uint8_t>(0x16));
  EXPECT_TRUE(printer_->received().size() == 3u);  // only the last query reached the printer
}

TEST_F(ParallelServiceTest, OldRepliesInTheReverseChannelAreNotReadAsTheNextAnswer) {
  // A transaction's process-ID request and a drawer query leave their replies in the reverse
  // channel; the health check and a new claim must each read their own.
  write_device("Parallel", "LPT1", std::nullopt);
  sim::PrinterOptions o = lpt1_.options();
  o.process_id_reply = Bytes{0x37, 0x22, 0x31, 0x32, 0x33, 0x34, 0x00};
  lpt1_.set_options(o);
  ASSERT_EQ(open("Parallel"), 0);
  EXPECT_EQ(claim(), 0);
  so_internals(*so_).send_to_queue({0x1D, 0x28, 0x48, 0x06, 0x00, 0x30, 0x30, 0x31, 0x32, 0x33, 0x34});
  EXPECT_EQ(so_internals(*so_).query_drawer(kDrawerQuery, 2000), 0);  // no reply read on this port
  LONG rc = 0;
  EXPECT_EQ(so_->CheckHealth(OPOS_CH_INTERNAL, &rc), 0);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_ResultCode), 0);
  EXPECT_EQ(so_internals(*so_).prop(PIDX_ResultCodeExtended), 0);
  so_internals(*so_).query_drawer(kDrawerQuery, 2000);
  EXPECT_EQ(claim(), 0);
}

TEST_F(ParallelServiceTest, InteractiveCheckOnAnUnpoweredPrinterStopsAtTheFirstByteAndShowsTheFailure) {
  write_device("Parallel", "LPT1", std::nullopt);
  ASSERT_EQ(open("Parallel"), 0);
  so_internals(*so_).prop(PIDX_Claimed) = 1;
  sim::PrinterOptions off;
  off.unpowered = true;
  lpt1_.set_options(off);
  platform::ScriptedUiHook ui;
  ui.press(1);  // "&Start"
  ui.press(2);  // "&Close"
  platform::UiHook* previous = platform::set_ui_hook(&ui);
  LONG rc = 0;
  const auto start = Clock::now();
  so_->CheckHealth(3, &rc);
  const auto took = Clock::now() - start;
  platform::set_ui_hook(previous);
  // Each wait on the printer is bounded once: the check's query, the dialog's, one receipt byte.
  EXPECT_LT(took, std::chrono::milliseconds(8 * ParallelLink::kBusyWaitMs));
  ASSERT_EQ(ui.dialogs().size(), 1u);
  EXPECT_EQ(ui.dialogs()[0].texts[IDC_EDIT_RESULT], "OPOS_E_FAILURE");
  ASSERT_EQ(ui.boxes().size(), 1u);
  EXPECT_EQ(ui.boxes()[0].text,
            "Error occurred in calling the CheckHealth method:\n\nClaim(5000) = 111\nResultCodeExtended = 0");
  EXPECT_TRUE(lpt1_.received().empty());
}

// ---- the serial link -------------------------------------------------------------------------

TEST_F(QueueTest, SerialReadDeliversWhatHasArrivedAndNeverWaits) {
  SerialLink& link = serial_link(*so_);
  uint8_t buf[16];
  auto start = Clock::now();
  EXPECT_EQ(link.Read(buf, sizeof buf), 0u);
  EXPECT_LT(Clock::now() - start, 500ms);
  // Reopening an open link keeps it as it is.
  EXPECT_TRUE(link.OpenLink());
  so_internals(*so_).send_to_queue(kIdentify);
  ASSERT_TRUE(wait_for_waiting_input(7, 5s));
  EXPECT_EQ(link.Read(buf, 1), 1u);
  EXPECT_EQ(buf[0], 0x5F);
  EXPECT_EQ(link.Waiting(), 6u);
  EXPECT_EQ(link.Read(buf, sizeof buf), 6u);
  EXPECT_EQ(Bytes(buf, buf + 6), (Bytes{0x45, 0x50, 0x53, 0x4F, 0x4E, 0x00}));
  link.Close();
  EXPECT_EQ(link.Read(buf, 1), 0u);
  EXPECT_EQ(link.Write(buf, 1), 0u);
}

TEST_F(ParallelServiceTest, InteractiveCheckKeepsQueuedOutputOutOfTheDialogsExchange) {
  // The dialog drives the parallel printer through a link of its own; a job queued while it
  // is open waits, so the dialog's status request and test receipt reach the printer whole.
  write_device("Parallel", "LPT1", std::nullopt);
  ASSERT_EQ(open("Parallel"), 0);
  so_internals(*so_).prop(PIDX_Claimed) = 1;  // the claim's own traffic plays no part here
  const Bytes job = {0x41, 0x42, 0x43, 0x0A};
  platform::ScriptedUiHook ui;
  ui.press(1);  // "&Start"
  ui.press(2);  // "&Close"
  ui.on_event([&](const platform::UiEvent& e) {
    if (e.kind != platform::UiEvent::Kind::DialogOpened) return;
    so_internals(*so_).send_to_queue(job);
    platform::sleep_ms(50);  // time for the worker to try to write it
  });
  platform::UiHook* previous = platform::set_ui_hook(&ui);
  LONG rc = 0;
  so_->CheckHealth(3, &rc);
  platform::set_ui_hook(previous);

  std::string device;
  {
    std::lock_guard lock(so_internals(*so_).session().mutex);
    device = so_internals(*so_).session().DeviceName;
  }
  const std::string text = "Interactive Check!\nXXXXX OPOS \nServiceObjectVersion = 1007001\nDeviceName = " +
                           device + "\n";
  Bytes receipt(text.begin(), text.end());
  receipt.insert(receipt.end(), {0x1D, 0x56, 0x42, 0x00});
  EXPECT_EQ(close(), 0);
  // The check's own status request, the dialog's request and receipt, then the job and the reset.
  EXPECT_EQ(lpt1_.received(), concat({kDrawerQuery, kDrawerQuery, receipt, job, kReset}));
}

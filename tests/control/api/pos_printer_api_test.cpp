// qorva::POSPrinter: results and properties while closed, a print session whose bytes reach the
// printer, text as UTF-8 both ways, and the events passed to POSPrinterEvents with the error
// event's response taken from the handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "qorva/pos_printer.h"
#include "tests/control/control_env.h"

using namespace control_test;

namespace {

class RecordingEvents : public qorva::POSPrinterEvents {
 public:
  int32_t response = qorva::OPOS_ER_CLEAR;  // the error event's answer

  void StatusUpdateEvent(int32_t Data) override { add("StatusUpdate", Data); }
  void OutputCompleteEvent(int32_t OutputID) override { add("OutputComplete", OutputID); }
  void ErrorEvent(int32_t ResultCode, int32_t ResultCodeExtended, int32_t ErrorLocus,
                  int32_t& ErrorResponse) override {
    add("Error", ResultCode, ResultCodeExtended, ErrorLocus, ErrorResponse);
    ErrorResponse = response;
  }
  std::vector<std::vector<int32_t>> of(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::vector<int32_t>> out;
    for (const auto& [n, values] : events_)
      if (n == name) out.push_back(values);
    return out;
  }

 private:
  template <class... V>
  void add(const std::string& name, V... values) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({name, {values...}});
  }
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::vector<int32_t>>> events_;
};

using PosPrinterApiTest = ControlTest;

}  // namespace

TEST(PosPrinterApi, ClosedObjectFollowsTheStandardControl) {
  qorva::POSPrinter printer;
  EXPECT_EQ(printer.GetState(), qorva::OPOS_S_CLOSED);
  EXPECT_EQ(printer.PrintNormal(qorva::PTR_S_RECEIPT, "x\n"), qorva::OPOS_E_CLOSED);
  printer.SetDeviceEnabled(true);
  EXPECT_EQ(printer.GetResultCode(), qorva::OPOS_E_CLOSED);
  EXPECT_FALSE(printer.GetDeviceEnabled());
  EXPECT_EQ(printer.GetDeviceName(), "");
  EXPECT_STREQ(qorva::Version(), QORVA_TEST_PROJECT_VERSION);
}

TEST_F(PosPrinterApiTest, AnUnknownDeviceSaysWhy) {
  qorva::POSPrinter printer;
  EXPECT_EQ(printer.Open("NoSuchPrinter"), qorva::OPOS_E_NOSERVICE);
  EXPECT_EQ(printer.GetResultCode(), qorva::OPOS_E_NOSERVICE);
  EXPECT_NE(printer.OpenFailureReason().find("NoSuchPrinter"), std::string::npos) << printer.OpenFailureReason();
}

TEST_F(PosPrinterApiTest, PrintsThroughTheServiceObject) {
  RecordingEvents events;
  qorva::POSPrinter printer(&events);
  ASSERT_EQ(printer.Open(device()), qorva::OPOS_SUCCESS) << printer.OpenFailureReason();
  ASSERT_EQ(printer.ClaimDevice(1000), qorva::OPOS_SUCCESS);
  EXPECT_TRUE(printer.GetClaimed());
  printer.SetDeviceEnabled(true);
  EXPECT_EQ(printer.GetResultCode(), qorva::OPOS_SUCCESS);
  EXPECT_TRUE(printer.GetDeviceEnabled());
  EXPECT_EQ(printer.GetDeviceName(), device());
  EXPECT_TRUE(printer.GetCapRecBarCode());
  printer.SetMapMode(qorva::PTR_MM_DOTS);
  EXPECT_EQ(printer.GetMapMode(), qorva::PTR_MM_DOTS);
  printer.SetRecLineChars(-1);  // out of range: refused, as through any control
  EXPECT_EQ(printer.GetResultCode(), qorva::OPOS_E_ILLEGAL);

  const size_t before = received_count();
  ASSERT_EQ(printer.PrintNormal(qorva::PTR_S_RECEIPT, "api text\n"), qorva::OPOS_SUCCESS);
  const sim::Bytes sent = received_after(before, 9);
  const std::string text = "api text\n";
  EXPECT_NE(std::search(sent.begin(), sent.end(), text.begin(), text.end()), sent.end());

  // The health check tells the printer's state by status update events.
  EXPECT_EQ(printer.CheckHealth(qorva::OPOS_CH_INTERNAL), qorva::OPOS_SUCCESS);
  const auto updates = events.of("StatusUpdate");
  EXPECT_NE(std::find(updates.begin(), updates.end(), std::vector<int32_t>{qorva::PTR_SUE_REC_PAPEROK}),
            updates.end());
  EXPECT_FALSE(printer.GetCheckHealthText().empty());

  EXPECT_EQ(printer.ReleaseDevice(), qorva::OPOS_SUCCESS);
  EXPECT_EQ(printer.Close(), qorva::OPOS_SUCCESS);
  EXPECT_EQ(printer.GetState(), qorva::OPOS_S_CLOSED);
}

TEST_F(PosPrinterApiTest, TheErrorEventTakesTheHandlersResponse) {
  RecordingEvents events;
  events.response = qorva::OPOS_ER_CLEAR;
  qorva::POSPrinter printer(&events);
  ASSERT_EQ(printer.Open(device()), qorva::OPOS_SUCCESS);
  ASSERT_EQ(printer.ClaimDevice(1000), qorva::OPOS_SUCCESS);
  ASSERT_TRUE(printer_->wait_for_bytes(8, 2s));
  printer_->control("hangup-after 0");
  ASSERT_EQ(printer.PrintNormal(qorva::PTR_S_RECEIPT, "lost\n"), qorva::OPOS_SUCCESS);
  // Cleared: the object leaves the error state with the error in ResultCode.
  auto answered = [&] {
    return printer.GetResultCode() == qorva::OPOS_E_FAILURE && printer.GetState() == qorva::OPOS_S_IDLE;
  };
  for (auto end = std::chrono::steady_clock::now() + 10s; !answered() && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(answered());
  EXPECT_EQ(events.of("Error"), (std::vector<std::vector<int32_t>>{
                                    {qorva::OPOS_E_FAILURE, 0, qorva::OPOS_EL_OUTPUT, qorva::OPOS_ER_RETRY}}));
  printer.Close();
}

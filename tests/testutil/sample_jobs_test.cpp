// The sample jobs against a control of the test's own: what each job asks of the control, in
// what order, with which dispatch IDs and types, and what it tells the user.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/ui_script.h"
#include "testutil/sample_jobs.h"
#include "tests/testutil/fake_control.h"
#include "tests/testutil/scoped_working_dir.h"

namespace {

using namespace slipbench;
using slipbench_test::FakeControl;
namespace sd = slipbench::dispid;

const std::string ESC = "\x1B";

void set_env(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value ? value : "");
#else
  if (value) setenv(name, value, 1);
  else unsetenv(name);
#endif
}

std::string sp(int n) { return std::string(static_cast<size_t>(n), ' '); }

class CountingHost final : public JobHost {
 public:
  void show_wait_cursor() override {
    wait = true;
    ++shown;
  }
  void restore_arrow_cursor() override { wait = false; }
  void pause_ms(int ms) override { pauses.push_back(ms); }
  // The logos are looked for in the test's working directory only.
  std::vector<std::string> data_folders() const override { return {""}; }
  bool wait = false;
  int shown = 0;
  std::vector<int> pauses;
};

class SampleJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = platform::set_ui_hook(&ui_);
    set_env("SOURCE_DATE_EPOCH", "1700000000");  // 14 November 2023, 22:13:20 UTC
  }
  void TearDown() override {
    platform::set_ui_hook(previous_);
    set_env("SOURCE_DATE_EPOCH", nullptr);
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& b : ui_.boxes()) out.push_back(b.text);
    return out;
  }

  FakeControl control_;
  CPosprinter1 printer_{&control_};
  CountingHost host_;
  SampleJobs jobs_{printer_, host_};
  platform::ScriptedUiHook ui_;

 private:
  platform::UiHook* previous_ = nullptr;
};

TEST_F(SampleJobsTest, OpenSequenceOpensClaimsEnablesAndRegistersTheLogo) {
  EXPECT_TRUE(jobs_.open_sequence("RX10"));
  EXPECT_EQ(control_.actions(), (std::vector<std::string>{
                                    "Open(\"RX10\")", "ClaimDevice(100)", "DeviceEnabled = TRUE", "MapMode = 1",
                                    "RecLetterQuality = TRUE", "SetBitmap(1, 2, \"Qorva.bmp\", 131, -1)"}));
  // ResultCode is read after Open, ClaimDevice and DeviceEnabled, in that order.
  std::vector<DISPID> order;
  for (const auto& c : control_.calls)
    if (c.kind != DISPATCH_PROPERTYGET || c.dispid == sd::ResultCode) order.push_back(c.dispid);
  EXPECT_EQ(order, (std::vector<DISPID>{sd::Open, sd::ResultCode, sd::ClaimDevice, sd::ResultCode,
                                        sd::DeviceEnabled, sd::ResultCode, sd::MapMode, sd::RecLetterQuality,
                                        sd::SetBitmap, sd::ResultCode}));
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(jobs_.failures(), 0);
}

TEST_F(SampleJobsTest, OpenSequenceStopsAtTheFirstFailingStepWithItsMessage) {
  struct Case {
    DISPID failing;
    const char* message;
    size_t actions;  // calls made, the failing one included
  };
  const slipbench_test::ScopedWorkingDir here;
  { std::ofstream(here.path() / kBitmapFile) << "logo"; }  // there: a failure is the control's
  const Case cases[] = {{sd::Open, "Open error", 1},
                        {sd::ClaimDevice, "Claim error", 2},
                        {sd::DeviceEnabled, "SetDevice error", 3},
                        {sd::SetBitmap, "Fails to set bitmap.", 6}};
  for (const Case& c : cases) {
    FakeControl control;
    control.after_call = [&](const slipbench_test::Call& call) {
      if (call.dispid == c.failing) control.values[sd::ResultCode] = 111;
    };
    CPosprinter1 printer(&control);
    CountingHost host;
    SampleJobs jobs(printer, host);
    ui_.clear();
    EXPECT_FALSE(jobs.open_sequence("RX10")) << c.message;
    EXPECT_EQ(messages(), std::vector<std::string>{c.message});
    EXPECT_EQ(control.actions().size(), c.actions) << c.message;
    // No Close or ReleaseDevice: the device stays as the failed step left it.
    EXPECT_EQ(control.count(sd::Close) + control.count(sd::ReleaseDevice), 0u);
    EXPECT_TRUE(host.pauses.empty());
  }
  ASSERT_EQ(ui_.boxes().size(), 1u);
  EXPECT_EQ(ui_.boxes()[0].caption, "Slipbench");
  EXPECT_EQ(ui_.boxes()[0].buttons, platform::MsgButtons::Ok);
}

TEST_F(SampleJobsTest, BitmapRegistrationTriesFiveTimesWhileTheControlIsBusy) {
  const slipbench_test::ScopedWorkingDir here;
  { std::ofstream(here.path() / kBitmapFile) << "logo"; }
  control_.after_call = [&](const slipbench_test::Call& call) {
    if (call.dispid == sd::SetBitmap) {
      control_.values[sd::ResultCode] = 106;
      control_.values[sd::ResultCodeExtended] = 10019;
    }
  };
  EXPECT_FALSE(jobs_.open_sequence("RX10"));
  EXPECT_EQ(control_.count(sd::SetBitmap), 5u);
  // A pause follows every such answer, the fifth included.
  EXPECT_EQ(host_.pauses, (std::vector<int>{1000, 1000, 1000, 1000, 1000}));
  EXPECT_EQ(messages(), std::vector<std::string>{"Fails to set bitmap."});
}

TEST_F(SampleJobsTest, AMissingLogoIsNamedInTheMessage) {
  const slipbench_test::ScopedWorkingDir here;  // no logo anywhere it is looked for
  control_.after_call = [&](const slipbench_test::Call& call) {
    if (call.dispid == sd::SetBitmap) control_.values[sd::ResultCode] = 111;
  };
  EXPECT_FALSE(jobs_.open_sequence("RX10"));
  EXPECT_EQ(messages(), std::vector<std::string>{"Fails to set bitmap.\nthe logo Qorva.bmp is in none of: the current directory"});
}

TEST_F(SampleJobsTest, BitmapRegistrationSucceedsOnALaterTryAndGivesUpOnAnyOtherError) {
  int answers = 0;
  control_.after_call = [&](const slipbench_test::Call& call) {
    if (call.dispid != sd::SetBitmap) return;
    const bool busy = ++answers < 3;
    control_.values[sd::ResultCode] = busy ? 106 : 0;
    control_.values[sd::ResultCodeExtended] = busy ? 10019 : 0;
  };
  EXPECT_TRUE(jobs_.open_sequence("RX10"));
  EXPECT_EQ(control_.count(sd::SetBitmap), 3u);
  EXPECT_EQ(host_.pauses.size(), 2u);
  EXPECT_TRUE(messages().empty());

  // 106 with another extended code is not worth a second try.
  FakeControl other;
  other.after_call = [&](const slipbench_test::Call& call) {
    if (call.dispid == sd::SetBitmap) {
      other.values[sd::ResultCode] = 106;
      other.values[sd::ResultCodeExtended] = 0;
    }
  };
  CPosprinter1 printer(&other);
  CountingHost host;
  SampleJobs jobs(printer, host);
  EXPECT_FALSE(jobs.open_sequence("RX10"));
  EXPECT_EQ(other.count(sd::SetBitmap), 1u);
  EXPECT_TRUE(host.pauses.empty());
}

TEST_F(SampleJobsTest, NoBitmapCapabilityMeansNoRegistrationAndNoLogoLine) {
  control_.values[sd::CapRecBitmap] = 0;
  EXPECT_TRUE(jobs_.open_sequence("RX10"));
  EXPECT_EQ(control_.count(sd::SetBitmap), 0u);
  jobs_.sample_receipt();
  ASSERT_FALSE(control_.printed().empty());
  EXPECT_EQ(control_.printed()[0], ESC + "|N" + "123xxstreet, Taipei, Taiwan\n");
}

TEST_F(SampleJobsTest, SampleReceiptOnA42CharacterLine) {
  jobs_.sample_receipt();
  const std::vector<std::string> lines = {
      ESC + "|1B",
      ESC + "|N" + "123xxstreet, Taipei, Taiwan\n",
      ESC + "|rA" + "TEL 9999-99-9999   C#2\n",
      ESC + "|200uF",
      ESC + "|cA" + "November 14, 2023  PM 10:13" + "\n",
      ESC + "|500uF",
      "apples" + sp(30) + "$10.00\n",
      "grapes" + sp(30) + "$20.00\n",
      "bananas" + sp(29) + "$30.00\n",
      "lemons" + sp(30) + "$40.00\n",
      "oranges" + sp(29) + "$50.00\n",
      ESC + "|200uF",
      ESC + "|bC" + "Before adding tax" + sp(18) + "$150.00\n",
      ESC + "|N" + ESC + "|uC" + "tax   5.0%" + sp(27) + "$7.50\n",
      // Double width: 21 - 5 - 7 = 9 spaces.
      ESC + "|N" + ESC + "|bC" + ESC + "|2C" + "total" + sp(9) + "$157.50\n",
      ESC + "|N" + "Customer's payment" + sp(17) + "$200.00\n",
      "Change" + sp(30) + "$42.50\n",
      ESC + "|5lF",
  };
  EXPECT_EQ(control_.printed(), lines);
  const std::vector<std::string> actions = control_.actions();
  ASSERT_GE(actions.size(), 4u);
  EXPECT_EQ(actions[0], "AsyncMode = TRUE");
  EXPECT_EQ(actions[1], "TransactionPrint(2, 12)");
  EXPECT_EQ(actions[actions.size() - 3], "PrintBarCode(2, \"4902720005074\", 104, 1000, 576, -2, -13)");
  EXPECT_EQ(actions[actions.size() - 2], "PrintNormal(2, \"ESC|5lF\")");
  EXPECT_EQ(actions.back(), "CutPaper(100)");
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(host_.shown, 1);
  EXPECT_FALSE(host_.wait) << "the arrow is back when the job ends";
}

TEST_F(SampleJobsTest, AmountsLongerThanTheLineGetNoPaddingAndAreNotCut) {
  control_.values[sd::RecLineChars] = 12;
  control_.values[sd::CapRecBarCode] = 0;
  control_.values[sd::CapRecPapercut] = 0;
  jobs_.sample_receipt();
  const std::vector<std::string> p = control_.printed();
  ASSERT_EQ(p.size(), 18u);
  EXPECT_EQ(p[6], "apples$10.00\n");    // exactly fits: no space
  EXPECT_EQ(p[8], "bananas$30.00\n");   // one too long: not shortened
  EXPECT_EQ(p[12], ESC + "|bC" + "Before adding tax$150.00\n");
  EXPECT_EQ(p[14], ESC + "|N" + ESC + "|bC" + ESC + "|2C" + "total$157.50\n");
  EXPECT_EQ(control_.count(sd::PrintBarCode) + control_.count(sd::CutPaper), 0u);
}

TEST_F(SampleJobsTest, AFailureDuringTheItemsEndsThemAndTheSubtotalCountsThosePrinted) {
  control_.after_call = [&](const slipbench_test::Call& call) {
    if (call.dispid == sd::PrintNormal && call.args[1].text.rfind("grapes", 0) == 0)
      control_.values[sd::ResultCode] = 111;
  };
  ui_.answer(platform::MsgAnswer::Ignore);
  jobs_.sample_receipt();
  const std::vector<std::string> p = control_.printed();
  ASSERT_EQ(p.size(), 15u);
  EXPECT_EQ(p[7], "grapes" + sp(30) + "$20.00\n");
  EXPECT_EQ(p[9], ESC + "|bC" + "Before adding tax" + sp(19) + "$30.00\n");
  EXPECT_EQ(p[10], ESC + "|N" + ESC + "|uC" + "tax   5.0%" + sp(27) + "$1.50\n");
  EXPECT_EQ(p[11], ESC + "|N" + ESC + "|bC" + ESC + "|2C" + "total" + sp(10) + "$31.50\n");
  EXPECT_EQ(p[13], "Change" + sp(29) + "$168.50\n");
}

TEST_F(SampleJobsTest, RetryPromptRetryPrintsAgainIgnoreKeepsAbortClears) {
  struct Case {
    std::vector<platform::MsgAnswer> answers;
    size_t receipts;      // times the receipt was printed
    size_t clear_output;  // ClearOutput calls
  };
  using A = platform::MsgAnswer;
  const Case cases[] = {{{A::Ignore}, 1, 0}, {{A::Abort}, 1, 1}, {{A::Retry, A::Retry, A::Ignore}, 3, 2}};
  for (const Case& c : cases) {
    FakeControl control;
    control.values[sd::ResultCode] = 0;
    // The output fails once the receipt's last line is sent, every time.
    control.after_call = [&](const slipbench_test::Call& call) {
      if (call.dispid == sd::CutPaper) control.values[sd::ResultCode] = 111;
      if (call.dispid == sd::ClearOutput) control.values[sd::ResultCode] = 0;
    };
    CPosprinter1 printer(&control);
    CountingHost host;
    SampleJobs jobs(printer, host);
    ui_.clear();
    for (A a : c.answers) ui_.answer(a);
    jobs.sample_receipt();
    EXPECT_EQ(control.count(sd::CutPaper), c.receipts);
    EXPECT_EQ(control.count(sd::ClearOutput), c.clear_output);
    EXPECT_EQ(control.count(sd::TransactionPrint), 1u);
    const auto boxes = ui_.boxes();
    ASSERT_EQ(boxes.size(), c.answers.size());
    EXPECT_EQ(boxes[0].caption, "OPOS SUMPLE");
    EXPECT_EQ(boxes[0].text, "Fails to output to a printer.\n\nRetry?");
    EXPECT_EQ(boxes[0].buttons, platform::MsgButtons::AbortRetryIgnore);
    EXPECT_EQ(boxes[0].icon, platform::MsgIcon::Question);
    // The date text is taken once: every copy of the receipt shows the same.
    const auto p = control.printed();
    for (size_t i = 0; i + 1 < c.receipts; ++i) EXPECT_EQ(p[4], p[4 + 18 * (i + 1)]);
    EXPECT_FALSE(host.wait);
  }
}

TEST_F(SampleJobsTest, NoReceiptStationStopsTheReceiptButTheBarcodeSheetStillCuts) {
  control_.values[sd::CapRecPresent] = 0;
  control_.values[sd::CapRecBarCode] = 0;
  jobs_.sample_receipt();
  EXPECT_EQ(messages(), std::vector<std::string>{"This Printer doesn't have Receipt Station."});
  EXPECT_TRUE(control_.actions().empty());
  jobs_.barcode_sheet();
  EXPECT_EQ(control_.actions(), (std::vector<std::string>{"CutPaper(50)", "TransactionPrint(2, 12)"}));
  EXPECT_FALSE(host_.wait);
}

TEST_F(SampleJobsTest, ReceiptRefusedByTheTransactionStopsWithItsMessage) {
  control_.after_call = [&](const slipbench_test::Call& call) {
    if (call.dispid == sd::TransactionPrint) control_.values[sd::ResultCode] = 111;
  };
  jobs_.sample_receipt();
  EXPECT_EQ(messages(), std::vector<std::string>{"Cannot use a POS Printer."});
  EXPECT_TRUE(control_.printed().empty());
  EXPECT_FALSE(host_.wait);
}

TEST_F(SampleJobsTest, BarcodeSheetPrintsFiveLabelledBarcodes) {
  int width = 500;
  control_.after_call = [&](const slipbench_test::Call& call) {
    if (call.dispid == sd::PrintBarCode) control_.values[sd::RecLineWidth] = ++width;
  };
  control_.values[sd::RecLineWidth] = width;
  jobs_.barcode_sheet();
  EXPECT_EQ(control_.actions(),
            (std::vector<std::string>{
                "PrintNormal(2, \"ESC|NESC|1fTEAN-13\\n\")", "PrintBarCode(2, \"4902720005074\", 104, 800, 500, -2, -14)",
                "PrintNormal(2, \"ESC|NESC|1fTEAN-8\\n\")", "PrintBarCode(2, \"48247320\", 103, 800, 501, -2, -14)",
                "PrintNormal(2, \"ESC|NESC|1fTUPC-A\\n\")", "PrintBarCode(2, \"12345678901\", 101, 800, 502, -2, -14)",
                "PrintNormal(2, \"ESC|NESC|1fTCodabar\\n\")", "PrintBarCode(2, \"A3939889B\", 107, 800, 503, -2, -14)",
                "PrintNormal(2, \"ESC|NESC|1fTCode-39\\n\")", "PrintBarCode(2, \"TEST\", 108, 800, 504, -2, -14)",
                "CutPaper(50)", "TransactionPrint(2, 12)"}));
  EXPECT_TRUE(messages().empty());
}

TEST_F(SampleJobsTest, BarcodeSheetWaitsForIdleWithPausesAndABound) {
  int polls = 0;
  FakeControl& c = control_;
  c.values[sd::State] = 3;  // busy
  // Idle after the third poll: two pauses.
  struct Busy : slipbench::DispatchChannel {
    FakeControl& inner;
    int& polls;
    Busy(FakeControl& i, int& p) : inner(i), polls(p) {}
    HRESULT invoke(DISPID id, WORD kind, ArgType rt, const std::vector<slipbench::Arg>& args,
                   slipbench::Arg* result) override {
      if (id == sd::State && ++polls == 3) inner.values[sd::State] = 2;
      return inner.invoke(id, kind, rt, args, result);
    }
  } busy(c, polls);
  CPosprinter1 printer(&busy);
  SampleJobs jobs(printer, host_);
  jobs.barcode_sheet();
  EXPECT_EQ(polls, 3);
  EXPECT_EQ(host_.pauses, (std::vector<int>{kIdlePollMs, kIdlePollMs}));
  EXPECT_EQ(c.count(sd::TransactionPrint), 1u);

  // Never idle: the user is told once the bound is reached, and the job stops there.
  FakeControl stuck;
  stuck.values[sd::State] = 3;
  CPosprinter1 stuck_printer(&stuck);
  CountingHost host;
  SampleJobs stuck_jobs(stuck_printer, host);
  ui_.clear();
  stuck_jobs.barcode_sheet();
  EXPECT_EQ(host.pauses.size(), static_cast<size_t>(kIdlePolls));
  EXPECT_EQ(stuck.count(sd::State), static_cast<size_t>(kIdlePolls) + 1);
  EXPECT_EQ(stuck.count(sd::TransactionPrint), 0u);
  EXPECT_EQ(messages(), std::vector<std::string>{"The printer did not finish its output within 30 seconds (State = 3)."});
  EXPECT_FALSE(host.wait);
}

TEST_F(SampleJobsTest, BarcodeSheetReportsTheTransactionFailureAndClears) {
  control_.after_call = [&](const slipbench_test::Call& call) {
    if (call.dispid == sd::TransactionPrint) {
      control_.values[sd::ResultCode] = 111;
      control_.values[sd::ResultCodeExtended] = 203;
    }
  };
  jobs_.barcode_sheet();
  EXPECT_EQ(messages(), std::vector<std::string>{"Cannot use a POS Printer\nResultCode = 111\nResultCodeExtended = 203"});
  EXPECT_EQ(control_.actions().back(), "ClearOutput()");
  EXPECT_FALSE(host_.wait);
}

TEST_F(SampleJobsTest, BitmapHealthAndExit) {
  const slipbench_test::ScopedWorkingDir here;  // no colour logo beside it
  jobs_.bitmap_job();
  jobs_.check_health();
  jobs_.exit();
  EXPECT_EQ(control_.actions(), (std::vector<std::string>{"PrintNormal(2, \"ESC|1B\")", "PrintNormal(2, \"ESC|10fP\")",
                                                          "CheckHealth(3)", "ReleaseDevice()", "Close()"}));
  EXPECT_TRUE(messages().empty());
}

TEST_F(SampleJobsTest, TheBitmapJobPrintsTheColourLogoBesideTheLogo) {
  const slipbench_test::ScopedWorkingDir here;
  { std::ofstream(here.path() / kColourLogoFile) << "picture"; }
  jobs_.bitmap_job();
  EXPECT_EQ(control_.actions(),
            (std::vector<std::string>{"PrintNormal(2, \"ESC|1B\")", "PrintNormal(2, \"ESC|10fP\")",
                                      "SetBitmap(2, 2, \"Qorva.png\", -11, -2)", "PrintNormal(2, \"ESC|2B\")",
                                      "PrintNormal(2, \"ESC|10fP\")"}));
  // A refusal leaves it out.
  control_.calls.clear();
  control_.values[sd::ResultCode] = 106;
  jobs_.bitmap_job();
  EXPECT_EQ(control_.actions(), (std::vector<std::string>{"PrintNormal(2, \"ESC|1B\")", "PrintNormal(2, \"ESC|10fP\")",
                                                          "SetBitmap(2, 2, \"Qorva.png\", -11, -2)"}));
  EXPECT_TRUE(messages().empty());
}

TEST_F(SampleJobsTest, AFailedDispatchCallNeverReadsAsSuccess) {
  control_.missing = {sd::ClaimDevice};
  EXPECT_FALSE(jobs_.open_sequence("RX10"));
  EXPECT_EQ(messages(), std::vector<std::string>{"Claim error"});
  EXPECT_EQ(printer_.last_failure(), DISP_E_MEMBERNOTFOUND);
  // Only the read after the failure is spoiled.
  EXPECT_EQ(printer_.GetResultCode(), 0);

  // No control at all: the open sequence stops at its first step.
  CPosprinter1 none;
  CountingHost host;
  SampleJobs jobs(none, host);
  ui_.clear();
  EXPECT_FALSE(jobs.open_sequence("RX10"));
  EXPECT_EQ(messages(), std::vector<std::string>{"Open error"});
}

TEST(ReceiptDate, FormatsTheMomentAndTakesSourceDateEpoch) {
  EXPECT_EQ(format_receipt_date(1700000000, true), "November 14, 2023  PM 10:13");
  EXPECT_EQ(format_receipt_date(0, true), "January 01, 1970  AM 12:00");
  set_env("SOURCE_DATE_EPOCH", "86400");
  EXPECT_EQ(receipt_date_text(), "January 02, 1970  AM 12:00");
  // Anything but a number of seconds is not a reproducible moment: the clock is used.
  set_env("SOURCE_DATE_EPOCH", "86400x");
  EXPECT_NE(receipt_date_text(), "January 02, 1970  AM 12:00");
  set_env("SOURCE_DATE_EPOCH", nullptr);
}

}  // namespace

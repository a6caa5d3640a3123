// The command-line form over a control of the test's own: its arguments, the lines it prints
// for the message boxes, the answers it gives them and its exit status.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testutil/command_line.h"
#include "tests/testutil/fake_control.h"
#include "tests/testutil/scoped_working_dir.h"

namespace {

using namespace slipbench;
using slipbench_test::FakeControl;
namespace sd = slipbench::dispid;

// Hands the run a channel to the test's control.
class Forward final : public DispatchChannel {
 public:
  explicit Forward(FakeControl& c) : c_(c) {}
  HRESULT invoke(DISPID id, WORD kind, ArgType rt, const std::vector<Arg>& args, Arg* result) override {
    return c_.invoke(id, kind, rt, args, result);
  }

 private:
  FakeControl& c_;
};

class CommandLineTest : public ::testing::Test {
 protected:
  int run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    CommandLineSystem system;
    system.use_registry = [this](const std::string& file, std::string*) {
      registry_ = file;
      return true;
    };
    system.data_folders = [] { return std::vector<std::string>{""}; };  // the working directory only
    system.create_control = [this](std::string*) -> std::unique_ptr<DispatchChannel> {
      ++created_;
      return std::make_unique<Forward>(control_);
    };
    return run_command_line(args, system, out_, err_);
  }

  FakeControl control_;
  std::ostringstream out_, err_;
  std::string registry_;
  int created_ = 0;
};

TEST_F(CommandLineTest, UsageErrorsRunNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"RX10"},
      {"RX10", "print"},
      {"--answer", "Maybe", "RX10", "receipt"},
      {"--press", "Nowhere", "RX10", "health"},
      {"--press"},
      {"--colour", "red", "RX10", "receipt"},
      {"RX10", "receipt", "--answer", "OK"},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(run(args), 64) << ::testing::PrintToString(args);
    EXPECT_NE(err_.str().find("usage: slipbench"), std::string::npos);
  }
  EXPECT_EQ(created_, 0);
  EXPECT_TRUE(control_.calls.empty());
}

TEST_F(CommandLineTest, RunsTheJobsInOrderThenExits) {
  const slipbench_test::ScopedWorkingDir here;  // no colour logo beside it
  EXPECT_EQ(run({"--registry", "r.reg", "RX10", "bitmap", "health"}), 0) << err_.str();
  EXPECT_EQ(registry_, "r.reg");
  EXPECT_EQ(out_.str(), "");
  const auto a = control_.actions();
  const std::vector<std::string> tail(a.end() - 5, a.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"PrintNormal(2, \"ESC|1B\")", "PrintNormal(2, \"ESC|10fP\")",
                                            "CheckHealth(3)", "ReleaseDevice()", "Close()"}));
  EXPECT_EQ(a.front(), "Open(\"RX10\")");
}

TEST_F(CommandLineTest, AFailedOpenIsPrintedSkipsTheJobsAndStillExits) {
  control_.after_call = [&](const slipbench_test::Call& c) {
    if (c.dispid == sd::Open) control_.values[sd::ResultCode] = 109;
  };
  EXPECT_EQ(run({"RX9", "receipt"}), 1);
  EXPECT_EQ(out_.str(), "message \"Slipbench\" \"Open error\" -> OK\n");
  EXPECT_EQ(control_.actions(), (std::vector<std::string>{"Open(\"RX9\")", "ReleaseDevice()", "Close()"}));
}

TEST_F(CommandLineTest, MessageBoxesTakeTheAnswersInOrderThenTheirDefault) {
  // Every copy of the receipt fails to reach the printer.
  control_.after_call = [&](const slipbench_test::Call& c) {
    if (c.dispid == sd::CutPaper) control_.values[sd::ResultCode] = 111;
    if (c.dispid == sd::ClearOutput) control_.values[sd::ResultCode] = 0;
  };
  EXPECT_EQ(run({"--answer", "retry", "--answer", "Retry", "RX10", "receipt"}), 1);
  const std::string prompt = "message \"OPOS SUMPLE\" \"Fails to output to a printer.\\n\\nRetry?\" -> ";
  // With no answer left the box takes its first button, Abort.
  EXPECT_EQ(out_.str(), prompt + "Retry\n" + prompt + "Retry\n" + prompt + "Abort\n");
  EXPECT_EQ(control_.count(sd::CutPaper), 3u);
  EXPECT_EQ(control_.count(sd::ClearOutput), 3u);
}

TEST_F(CommandLineTest, APrinterWithoutAReceiptStationFailsTheReceiptButTheSheetStillCuts) {
  control_.values[sd::CapRecPresent] = 0;
  control_.values[sd::CapRecBarCode] = 0;
  EXPECT_EQ(run({"RX10", "receipt", "barcodes"}), 1);
  EXPECT_EQ(out_.str(), "message \"Slipbench\" \"This Printer doesn't have Receipt Station.\" -> OK\n");
  const auto a = control_.actions();
  EXPECT_EQ(std::count(a.begin(), a.end(), "CutPaper(50)"), 1);
  EXPECT_EQ(control_.count(sd::PrintNormal) + control_.count(sd::PrintBarCode), 0u);
}

TEST(CommandLineQuote, EscapesWhatIsNotPlainText) {
  EXPECT_EQ(quote("a\"b\\c\n\r\t\x1B\xE9"), "\"a\\\"b\\\\c\\n\\r\\t\\x1B\\xE9\"");
}

#ifndef _WIN32
TEST_F(CommandLineTest, ListPrintsTheDevicesSortedOrSaysThereAreNone) {
  namespace fs = std::filesystem;
  const fs::path file = fs::temp_directory_path() / ("slipbench-list-" + std::to_string(getpid()) + ".reg");
  setenv("QORVA_REGISTRY", file.c_str(), 1);
  std::ofstream(file) << "Windows Registry Editor Version 5.00\n\n"
                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\RX20]\n\n"
                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\Counter A]\n\n"
                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\RX10]\n\n"
                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\CashDrawer\\CD1]\n";
  EXPECT_EQ(run({"list"}), 0) << err_.str();
  EXPECT_EQ(out_.str(), "Counter A\nRX10\nRX20\n");

  std::ofstream(file) << "Windows Registry Editor Version 5.00\n\n"
                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\CashDrawer\\CD1]\n";
  EXPECT_EQ(run({"list"}), 1);
  EXPECT_EQ(out_.str(), "message \"Slipbench\" \"No POS Device Registried!\\nthe registry file " + file.string() +
                           " holds no POSPrinter device\" -> OK\n");
  unsetenv("QORVA_REGISTRY");
  fs::remove(file);
  EXPECT_EQ(created_, 0);
}
#endif

}  // namespace

// slipbench.exe given arguments, under Wine: the command-line form against the virtual printer
// on a COM port, the same bytes as the dialog's jobs.
#include <windows.h>

#include <gtest/gtest.h>

#include "tests/testutil/win32_child.h"
#include "tests/testutil/win32_env.h"

namespace {

using namespace slipbench_test;

class SlipbenchWin32ProgramTest : public Win32PrinterTest {
 protected:
  int run(const std::string& args) {
    Child child(SLIPBENCH_PROGRAM, args, file("out"), file("err"));
    EXPECT_TRUE(child.started()) << GetLastError();
    const int status = child.wait(60000);
    out_ = read_file(file("out"));
    err_ = read_file(file("err"));
    return status;
  }
  std::string out_, err_;
};

TEST_F(SlipbenchWin32ProgramTest, RunsEveryJobOnTheDevice) {
  // The health check is left to the dialog test: through the registered control the service
  // object shows its own dialog and boxes, as windows of its module, which only window messages
  // reach.
  SetEnvironmentVariableA("SOURCE_DATE_EPOCH", "1700000000");
  const int status = run(kDevice + " receipt barcodes bitmap");
  SetEnvironmentVariableA("SOURCE_DATE_EPOCH", nullptr);
  ASSERT_EQ(status, 0) << out_ << err_;
  EXPECT_EQ(out_, "");
  const Bytes image = logo();
  const Bytes receipt = sample_receipt(image, "November 14, 2023  PM 10:13");
  // The bitmap job is the last one queued, so all are there once it is.
  const Bytes got = received([&](const Bytes& b) { return contains(b, bitmap_job(image)); });
  EXPECT_TRUE(contains(got, image)) << "the logo's registration";
  EXPECT_TRUE(contains(got, receipt)) << "the sample receipt";
  EXPECT_TRUE(contains(got, barcode_sheet())) << "the barcode sheet";
  EXPECT_GT(position(got, kPartialCut, position(got, barcode_sheet())), 0) << "the sheet's cut";
  EXPECT_TRUE(contains(got, bitmap_job(image))) << "the bitmap job";
  EXPECT_LT(position(got, receipt), position(got, barcode_sheet()));
  EXPECT_FALSE(contains(got, kStatusQuery)) << "no health check was asked for";
}

TEST_F(SlipbenchWin32ProgramTest, ListsTheRegisteredPrintersSorted) {
  ASSERT_EQ(run("list"), 0) << err_;
  std::vector<std::string> names;
  for (size_t at = 0, end; (end = out_.find('\n', at)) != std::string::npos; at = end + 1)
    names.push_back(out_.substr(at, end - at));
  EXPECT_NE(std::find(names.begin(), names.end(), kDevice), names.end()) << out_;
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << out_;
}

TEST_F(SlipbenchWin32ProgramTest, OffersNoRegistryFileAndRefusesUnknownJobs) {
  // The Windows build reads the system registry: its help names no registry file, and the
  // option is an unknown one.
  EXPECT_EQ(run("--help"), 0);
  EXPECT_EQ(out_.find("--registry"), std::string::npos) << out_;
  EXPECT_EQ(run("--registry x.reg list"), 64);
  EXPECT_NE(err_.find("--registry"), std::string::npos) << err_;
  EXPECT_EQ(run(kDevice + " dance"), 64);
  EXPECT_NE(err_.find("unknown job dance"), std::string::npos) << err_;
  EXPECT_EQ(printer_->recorded_size(), before_) << "nothing was opened";
}

}  // namespace

// The slipbench program (Linux build) against the virtual printer on a pseudo-terminal: the
// bytes of the sample receipt, the barcode sheet, the logo and the health check as the printer
// receives them, written from the printer command set, and the same bytes again on a second
// run with a fixed SOURCE_DATE_EPOCH.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/virtual_printer.h"
#include "tests/testutil/expected_bytes.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace slipbench_test;

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

class SlipbenchProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qorva-slipbench-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::copy_file(SLIPBENCH_LOGO, dir_ / "Qorva.bmp");
    fs::copy_file(SLIPBENCH_COLOUR_LOGO, dir_ / "Qorva.png");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write_registry(const std::string& pty) {
    std::ofstream(dir_ / "registry.reg")
        << "Windows Registry Editor Version 5.00\n\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\RX10]\n"
           "@=\"QORVAPTR.POSPrinterSO.1\"\n\"Port\"=\"COM5\"\n\"BaudRate\"=\"19200\"\n\n"
           "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n\"" + pty + "\"=\"COM5\"\n";
    // The control finds the service object by its registration, as an installer leaves it.
    const std::string reg = std::string(REGSVR_PROGRAM) + " /s --registry " + (dir_ / "registry.reg").string() +
                            " " + QORVAPTR_MODULE;
    ASSERT_EQ(std::system(reg.c_str()), 0) << reg;
  }
  // Runs slipbench in the test's folder (where the logo is); returns its exit status.
  int run(const std::string& args, const std::string& env = "") {
    const std::string cmd = "cd " + dir_.string() + " && " + env + " " + SLIPBENCH_PROGRAM + " --registry registry.reg " +
                            args + " >out 2>err";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Everything one run sends: the program closes the device (and so waits for its output)
  // before it ends, so the bytes stop growing soon after.
  Bytes recorded(sim::PtyPrinter& printer) {
    size_t n = 0;
    for (int i = 0; i < 50; ++i) {
      printer.wait_for_bytes(n + 1, 100ms);
      if (printer.received_count() == n && i > 2) break;
      n = printer.received_count();
    }
    return printer.received();
  }
  std::string out() { return slurp(dir_ / "out"); }
  std::string err() { return slurp(dir_ / "err"); }

  fs::path dir_;
};

TEST_F(SlipbenchProgramTest, PrintsTheReceiptTheBarcodesTheLogoAndTheHealthCheck) {
  sim::PtyPrinter printer;
  ASSERT_TRUE(printer.ok()) << printer.error();
  write_registry(printer.slave_path());
  ASSERT_EQ(run("--press Start --press Close RX10 receipt barcodes bitmap health", "SOURCE_DATE_EPOCH=1700000000"), 0)
      << out() << err();
  EXPECT_EQ(out(),
            "message \"RiruvURU\" \"CheckHealth method successful.\\n\\nCheckHealthText = Interactive Check : "
            "Complete\\nResultCodeExtended = 0\" -> OK\n"
            "dialog \"Printer Check Health Interactive\" result \"OPOS_SUCCESS\"\n");
  // The health check's bytes may land between any two jobs: they are looked at apart.
  const HealthCheckSplit split = split_health_check(recorded(printer));
  EXPECT_TRUE(split.query) << "the health check's status query";
  EXPECT_TRUE(contains(split.health, text("XXXXX OPOS \n")) && contains(split.health, text("DeviceName = RX10\n")))
      << "the health check's receipt";
  const Bytes& got = split.jobs;

  // Claim: select, identification request, initialise.
  ASSERT_GE(got.size(), 8u);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 8), bytes({0x1B, 0x3D, 0x01, 0x1D, 0x49, 0x42, 0x1B, 0x40}));

  // The open sequence registers the logo: 131 x 48 dots become 17 x 7 bands of 8.
  const Bytes image = logo_image(slurp(SLIPBENCH_LOGO));
  ASSERT_EQ(image.size(), 4u + 136 * 56 / 8);
  EXPECT_TRUE(contains(got, image)) << "the logo's define command";
  const Bytes receipt = sample_receipt(image, "November 14, 2023  PM 10:13");
  const Bytes sheet = barcode_sheet();
  ASSERT_FALSE(contains(image + receipt + sheet + bitmap_job(image), kStatusQuery)) << "the query would not stand out";
  EXPECT_TRUE(contains(got, receipt)) << "the sample receipt";
  EXPECT_TRUE(contains(got, sheet)) << "the barcode sheet";
  EXPECT_GT(position(got, kPartialCut, position(got, sheet)), 0) << "the sheet's cut";
  EXPECT_TRUE(contains(got, bitmap_job(image))) << "the bitmap job";
  // Then the colour logo, 240 x 88 dots: stored as 30 x 11 bands and printed by its escape.
  const long colour = position(got, bytes({0x1D, 0x2A, 0x1E, 0x0B}), position(got, bitmap_job(image)));
  EXPECT_GT(colour, 0) << "the colour logo";
  EXPECT_GT(position(got, bytes({0x1D, 0x2F, 0x00}), colour + 4 + 240 * 88 / 8), 0) << "the colour logo printed";
  // The jobs arrive in the order they were run.
  EXPECT_LT(position(got, image), position(got, receipt));
  EXPECT_LT(position(got, receipt), position(got, sheet));
}

// Started anywhere, the program finds its logo beside itself (the build tree; an install has it
// in ../share/slipbench); a logo found nowhere is named in the message.
TEST_F(SlipbenchProgramTest, FindsItsLogoWhereverItIsStartedAndNamesAMissingOne) {
  sim::PtyPrinter printer;
  ASSERT_TRUE(printer.ok()) << printer.error();
  write_registry(printer.slave_path());
  fs::remove(dir_ / "Qorva.bmp");
  const std::string from_root = "cd / && " + std::string(SLIPBENCH_PROGRAM) + " --registry " +
                                (dir_ / "registry.reg").string() + " RX10 bitmap >" + (dir_ / "out").string() + " 2>&1";
  ASSERT_EQ(std::system(from_root.c_str()), 0) << out();
  EXPECT_EQ(out(), "");
  EXPECT_TRUE(contains(recorded(printer), logo_image(slurp(SLIPBENCH_LOGO)))) << "the logo's define command";

  // A copy of the program with no logo anywhere near it.
  const fs::path lone = dir_ / "bin" / "slipbench";
  fs::create_directories(lone.parent_path());
  fs::copy_file(SLIPBENCH_PROGRAM, lone);
  fs::permissions(lone, fs::perms::owner_all);
  const std::string cmd = "cd / && " + lone.string() + " --registry " + (dir_ / "registry.reg").string() +
                          " RX10 bitmap >" + (dir_ / "out").string() + " 2>&1";
  const int status = std::system(cmd.c_str());
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
  EXPECT_NE(out().find("\"Fails to set bitmap.\\nthe logo Qorva.bmp is in none of: the current directory, " +
                       (dir_ / "bin").string() + ", " + (dir_ / "share" / "slipbench").string() + "\""),
            std::string::npos)
      << out();
}

TEST_F(SlipbenchProgramTest, SourceDateEpochMakesTwoRunsIdentical) {
  Bytes first;
  for (int i = 0; i < 2; ++i) {
    sim::PtyPrinter printer;
    ASSERT_TRUE(printer.ok()) << printer.error();
    write_registry(printer.slave_path());
    ASSERT_EQ(run("RX10 receipt barcodes bitmap", "SOURCE_DATE_EPOCH=1234567890"), 0) << out() << err();
    const Bytes got = recorded(printer);
    ASSERT_TRUE(contains(got, text("February 13, 2009  PM 11:31\n")));
    if (i == 0) first = got;
    else EXPECT_EQ(got, first);
  }
}

TEST_F(SlipbenchProgramTest, ListsTheRegisteredPrinters) {
  write_registry("/dev/null");
  EXPECT_EQ(run("list"), 0) << err();
  EXPECT_EQ(out(), "RX10\n");
  std::ofstream(dir_ / "registry.reg") << "Windows Registry Editor Version 5.00\n";
  EXPECT_EQ(run("list"), 1);
  // The message, then where the names were looked for.
  EXPECT_EQ(out(), "message \"Slipbench\" \"No POS Device Registried!\\nthe registry file " +
                       (dir_ / "registry.reg").string() + " holds no POSPrinter device\" -> OK\n");
}

}  // namespace

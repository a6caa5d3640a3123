// regsmith.exe given arguments, under Wine, as an installer runs it: it writes to standard
// output, an entry it wrote opens and claims through the service object (posctl.exe) against the
// virtual printer on COM3, the probe finds that printer, and a device key without write access
// gives status 2 and no success.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/wine_regsvr32.h"
#include "tests/support/run_program.h"
#include "tests/setup/setup_env.h"

namespace {

using setup_test::device_key;

class RegsmithExeTest : public ::testing::Test {
 protected:
  // The service object registered, as the installer leaves it, for the sessions through posctl.
  void SetUp() override { ASSERT_EQ(test_common::regsvr32(QORVAPTR_DLL), 0u); }
  ProgramResult regsmith(const std::vector<std::string>& args) { return run_program(REGSMITH_PROGRAM, args); }
  setup_test::SetupRegistry registry_;
};

TEST_F(RegsmithExeTest, EntryItWroteOpensAndClaimsThroughTheServiceObject) {
  const ProgramResult setup = regsmith({"setup", "Printer", "RX10", "--port", "COM3", "--baud", "115200"});
  EXPECT_EQ(setup.exit_code, 0);
  EXPECT_EQ(setup.output, "message \"PROCESS\" \"Registry Setup OK\"\n");
  const ProgramResult list = regsmith({"list"});
  // Each class's devices and the names it accepts, then the system's own serial ports.
  EXPECT_EQ(list.output.rfind("POSPrinter: RX10\n  accepts: KDX5500-E2 RX10 RX23 RX14 RX10PLUS Vantaprint VS71 RS12 "
                              "RX28\nCashDrawer:\n  accepts: CQ5\nLineDisplay:\n  accepts: VD20 VD19 VD18 VD17 VD16 "
                              "VD15 VD14 VD13 VD12 VD11\nScanner:\n  accepts: SC40\nMSR:\n  accepts: MG50 MG60\n"
                              "SERIALCOMM:",
                              0),
            0u)
      << list.output;

  const std::string script = std::string(QORVA_TEST_DIR) + "/claim.posctl";
  std::ofstream(("Z:" + script).c_str()) << "Open RX10\nClaimDevice 1000\nReleaseDevice\nClose\n";
  const ProgramResult session = run_program(POSCTL_PROGRAM, {script});
  EXPECT_EQ(session.exit_code, 0) << session.output;
  EXPECT_NE(session.output.find("Open -> 0 OPOS_SUCCESS (ResultCode 0"), std::string::npos) << session.output;
  EXPECT_NE(session.output.find("ClaimDevice -> 0 OPOS_SUCCESS (ResultCode 0"), std::string::npos) << session.output;
}

TEST_F(RegsmithExeTest, ProbeFindsThePrinterOfTheFamily) {
  const ProgramResult p = regsmith({"probe", "COM3", "--baud", "115200"});
  EXPECT_EQ(p.exit_code, 0);
  EXPECT_EQ(p.output, "COM3: a printer of this family answered\n");
  const ProgramResult none = regsmith({"probe", "COM98"});
  EXPECT_EQ(none.exit_code, 2);  // the port cannot be reached
  EXPECT_EQ(none.output.rfind("COM98: cannot open the port", 0), 0u) << none.output;
}

// A device key that this user may read but not write.
class ReadOnlyKey {
 public:
  explicit ReadOnlyKey(const std::string& path) : path_(path) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;KR;;;WD)", SDDL_REVISION_1, &sd, nullptr))
      return;
    HKEY key = nullptr;
    ok_ = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                          nullptr) == ERROR_SUCCESS &&
          RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd) == ERROR_SUCCESS;
    if (key) RegCloseKey(key);
    LocalFree(sd);
  }
  ~ReadOnlyKey() {
    // The owner may always give the key back its rights, then delete it.
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path_.c_str(), 0, WRITE_DAC, &key) == ERROR_SUCCESS) {
      PSECURITY_DESCRIPTOR sd = nullptr;
      if (ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;;KA;;;WD)", SDDL_REVISION_1, &sd, nullptr)) {
        RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd);
        LocalFree(sd);
      }
      RegCloseKey(key);
    }
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, path_.c_str());
  }
  bool ok() const { return ok_; }
  // Whether the system refuses this key's opening with full access.
  bool refuses_writers() const {
    HKEY key = nullptr;
    const LONG r = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path_.c_str(), 0, KEY_ALL_ACCESS, &key);
    if (key) RegCloseKey(key);
    return r == ERROR_ACCESS_DENIED;
  }

 private:
  std::string path_;
  bool ok_ = false;
};

TEST_F(RegsmithExeTest, AKeyWithoutWriteAccessGivesStatus2AndNoSuccess) {
  setup_test::put(std::string(setup_test::kServiceOpos) + "\\POSPrinter", {});
  ReadOnlyKey key(device_key("POSPrinter", "RX10"));
  ASSERT_TRUE(key.ok());
  ASSERT_TRUE(key.refuses_writers());
  const ProgramResult r = regsmith({"setup", "Printer", "RX10", "--port", "COM3"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.output,
            "message \"PROCESS\" \"The registry could not be written: "
            "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\RX10: cannot open the key (access denied)\n"
            "the values go to the system registry\"\n");
  EXPECT_EQ(r.output.find("OK\""), std::string::npos);
  EXPECT_EQ(setup_test::value(device_key("POSPrinter", "RX10"), "Port"), std::nullopt);
}

}  // namespace

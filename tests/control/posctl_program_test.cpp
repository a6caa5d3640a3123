// The posctl program (Linux build): one command line runs a whole session against a virtual
// printer of its own, and leaves the registry file it was given as it was.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/registry.h"
#include "tests/control/control_env.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

class PosctlProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qorva-posctl-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs posctl with the arguments; returns its exit status.
  int run(const std::string& args) {
    const std::string cmd = std::string(POSCTL_PROGRAM) + " " + args + " >" + (dir_ / "out").string() +
                            " 2>" + (dir_ / "err").string();
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string out() { return slurp(dir_ / "out"); }
  std::string err() { return slurp(dir_ / "err"); }
  fs::path write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
    return dir_ / name;
  }

  fs::path dir_;
};

}  // namespace

TEST_F(PosctlProgramTest, RunsAWholeSessionAgainstItsOwnPrinter) {
  const fs::path registry = dir_ / "registry.reg";
  setenv("QORVA_REGISTRY", registry.c_str(), 1);
  {
    platform::RegKey key;
    ASSERT_EQ(platform::RegKey::create(platform::RegRoot::LocalMachine,
                                       "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\RX10", key),
              platform::RegStatus::Ok);
    key.set_string("", "QORVAPTR.POSPrinterSO.1");
    key.set_string("Port", "COM4");
    key.set_string("BaudRate", "19200");
  }
  std::string error;
  ASSERT_TRUE(control_test::register_service_object(&error)) << error;
  unsetenv("QORVA_REGISTRY");
  const std::string before = slurp(registry);
  const fs::path script = write("session.txt",
                                "Open RX10\nClaimDevice 100\nDeviceEnabled = true\nCharacterSet = 11\n"
                                "CheckHealth 1\nReleaseDevice\nClose\n");
  const fs::path record = dir_ / "received.bin";
  ASSERT_EQ(run("--registry " + registry.string() + " --printer \"--status 1E --log --record " +
                record.string() + "\" " + script.string()),
            0)
      << err();
  const std::string o = out();
  for (const char* line : {"Open -> 0 (ResultCode 0, ResultCodeExtended 0)\n",
                           "ClaimDevice -> 0 (ResultCode 0, ResultCodeExtended 0)\n",
                           "event SOStatusUpdate 11\nCheckHealth -> 0 (ResultCode 106, ResultCodeExtended 201)\n",
                           "Close -> 0 (ResultCode 0, ResultCodeExtended 0)\n", "printer 1C 26 ",
                           "printer 10 04 01 "})
    EXPECT_NE(o.find(line), std::string::npos) << line << "\nin:\n" << o;
  const std::string received = slurp(record);
  EXPECT_NE(received.find("\x1B\x3D\x01\x1D\x49\x42"), std::string::npos);
  EXPECT_NE(received.find("\x1C\x26"), std::string::npos);
  // The printer's port mapping went to a private copy.
  EXPECT_EQ(slurp(registry), before);
}

TEST_F(PosctlProgramTest, ScriptErrorsAndBadOptionsStopWithAnExitStatus) {
  const fs::path script = write("bad.txt", "State\nOpen\n");
  EXPECT_EQ(run("--registry " + (dir_ / "none.reg").string() + " " + script.string()), 1);
  EXPECT_EQ(out(), "State = 1\n");
  EXPECT_EQ(err(), "posctl: line 2: Open takes 1 argument\n");
  EXPECT_EQ(run("--printer \"--bogus 1\" " + script.string()), 2);
  EXPECT_NE(err().find("--bogus"), std::string::npos);
  EXPECT_EQ(run(""), 2);
  EXPECT_EQ(run((dir_ / "missing.txt").string()), 2);
}

// The posctl program (Linux build): one command line runs a whole session against a virtual
// printer of its own, and leaves the registry file it was given as it was.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "tests/support/rx10_entry.h"
#include "tests/control/control_env.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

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
  // A registry file with RX10 on COM4 and the service object registered.
  void register_rx10(const fs::path& registry) {
    setenv("QORVA_REGISTRY", registry.c_str(), 1);
    ASSERT_TRUE(write_rx10_entry());
    std::string error;
    ASSERT_TRUE(control_test::register_service_object(&error)) << error;
    unsetenv("QORVA_REGISTRY");
  }
  fs::path write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
    return dir_ / name;
  }

  fs::path dir_;
};

}  // namespace

TEST_F(PosctlProgramTest, RunsAWholeSessionAgainstItsOwnPrinter) {
  const fs::path registry = dir_ / "registry.reg";
  ASSERT_NO_FATAL_FAILURE(register_rx10(registry));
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
  for (const char* line : {"Open -> 0 OPOS_SUCCESS (ResultCode 0, ResultCodeExtended 0)\n",
                           "ClaimDevice -> 0 OPOS_SUCCESS (ResultCode 0, ResultCodeExtended 0)\n",
                           "event SOStatusUpdate 11\nCheckHealth -> 106 OPOS_E_ILLEGAL (ResultCode 106, ResultCodeExtended 201)\n",
                           "Close -> 0 OPOS_SUCCESS (ResultCode 0, ResultCodeExtended 0)\n", "printer 1C 26 ",
                           "printer 10 04 01 "})
    EXPECT_NE(o.find(line), std::string::npos) << line << "\nin:\n" << o;
  const std::string received = slurp(record);
  EXPECT_NE(received.find("\x1B\x3D\x01\x1D\x49\x42"), std::string::npos);
  EXPECT_NE(received.find("\x1C\x26"), std::string::npos);
  // The printer's port mapping went to a private copy.
  EXPECT_EQ(slurp(registry), before);
}

TEST_F(PosctlProgramTest, PrintsATextFileWithItsEscapesInOneTransactionAndCutsEachCopy) {
  const fs::path registry = dir_ / "registry.reg";
  ASSERT_NO_FATAL_FAILURE(register_rx10(registry));
  // An escape written out, one as the raw ESC byte, and a last line without its line feed.
  const fs::path text = write("receipt.txt", "Hello \\x1B|bCbold\n\x1B|cAmiddle\nend");
  const Bytes bold = {'H', 'e', 'l', 'l', 'o', ' ', 0x1B, 0x47, 0x01, 'b', 'o', 'l', 'd', 0x0A};
  const Bytes centred = {0x1B, 0x61, 0x01, 'm', 'i', 'd', 'd', 'l', 'e', 0x0A, 'e', 'n', 'd', 0x0A};
  const Bytes cut = {0x1D, 0x56, 0x42, 0x00};  // feed past the cutter, then cut
  auto count = [](const Bytes& in, const Bytes& part) {
    size_t n = 0;
    for (auto at = in.begin(); (at = std::search(at, in.end(), part.begin(), part.end())) != in.end(); ++at) ++n;
    return n;
  };
  const fs::path record = dir_ / "received.bin";
  ASSERT_EQ(run("--registry " + registry.string() + " --printer \"--record " + record.string() + "\" print --copies 2 RX10 " +
                text.string()),
            0)
      << err();
  EXPECT_EQ(out(), "");
  EXPECT_EQ(err(), "");
  std::string got_text = slurp(record);
  Bytes got(got_text.begin(), got_text.end());
  EXPECT_EQ(count(got, bold), 2u);
  EXPECT_EQ(count(got, centred), 2u);
  EXPECT_EQ(count(got, cut), 2u);
  // Each copy is cut off after its last line.
  const auto last_line = std::search(got.begin(), got.end(), centred.begin(), centred.end());
  EXPECT_LT(last_line, std::search(got.begin(), got.end(), cut.begin(), cut.end()));

  ASSERT_EQ(run("--registry " + registry.string() + " --printer \"--record " + record.string() + "\" print --no-cut RX10 - <" +
                text.string()),
            0)
      << err();
  got_text = slurp(record);
  got.assign(got_text.begin(), got_text.end());
  EXPECT_EQ(count(got, bold), 1u);
  EXPECT_EQ(count(got, cut), 0u);
}

TEST_F(PosctlProgramTest, ScriptErrorsAndBadOptionsStopWithAnExitStatus) {
  const fs::path script = write("bad.txt", "State\nOpen\n");
  EXPECT_EQ(run("--registry " + (dir_ / "none.reg").string() + " " + script.string()), 1);
  EXPECT_EQ(out(), "State = 1\n");
  EXPECT_EQ(err(), "posctl: line 2: Open takes 1 argument\n");
  EXPECT_EQ(run("--printer \"--bogus 1\" " + script.string()), 64);
  EXPECT_NE(err().find("--bogus"), std::string::npos);
  EXPECT_EQ(run(""), 64);
  EXPECT_EQ(run((dir_ / "missing.txt").string()), 2);
}

TEST_F(PosctlProgramTest, TraceLinesSayWhyAnOpenOrAClaimFailedWhereverTheTraceIsAskedFor) {
  const fs::path registry = dir_ / "registry.reg";
  const fs::path device_trace = dir_ / "device-trace.log";
  setenv("QORVA_REGISTRY", registry.c_str(), 1);
  auto device = [](const std::string& name, const char* port, const std::string& trace_file) {
    platform::RegKey key;
    ASSERT_EQ(platform::RegKey::create(platform::RegRoot::LocalMachine,
                                       "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\" + name, key),
              platform::RegStatus::Ok);
    key.set_string("", "QORVAPTR.POSPrinterSO.1");
    if (port) key.set_string("Port", port);
    key.set_string("BaudRate", "9600");
    if (!trace_file.empty()) key.set_string("TraceFile", trace_file);
  };
  device("NoPort", nullptr, "");
  device("Far", "COM250", "");
  device("Traced", "COM251", device_trace.string());
  std::string error;
  ASSERT_TRUE(control_test::register_service_object(&error)) << error;
  unsetenv("QORVA_REGISTRY");
  const fs::path script = write("s.txt", "Open Missing\nOpen NoPort\nOpen Far\nClaimDevice 100\nClose\n");
  const char* why[] = {
      "CPosPrinterControl::Open(): no device entry or logical name Missing",
      "CPOSPrinterSO::OpenService(): HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\NoPort: no \"Port\" value",
      "CPOSPrinterSO::ClaimDevice(): cannot open COM250: ",
  };
  auto check = [&](const std::string& trace, const std::string& how) {
    for (const char* line : why) EXPECT_NE(trace.find(line), std::string::npos) << how << ": " << line << "\n" << trace;
  };

  // posctl --trace=FILE, and --trace to standard error.
  ASSERT_EQ(run("--registry " + registry.string() + " --trace=" + (dir_ / "t.log").string() + " " + script.string()), 0);
  const std::string o = out();
  for (const char* line : {"Open -> 104 OPOS_E_NOSERVICE (", "Open -> 111 OPOS_E_FAILURE (",
                           "ClaimDevice -> 111 OPOS_E_FAILURE ("})
    EXPECT_NE(o.find(line), std::string::npos) << line << "\n" << o;
  check(slurp(dir_ / "t.log"), "--trace=FILE");
  ASSERT_EQ(run("--registry " + registry.string() + " --trace " + script.string()), 0);
  check(err(), "--trace");
  // QORVA_TRACE for any host.
  setenv("QORVA_TRACE", (dir_ / "env.log").c_str(), 1);
  ASSERT_EQ(run("--registry " + registry.string() + " " + script.string()), 0);
  unsetenv("QORVA_TRACE");
  check(slurp(dir_ / "env.log"), "QORVA_TRACE");
  // The device entry's "TraceFile": from its OpenService on.
  const fs::path traced = write("t2.txt", "Open Traced\nClaimDevice 100\nClose\n");
  ASSERT_EQ(run("--registry " + registry.string() + " " + traced.string()), 0);
  EXPECT_NE(slurp(device_trace).find("CPOSPrinterSO::ClaimDevice(): cannot open COM251: "), std::string::npos)
      << slurp(device_trace);
  EXPECT_EQ(run("--trace=" + (dir_ / "no-such-dir" / "t.log").string() + " " + script.string()), 2);
}

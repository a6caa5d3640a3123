// The command-line convention of every program: --help and --version answer with 0, an unknown
// option and a usage error with 64, a failure of the job with 1, what cannot be reached or
// written with 2; and each failure's message says why on the line after it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qorva_version.h"
#include "tests/support/run_program.h"

#ifdef _WIN32
#include <optional>

#include "platform/registry.h"
#include "sim/fixture_client.h"
#include "tests/support/wine_regsvr32.h"
#else
#include "sim/posix/pty_printer.h"
#endif

namespace {

struct Program {
  const char* name;
  const char* path;
};

const std::vector<Program>& programs() {
  static const std::vector<Program> all = {
    {"posctl", POSCTL_PROGRAM},         {"slipbench", SLIPBENCH_PROGRAM}, {"regsmith", REGSMITH_PROGRAM},
    {"drawerpipe", DRAWERPIPE_PROGRAM}, {"regsvr", REGSVR_PROGRAM},
#ifndef _WIN32
    {"vprinter", VPRINTER_PROGRAM},
#endif
  };
  return all;
}

const char* path_of(const std::string& name) {
  for (const Program& p : programs())
    if (name == p.name) return p.path;
  return nullptr;
}

// Runs a program; its standard error follows its standard output.
ProgramResult run(const std::string& program, std::vector<std::string> args) {
  args.push_back("2>&1");
  return run_program(path_of(program), args);
}

// A file with nothing in it, for posctl print (never standard input, which a test must not
// wait on).
std::string empty_file() {
  const std::string path = std::string(QORVA_TEST_DIR) + "/empty.txt";
#ifdef _WIN32
  std::ofstream(("Z:" + path).c_str()).close();
#else
  std::ofstream(path).close();
#endif
  return path;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ProgramConvention, EveryProgramAnswersHelpVersionAndAnUnknownOption) {
  for (const Program& p : programs()) {
    SCOPED_TRACE(p.name);
    ProgramResult r = run(p.name, {"--help"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(has(r.output, std::string("usage: ") + p.name)) << r.output;
    EXPECT_TRUE(has(r.output, "Exit status:")) << r.output;
    r = run(p.name, {"--version"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output, std::string(p.name) + " " + QORVA_VERSION + "\n");
    r = run(p.name, {"--no-such-option"});
    EXPECT_EQ(r.exit_code, 64) << r.output;
    EXPECT_TRUE(has(r.output, std::string(p.name) + ": ")) << r.output;
    EXPECT_TRUE(has(r.output, std::string("usage: ") + p.name)) << r.output;
  }
}

struct StatusCase {
  const char* program;
  std::vector<std::string> args;
  int status;
  const char* what;
};

class ProgramStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    // As the installer leaves them, whatever an earlier test did to the prefix's registry:
    // Slipbench reaches the printers through the registered POS printer control.
    for (const char* server : {QORVAPTR_MODULE, CONTROL_MODULE})
      ASSERT_EQ(test_common::regsvr32(server), 0u) << server;
#else
    dir_ = std::filesystem::temp_directory_path() / ("qorva-cli-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    registry_ = (dir_ / "registry.reg").string();
    setenv("QORVA_REGISTRY", registry_.c_str(), 1);
#endif
  }
  void TearDown() override {
#ifndef _WIN32
    unsetenv("QORVA_REGISTRY");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
#endif
  }
  std::filesystem::path dir_;
  std::string registry_;
};

TEST_F(ProgramStatusTest, UsageErrorsAndFailuresOfTheJobOrOfItsReach) {
#ifdef _WIN32
  const std::string no_entry_point = "kernel32.dll";  // a library without DllRegisterServer
#else
  const std::string no_entry_point = "libm.so.6";
#endif
  const StatusCase cases[] = {
      {"posctl", {}, 64, "no script"},
      {"posctl", {"print"}, 64, "print without a device"},
      {"posctl", {"print", "--copies", "0", "RX10"}, 64, "no copies"},
      {"posctl", {"print", "QorvaNoSuchPrinter", empty_file()}, 1, "a device that does not open"},
      {"posctl", {"/nonexistent/script.posctl"}, 2, "a script that cannot be read"},
      {"slipbench", {"RX10"}, 64, "no job"},
      {"slipbench", {"RX10", "dance"}, 64, "an unknown job"},
      {"slipbench", {"QorvaNoSuchPrinter", "receipt"}, 1, "a device that does not open"},
      {"regsmith", {"setup", "Printer"}, 64, "no device name"},
      {"regsmith", {"setup", "Printer", "rx10"}, 1, "a name the class does not accept"},
      {"regsmith", {"probe", "COM199"}, 2, "a port that does not open"},
      {"drawerpipe", {}, 64, "no command"},
      {"drawerpipe", {"send", "1B7"}, 64, "half a byte"},
      {"drawerpipe", {"--timeout", "100", "status"}, 2, "no pipe served"},
      {"regsvr", {}, 64, "no library"},
      {"regsvr", {no_entry_point}, 1, "no entry point"},
      {"regsvr", {"/nonexistent/libQorvaNone.so"}, 2, "a library that cannot be loaded"},
#ifndef _WIN32
      // Without arguments the Windows program shows its dialog.
      {"regsmith", {}, 64, "no command"},
      {"posctl", {"--printer", "--bogus", "x.posctl"}, 64, "an option the run's printer does not take"},
      {"vprinter", {"--pty", "--device", "/dev/null"}, 64, "options that exclude each other"},
      {"vprinter", {"--device", "/nonexistent/tty"}, 2, "a line that cannot be opened"},
#endif
  };
  for (const StatusCase& c : cases) {
    const ProgramResult r = run(c.program, c.args);
    EXPECT_EQ(r.exit_code, c.status) << c.program << ": " << c.what << "\n" << r.output;
    if (c.status == 64) {
      EXPECT_TRUE(has(r.output, std::string("usage: ") + c.program)) << c.program << ": " << c.what;
    }
  }
}

TEST_F(ProgramStatusTest, AScriptRunEndsWellWhateverItsCallsGaveUnlessStrict) {
  const std::string script = std::string(QORVA_TEST_DIR) + "/failing.posctl";
#ifdef _WIN32
  std::ofstream(("Z:" + script).c_str()) << "Open QorvaNoSuchPrinter\n";
#else
  std::ofstream(script) << "Open QorvaNoSuchPrinter\n";
#endif
  // Scripts that test failures rely on a run that ends well; --strict makes a failed call count.
  EXPECT_EQ(run("posctl", {script}).exit_code, 0);
  EXPECT_EQ(run("posctl", {"--strict", script}).exit_code, 1);
}

// In both builds: a device that is not there is named, then where the entries were read.
TEST_F(ProgramStatusTest, AnUnknownDeviceSaysWhereTheEntriesWereRead) {
#ifdef _WIN32
  const std::string where = "posctl: the system registry holds ";
#else
  const std::string where = "posctl: the registry file " + registry_ + " does not exist\n";
#endif
  const ProgramResult r = run("posctl", {"print", "QorvaNoSuchPrinter", empty_file()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(has(r.output, "posctl: Open QorvaNoSuchPrinter: 104 OPOS_E_NOSERVICE (ResultCodeExtended 0)\n"
                            "posctl: no device entry or logical name QorvaNoSuchPrinter names a service object\n" +
                                where))
      << r.output;
}

// Each build's help lists what that build offers, and only that: the Windows build reads the
// system registry (no registry file), which maps the serial ports itself (no map, unmap), and
// starts no virtual printer for a script run; its drawer pipe is no socket.
TEST(ProgramConvention, TheHelpTextsListWhatTheBuildOffers) {
  struct Row {
    const char* program;
    std::vector<std::string> args;
    const char* text;
    bool on_linux, on_windows;
  };
  const Row rows[] = {
      {"slipbench", {"--help"}, "--registry", true, false},
      {"posctl", {"--help"}, "--registry", true, false},
      {"posctl", {"--help"}, "--printer", true, false},
      {"posctl", {"--help"}, "the run's printer", true, false},
      {"regsmith", {"--help"}, "--registry", true, false},
      {"regsmith", {"--help"}, "map COMn DEVICE", true, false},
      {"regsmith", {"--help"}, "unmap", true, false},
      {"regsmith", {"--help"}, "nothing mapped", true, false},
      {"regsmith", {"setup", "--help"}, "--registry", true, false},
      {"regsmith", {"probe", "--help"}, "the printer's device file", true, false},
      {"regsmith", {"probe", "--help"}, "the printer's device interface path", false, true},
      {"regsvr", {"--help"}, "--registry", true, false},
      {"regsvr", {"--help"}, "libQORVAPTR.so", true, false},
      {"regsvr", {"--help"}, "QORVAPTR.dll", false, true},
      {"drawerpipe", {"--help"}, "$QORVA_PIPE_DIR", true, false},
  };
#ifdef _WIN32
  constexpr bool kWindows = true;
#else
  constexpr bool kWindows = false;
#endif
  for (const Row& row : rows) {
    const ProgramResult r = run(row.program, row.args);
    EXPECT_EQ(r.exit_code, 0) << row.program << " " << row.args[0] << "\n" << r.output;
    EXPECT_EQ(has(r.output, row.text), kWindows ? row.on_windows : row.on_linux)
        << row.program << " " << row.args[0] << ": " << row.text << "\n" << r.output;
  }
}

// Each failure's message, then why, in both builds: one virtual printer behind RX23 and RX14,
// whose identification reply each case sets, and RX10 on a port that is not there. The Linux
// build reads a registry file of the test's own and reaches the printer on a pseudo-terminal
// through a COM mapping; the Windows build reads the system registry (of the Wine prefix) and
// reaches the printer of the test's fixture on its COM port, through the registered POS printer
// control.
class FailureReasonTest : public ProgramStatusTest {
 protected:
  void SetUp() override {
    ProgramStatusTest::SetUp();
    if (HasFatalFailure()) return;
#ifdef _WIN32
    printer_ = sim::FixtureClient::from_environment();
    ASSERT_TRUE(printer_) << "no virtual printer fixture";
    port_ = "COM" + std::to_string(printer_->com_number());
    registry_text_ = "the system registry";
#else
    ASSERT_EQ(run_program(REGSVR_PROGRAM, {"/s", QORVAPTR_MODULE}).exit_code, 0);
    ASSERT_TRUE(printer_.ok());
    ASSERT_EQ(run("regsmith", {"map", "COM7", printer_.slave_path()}).exit_code, 0);
    port_ = "COM7";
    registry_text_ = "the registry file " + registry_;
#endif
  }
  void TearDown() override {
#ifdef _WIN32
    for (const char* device : {"RX10", "RX14", "RX23"})
      platform::RegKey::delete_tree(platform::RegRoot::LocalMachine, kClassKey + std::string("\\") + device);
#endif
    ProgramStatusTest::TearDown();
  }

  // The identification reply of the printer behind RX23 and RX14 ("none": it gives none).
  bool identify_as(const std::string& reply) {
#ifdef _WIN32
    return printer_->control("id " + reply);
#else
    return printer_.control("id " + reply);
#endif
  }

  struct Case {
    const char* program;
    std::vector<std::string> args;
    int status;
    std::string expected;      // a part of the output
    const char* reply = "";    // identify_as this first, unless empty
  };
  void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      if (*c.reply) {
        ASSERT_TRUE(identify_as(c.reply)) << c.reply;
      }
      std::vector<std::string> args = c.args;
      if (std::string(c.program) == "posctl" && args[0] == "print") args.push_back(empty_file());
      const ProgramResult r = run(c.program, args);
      EXPECT_EQ(r.exit_code, c.status) << c.program << " " << args[0] << "\n" << r.output;
      EXPECT_TRUE(has(r.output, c.expected)) << c.program << " " << args[0] << ": " << c.expected << "\n" << r.output;
    }
  }

#ifdef _WIN32
  static constexpr const char* kClassKey = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter";
  std::optional<sim::FixtureClient> printer_;
#else
  sim::PtyPrinter printer_;
#endif
  std::string port_;
  std::string registry_text_;  // where the device entries are read
};

TEST_F(FailureReasonTest, EachFailureSaysWhyOnTheLineAfterItsMessage) {
#ifdef _WIN32
  // No device entry at all: the system registry's form of a missing registry file.
  platform::RegKey::delete_tree(platform::RegRoot::LocalMachine, kClassKey);
  const std::string none = "the system registry holds no POSPrinter device";
  check({
      {"slipbench", {"list"}, 1, "\"No POS Device Registried!\\n" + none + "\""},
      {"slipbench", {"RX10", "receipt"}, 1,
       "\"Open error\\nno device entry or logical name RX10 names a service object\\n" + none + "\""},
      {"posctl", {"print", "RX10"}, 1,
       "posctl: no device entry or logical name RX10 names a service object\nposctl: " + none + "\n"},
  });
#endif
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"setup", "Printer", "RX10", "--port", "COM250"},
        {"setup", "Printer", "RX23", "--port", port_}, {"setup", "Printer", "RX14", "--port", port_}})
    ASSERT_EQ(run("regsmith", args).exit_code, 0) << args[2];

  const std::string devices = registry_text_ + " holds the POSPrinter devices RX10, RX14, RX23";
  const std::string silent = "the printer did not answer the identification request within 500 ms";
  const std::string other = "the printer answered with a different printer's identification: 5F 41 42 43 44 45 00";
  check({
      // unknown device
      {"slipbench", {"RX99", "receipt"}, 1,
       "\"Open error\\nno device entry or logical name RX99 names a service object\\n" + devices + "\""},
      {"posctl", {"print", "RX99"}, 1,
       "posctl: Open RX99: 104 OPOS_E_NOSERVICE (ResultCodeExtended 0)\n"
       "posctl: no device entry or logical name RX99 names a service object\nposctl: " + devices + "\n"},
      // port missing
      {"slipbench", {"RX10", "receipt"}, 1, "\"Claim error\\ncannot open COM250: "},
      {"posctl", {"print", "RX10"}, 1,
       "posctl: ClaimDevice 1000: 111 OPOS_E_FAILURE (ResultCodeExtended 0)\nposctl: cannot open COM250: "},
      // printer silent
      {"slipbench", {"RX23", "receipt"}, 1, "\"Claim error\\n" + silent + "\"", "none"},
      {"posctl", {"print", "RX23"}, 1, "posctl: " + silent + "\n"},
      // wrong identification (on the same line as the silent printer: the reply is the cause)
      {"slipbench", {"RX14", "receipt"}, 1, "\"Claim error\\n" + other + "\"", "5F 41 42 43 44 45 00"},
      {"posctl", {"print", "RX14"}, 1, "posctl: " + other + "\n"},
  });

#ifndef _WIN32
  const std::string missing = "the registry file " + (dir_ / "none.reg").string() + " does not exist";
  const std::string none_reg = (dir_ / "none.reg").string();
  check({
      // missing registry
      {"slipbench", {"--registry", none_reg, "list"}, 1, "\"No POS Device Registried!\\n" + missing + "\""},
      {"posctl", {"--registry", none_reg, "print", "RX10"}, 1,
       "posctl: no device entry or logical name RX10 names a service object\nposctl: " + missing + "\n"},
      // registry not writable
      {"regsmith", {"--registry", "/proc/qorva-none/registry.reg", "setup", "Printer", "RX10"}, 2,
       "\"The registry could not be written: SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\RX10: cannot open the key "
       "(error)\nthe registry file /proc/qorva-none/registry.reg cannot be written: No such file or directory\""},
      {"regsmith", {"--registry", "/proc/qorva-none/registry.reg", "map", "COM9", "/dev/ttyUSB0"}, 2,
       "regsmith: the registry could not be written: HARDWARE\\DEVICEMAP\\SERIALCOMM"},
  });
#endif
}

}  // namespace

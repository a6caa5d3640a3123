// The regsmith program (Linux build) as an installer runs it: its output and exit statuses, any
// port text taken, a registry it may not write, the probe against a virtual printer, and an
// entry it wrote opened and claimed through the service object by posctl.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/registry.h"
#include "sim/posix/tcp_printer.h"
#include "sim/virtual_printer.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

class RegsmithProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qorva-regsmith-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    chmod(dir_.c_str(), 0755);
    registry_ = dir_ / "registry.reg";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs a program with the arguments (as another user when `unprivileged` and we are root);
  // returns its exit status, its output in out_.
  int run_program(const std::string& program, const std::string& args, bool unprivileged = false) {
    const std::string cmd = program + " " + args + " >" + (dir_ / "out").string() + " 2>" +
                            (dir_ / "err").string();
    for (const char* f : {"out", "err"}) {  // writable for the other user too
      std::ofstream(dir_ / f).close();
      chmod((dir_ / f).c_str(), 0666);
    }
    const pid_t pid = fork();
    if (pid == 0) {
      if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      _exit(98);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    out_ = slurp(dir_ / "out");
    err_ = slurp(dir_ / "err");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int regsmith(const std::string& args, bool unprivileged = false) {
    return run_program(REGSMITH_PROGRAM, "--registry " + registry_.string() + " " + args, unprivileged);
  }

  fs::path dir_, registry_;
  std::string out_, err_;
};

// What `list` prints: each class's devices set up, then the names it accepts; the COM mappings.
std::string listed(const std::string& printers, const std::string& drawers, const std::string& displays,
                   const std::string& msrs, const std::string& serialcomm = "") {
  auto row = [](const char* cls, const std::string& set_up, const char* accepts) {
    return std::string(cls) + ":" + set_up + "\n  accepts: " + accepts + "\n";
  };
  return row("POSPrinter", printers, "KDX5500-E2 RX10 RX23 RX14 RX10PLUS Vantaprint VS71 RS12 RX28") +
         row("CashDrawer", drawers, "CQ5") + row("LineDisplay", displays, "VD20 VD19 VD18 VD17 VD16 VD15 VD14 VD13 VD12 VD11") +
         row("Scanner", "", "SC40") + row("MSR", msrs, "MG50 MG60") + "SERIALCOMM:" + serialcomm + "\n";
}

TEST_F(RegsmithProgramTest, ListsSetsUpAndDeletesWithTheirMessagesAndStatuses) {
  ASSERT_EQ(regsmith("list"), 0);
  EXPECT_EQ(out_, listed("", "", "", ""));

  ASSERT_EQ(regsmith("setup Printer RX23 --baud 9600 --no-rts --dtr"), 0) << err_;
  EXPECT_EQ(out_, "message \"PROCESS\" \"Registry Setup OK\"\n");
  ASSERT_EQ(regsmith("setup POSPrinter RX10 --port COM2"), 0);
  ASSERT_EQ(regsmith("setup MSR MG50 --port Keyboard"), 0);
  EXPECT_EQ(out_, "message \"PROCESS\" \"Setup OK\"\n");
  ASSERT_EQ(regsmith("setup CashDrawer CQ5 --port COM2"), 0);
  EXPECT_EQ(out_,
            "message \"Error\" \"Contradiction was detected for the establishment of registry! the "
            "drawer will use the printer SO\"\nmessage \"PROCESS\" \"Registry Setup OK\"\n");
  ASSERT_EQ(regsmith("list"), 0);
  EXPECT_EQ(out_, listed(" RX10 RX23", " CQ5", "", " MG50"));

  EXPECT_EQ(regsmith("setup Printer rx10"), 1);
  // The dialog's message, then the names the class accepts.
  EXPECT_EQ(out_, "message \"Attention !!\" \"Please input the correct DeviceName.\nPOSPrinter accepts: KDX5500-E2, "
                  "RX10, RX23, RX14, RX10PLUS, Vantaprint, VS71, RS12, RX28\"\n");
  EXPECT_EQ(regsmith("setup VFD VD12 --cancel"), 1);  // Cancel writes nothing
  EXPECT_EQ(out_, "");

  EXPECT_EQ(regsmith("delete Printer RX23"), 0);
  EXPECT_EQ(regsmith("delete Printer RX14"), 0);  // nothing there: nothing changes, no message
  EXPECT_EQ(out_, "");
  ASSERT_EQ(regsmith("list"), 0);
  EXPECT_EQ(out_, listed(" RX10", " CQ5", "", " MG50"));

  setenv("QORVA_REGISTRY", registry_.c_str(), 1);
  platform::RegKey key;
  ASSERT_EQ(platform::RegKey::open(platform::RegRoot::LocalMachine,
                                   "SOFTWARE\\OLEforRetail\\ServiceOPOS\\CashDrawer\\CQ5",
                                   platform::RegAccess::Read, key),
            platform::RegStatus::Ok);
  EXPECT_EQ(key.get_string("Uses"), "POSPrinter/RX10");
  unsetenv("QORVA_REGISTRY");
}

TEST_F(RegsmithProgramTest, AnyPortTextIsWrittenAsGiven) {
  ASSERT_EQ(regsmith("setup Printer RX10 --port USB"), 0);
  EXPECT_EQ(out_, "message \"PROCESS\" \"Setup OK\"\n");
  ASSERT_EQ(regsmith("setup Printer RX14 --port TCP:printer.example:9100 --ldn Kitchen"), 0);
  EXPECT_EQ(out_, "message \"PROCESS\" \"Registry Setup OK\"\n");
  const std::string reg = slurp(registry_);
  // A network printer's entry holds no line settings.
  const std::string rx14 = reg.substr(reg.find("\\POSPrinter\\RX14]"));
  EXPECT_EQ(rx14.substr(0, rx14.find("\n[")).find("BaudRate"), std::string::npos) << rx14;
  EXPECT_NE(reg.find("\"Port\"=\"USB\""), std::string::npos);
  EXPECT_NE(reg.find("\"Port\"=\"TCP:printer.example:9100\""), std::string::npos);
  EXPECT_NE(reg.find("\"Kitchen\"=\"RX14\""), std::string::npos);
}

TEST_F(RegsmithProgramTest, UsageErrorsExitWith64) {
  for (const char* args : {"", "bogus", "setup", "setup Printer", "setup Till RX10",
                           "setup Printer RX10 --baud 9601", "setup Printer RX10 --parity none",
                           "setup Printer RX10 --port", "delete Printer", "list extra",
                           "probe", "probe LPT1", "probe COM1 --baud fast"}) {
    EXPECT_EQ(regsmith(args), 64) << args;
    EXPECT_NE(err_.find("usage: regsmith"), std::string::npos) << args;
    EXPECT_EQ(out_, "") << args;
  }
  EXPECT_FALSE(fs::exists(registry_));
}

TEST_F(RegsmithProgramTest, ARegistryItMayNotWriteGivesStatus2AndNoSuccess) {
  ASSERT_EQ(regsmith("setup Printer RX10 --port COM1"), 0);
  ASSERT_EQ(chmod(registry_.c_str(), 0444), 0);
  const std::string before = slurp(registry_);
  // As an installer without the rights: root runs the program as an unprivileged user.
  EXPECT_EQ(regsmith("setup Printer RX10 --port COM3", /*unprivileged=*/true), 2) << err_;
  // The message, then the key, the registry and the reason.
  const std::string open_key_error = "message \"Error\" \"Open Key ERROR\nHKEY_LOCAL_MACHINE\\SOFTWARE cannot be written "
                                     "in the registry file " + registry_.string() + " (access denied)\"\n";
  EXPECT_EQ(out_, open_key_error);
  EXPECT_EQ(regsmith("delete Printer RX10", true), 2);
  EXPECT_EQ(out_, open_key_error);
  EXPECT_EQ(regsmith("list", true), 0);
  EXPECT_EQ(out_, listed(" RX10", "", "", ""));
  EXPECT_EQ(slurp(registry_), before);
}

TEST_F(RegsmithProgramTest, EntryItWroteOpensAndClaimsThroughTheServiceObject) {
  ASSERT_EQ(regsmith("setup Printer RX10 --port COM3 --baud 115200"), 0) << err_;
  // The control finds the service object by its registration, as an installer leaves it.
  ASSERT_EQ(run_program(REGSVR_PROGRAM, "/s --registry " + registry_.string() + " " + QORVAPTR_MODULE), 0)
      << err_;
  std::ofstream(dir_ / "session.txt") << "Open RX10\nClaimDevice 1000\nReleaseDevice\nClose\n";
  const fs::path record = dir_ / "received.bin";
  ASSERT_EQ(run_program(POSCTL_PROGRAM, "--registry " + registry_.string() + " --printer \"--record " +
                                            record.string() + "\" " + (dir_ / "session.txt").string()),
            0)
      << err_;
  EXPECT_NE(out_.find("Open -> 0 OPOS_SUCCESS (ResultCode 0"), std::string::npos) << out_;
  EXPECT_NE(out_.find("ClaimDevice -> 0 OPOS_SUCCESS (ResultCode 0"), std::string::npos) << out_;
  // The claim selected the printer and asked for its identification on the entry's port.
  EXPECT_EQ(slurp(record).rfind("\x1B\x3D\x01\x1D\x49\x42", 0), 0u);
}

TEST_F(RegsmithProgramTest, ProbeSaysWhetherAPrinterOfTheFamilyAnswered) {
  sim::PtyPrinter printer;
  ASSERT_TRUE(printer.ok()) << printer.error();
  setenv("QORVA_REGISTRY", registry_.c_str(), 1);
  {
    platform::RegKey map;
    ASSERT_EQ(platform::RegKey::create(platform::RegRoot::LocalMachine,
                                       "HARDWARE\\DEVICEMAP\\SERIALCOMM", map),
              platform::RegStatus::Ok);
    ASSERT_EQ(map.set_string(printer.slave_path(), "COM5"), platform::RegStatus::Ok);
  }
  unsetenv("QORVA_REGISTRY");
  EXPECT_EQ(regsmith("probe COM5 --baud 38400"), 0) << err_;
  EXPECT_EQ(out_, "COM5: a printer of this family answered\n");
  EXPECT_TRUE(printer.wait_for_bytes(3, std::chrono::seconds(5)));
  EXPECT_EQ(printer.received(), (sim::Bytes{0x1D, 0x49, 0x42}));

  ASSERT_TRUE(printer.control("id-reply 5F 41 42"));
  EXPECT_EQ(regsmith("probe COM5"), 1);
  EXPECT_EQ(out_, "COM5: the reply is not this printer family's identification: 5F 41 42\n");
  ASSERT_TRUE(printer.control("id-reply none"));
  EXPECT_EQ(regsmith("probe COM5"), 1);
  EXPECT_EQ(out_, "COM5: no reply\nthe printer did not answer the identification request within 2000 ms\n");
  EXPECT_EQ(regsmith("probe COM6"), 2);  // nothing there: the port cannot be reached
  EXPECT_EQ(out_.rfind("COM6: cannot open the port (system error ", 0), 0u) << out_;
}

TEST_F(RegsmithProgramTest, ProbeReachesUsbAndNetworkPrinters) {
  // A pseudo-terminal stands in for the usblp device file.
  sim::PtyPrinter usb;
  ASSERT_TRUE(usb.ok()) << usb.error();
  EXPECT_EQ(regsmith("probe USB --device " + usb.slave_path()), 0) << err_;
  EXPECT_EQ(out_, "USB " + usb.slave_path() + ": a printer of this family answered\n");
  EXPECT_TRUE(usb.wait_for_bytes(3, std::chrono::seconds(5)));
  EXPECT_EQ(usb.received(), (sim::Bytes{0x1D, 0x49, 0x42}));
  EXPECT_EQ(regsmith("probe USB --device /nonexistent/usb/lp0"), 2);
  EXPECT_EQ(out_.rfind("USB /nonexistent/usb/lp0: cannot open the port (system error ", 0), 0u) << out_;
  EXPECT_EQ(out_.find("(system error 0)"), std::string::npos) << out_;  // the system's own code

  sim::TcpPrinter net;
  ASSERT_TRUE(net.ok()) << net.error();
  EXPECT_EQ(regsmith("probe TCP:" + net.address()), 0) << err_;
  EXPECT_EQ(out_, "TCP:" + net.address() + ": a printer of this family answered\n");
  ASSERT_TRUE(net.control("id-reply none"));
  EXPECT_EQ(regsmith("probe TCP:" + net.address()), 1);
  EXPECT_EQ(out_, "TCP:" + net.address() + ": no reply\nthe printer did not answer the identification request within "
                  "2000 ms\n");
  // Nothing listens on a port just let go: the connection is refused, and said so with the
  // system's code and its text.
  std::string refused;
  {
    sim::TcpPrinter gone;
    ASSERT_TRUE(gone.ok()) << gone.error();
    refused = "TCP:" + gone.address();
  }
  EXPECT_EQ(regsmith("probe " + refused), 2);
  EXPECT_EQ(out_.rfind(refused + ": cannot open the port (system error ", 0), 0u) << out_;
  EXPECT_EQ(out_.find("(system error 0)"), std::string::npos) << out_;
  EXPECT_EQ(std::count(out_.begin(), out_.end(), '\n'), 2) << out_;  // the second line: the system's text
  EXPECT_EQ(regsmith("probe TCP:printer:port"), 64);
  EXPECT_NE(err_.find("a network port is TCP:host[:port], not TCP:printer:port"), std::string::npos) << err_;
}

}  // namespace

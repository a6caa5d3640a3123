// posctl passes --png to the printer of its run: a session through the service object leaves
// the receipt's picture, drawn as the paper shows it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/registry.h"
#include "tests/support/rx10_entry.h"
#include "sim/preview/picture.h"

namespace {

namespace fs = std::filesystem;

TEST(PosctlPng, ASessionLeavesOnePicturePerCut) {
  char tmpl[] = "/tmp/qorva-posctl-png-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  const fs::path registry = dir / "registry.reg";
  setenv("QORVA_REGISTRY", registry.c_str(), 1);
  ASSERT_TRUE(write_rx10_entry());
  unsetenv("QORVA_REGISTRY");
  // The control finds the service object by its registration, as an installer leaves it.
  const std::string reg = std::string(REGSVR_PROGRAM) + " /s --registry " + registry.string() + " " +
                          QORVAPTR_MODULE;
  ASSERT_EQ(std::system(reg.c_str()), 0) << reg;
  std::ofstream(dir / "session.txt") << "Open RX10\nClaimDevice 1000\nDeviceEnabled = true\n"
                                        "PrintNormal 2 \"\\x1B|cAfirst receipt\\n\"\nCutPaper 100\n"
                                        "PrintNormal 2 \"after the cut\\n\"\nReleaseDevice\nClose\n";
  const std::string cmd = std::string(POSCTL_PROGRAM) + " --registry " + registry.string() +
                          " --printer \"--png " + (dir / "png").string() + "\" " +
                          (dir / "session.txt").string() + " >" + (dir / "out").string() + " 2>&1";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd;
  // The first receipt at its cut, the line after it when the run ends.
  for (const char* name : {"receipt-0001.png", "receipt-0002.png"}) {
    sim::preview::Picture p;
    std::string error;
    ASSERT_TRUE(sim::preview::read_png(dir / "png" / name, &p, &error)) << error;
    EXPECT_NE(std::count(p.dots.begin(), p.dots.end(), 1), 0) << name << " is blank";
  }
  EXPECT_FALSE(fs::exists(dir / "png" / "receipt-0003.png"));
  fs::remove_all(dir);
}

}  // namespace

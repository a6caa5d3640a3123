// A registry file written by the Linux backend, imported into the Wine prefix by the registry
// editor, reads back the same through the Win32 backend (the win32 build's registry_dump).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/registry.h"
#include "tests/platform/reg_dump.h"
#include "tests/support/scratch_registry.h"

using platform::RegKey;
using platform::RegRoot;
using platform::RegStatus;

namespace {

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Runs a command, returns its standard output (carriage returns dropped) and sets rc.
std::string capture(const std::string& command, int& rc) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) {
    rc = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::erase(out, '\r');
  return out;
}

TEST(RegistryCrossCheck, AFileWrittenHereImportsIntoWineAndReadsBackTheSame) {
  const std::string dump_exe = QORVA_WIN32_DUMP;
  if (access(dump_exe.c_str(), R_OK) != 0) GTEST_SKIP() << "no win32 build: " << dump_exe;
  if (std::system("command -v wine >/dev/null 2>&1") != 0) GTEST_SKIP() << "wine is not installed";

  ScratchRegistry reg;
  const std::string base = reg.base();
  RegKey key;
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, base + "\\RX10", key), RegStatus::Ok);
  const std::pair<std::string, std::string> values[] = {
      {"", "QORVAPTR.POSPrinterSO.1"},
      {"Back\\slash", "C:\\Program Files\\QORVA\\"},
      {"Quo\"te", "say \"hi\" \\\""},
      {"Western", "Caf\xE9 \x80 5 \xA3 \xFF"},  // Windows-1252: e acute, euro, pound, y diaeresis
      {"Empty", ""},
      {"Lines", "one\r\ntwo"},
      {"Long", std::string(300, 'L') + "\xE9"},
  };
  for (const auto& [name, data] : values)
    ASSERT_EQ(key.set_string(name, data), RegStatus::Ok) << name;
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, base + "\\Empty", key), RegStatus::Ok);
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, base + "\\Deeper\\Still", key), RegStatus::Ok);
  ASSERT_EQ(key.set_string("", "default only"), RegStatus::Ok);
  const std::string expected = regdump::dump_tree(base);
  ASSERT_NE(expected, "missing\n");

  const std::string wine = quoted(QORVA_WINE_RUN) + " ";
  const std::string dump = wine + quoted(dump_exe) + " ";
  int rc = 0;
  capture(dump + "delete " + quoted(base), rc);
  ASSERT_EQ(rc, 0) << "registry_dump does not run under Wine";
  capture(wine + "regedit /S " + quoted("Z:" + reg.file()) + " 2>&1", rc);
  EXPECT_EQ(rc, 0);
  const std::string got = capture(dump + "dump " + quoted(base), rc);
  EXPECT_EQ(rc, 0);
  capture(dump + "delete " + quoted(base), rc);
  capture(dump + "prune " + quoted("SOFTWARE\\QorvaTest"), rc);
  EXPECT_EQ(got, expected);
}

}  // namespace

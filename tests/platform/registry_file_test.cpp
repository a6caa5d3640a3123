// The registry file outside Windows: its format, what it keeps of files written by others, and
// its behaviour with several processes (readers seeing writes, racing writers, a writer killed
// before it replaced the file, modes, owners and rights).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/registry.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_registry.h"

using platform::RegAccess;
using platform::RegKey;
using platform::RegRoot;
using platform::RegStatus;

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::optional<std::string> value_at(const std::string& path, const std::string& name) {
  RegKey key;
  if (RegKey::open(RegRoot::LocalMachine, path, RegAccess::Read, key) != RegStatus::Ok)
    return std::nullopt;
  return key.get_string(name);
}

class RegistryFile : public ::testing::Test {
 protected:
  ScratchRegistry reg;
};

TEST_F(RegistryFile, WritesTheRegistryExportFormat) {
  RegKey key;
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, "SOFTWARE\\QorvaTest\\Fmt\\Empty", key),
            RegStatus::Ok);
  ASSERT_EQ(RegKey::open(RegRoot::LocalMachine, "SOFTWARE\\QorvaTest\\Fmt", RegAccess::Write, key),
            RegStatus::Ok);
  ASSERT_EQ(key.set_string("", "QORVAPTR.POSPrinterSO.1"), RegStatus::Ok);
  ASSERT_EQ(key.set_string("Path", "C:\\dir\\\"x\""), RegStatus::Ok);
  // Not plain ASCII: the euro sign, 0x80 in the ANSI code page, goes in hex(1) notation.
  ASSERT_EQ(key.set_string("Euro", "\x80"), RegStatus::Ok);
  // The parents that a key implies get no section of their own: importing the file makes them.
  const std::string expected =
      "Windows Registry Editor Version 5.00\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QorvaTest\\Fmt]\r\n"
      "@=\"QORVAPTR.POSPrinterSO.1\"\r\n"
      "\"Path\"=\"C:\\\\dir\\\\\\\"x\\\"\"\r\n"
      "\"Euro\"=hex(1):80,00\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QorvaTest\\Fmt\\Empty]\r\n"
      "\r\n";
  EXPECT_EQ(read_file(reg.file()), expected);
}

TEST_F(RegistryFile, LongHexValuesWrapAndReadBack) {
  RegKey key;
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, "SOFTWARE\\QorvaTest", key), RegStatus::Ok);
  const std::string data = "\xE9t\xE9 " + std::string(100, 'a') + "\r\nfin";
  ASSERT_EQ(key.set_string("Summer", data), RegStatus::Ok);
  const std::string text = read_file(reg.file());
  std::istringstream lines(text);
  std::string line;
  int continued = 0;
  while (std::getline(lines, line)) {
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\r');
    EXPECT_LE(line.size(), 81u);
    if (line.size() >= 2 && line[line.size() - 2] == '\\') ++continued;
  }
  EXPECT_GT(continued, 2);
  // A second process reads it from the file, not from this one's memory.
  EXPECT_EQ(in_child([&] { return value_at("SOFTWARE\\QorvaTest", "Summer") == data ? 0 : 1; }), 0);
}

struct ReadCase {
  const char* id;
  std::string file;
  const char* key;
  const char* name;
  std::optional<std::string> expected;
};

class RegistryFileReads : public ::testing::TestWithParam<ReadCase> {
 protected:
  ScratchRegistry reg;
};

TEST_P(RegistryFileReads, ReadsFilesWrittenElsewhere) {
  const ReadCase& c = GetParam();
  write_file(reg.file(), c.file);
  EXPECT_EQ(value_at(c.key, c.name), c.expected);
}

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.id; }

std::string utf16le_with_bom(const std::string& ascii_or_utf8_bytes) {
  std::string out = "\xFF\xFE";
  for (size_t i = 0; i < ascii_or_utf8_bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(ascii_or_utf8_bytes[i]);
    if (c == 0xC3) {  // the one two-byte sequence used below: e acute
      out += static_cast<char>(0xE9);
      out += '\0';
      ++i;
      continue;
    }
    out += static_cast<char>(c);
    out += '\0';
  }
  return out;
}

const char kHead[] = "Windows Registry Editor Version 5.00";

INSTANTIATE_TEST_SUITE_P(
    Formats, RegistryFileReads,
    ::testing::Values(
        ReadCase{"LfLineEnds", std::string(kHead) + "\n\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=\"lf\"\n",
                 "A", "v", "lf"},
        ReadCase{"Utf8ByteOrderMark",
                 "\xEF\xBB\xBF" + std::string(kHead) +
                     "\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"v\"=\"bom\"\r\n",
                 "A", "v", "bom"},
        ReadCase{"Utf8TextInTheAnsiCodePage",
                 std::string(kHead) +
                     "\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"v\"=\"caf\xC3\xA9 \xE2\x82\xAC\"\r\n",
                 "A", "v", "caf\xE9 \x80"},
        ReadCase{
            "Utf16AsExported",
            utf16le_with_bom(std::string(kHead) +
                             "\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"v\"=\"\xC3\xA9t\xC3\xA9\"\r\n"),
            "A", "v", "\xE9t\xE9"},
        ReadCase{"OlderHeader", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n@=\"old\"\r\n", "A", "",
                 "old"},
        ReadCase{"Escapes",
                 std::string(kHead) +
                     "\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"n\\\\\\\"m\"=\"d\\\\\\\"e\"\r\n",
                 "A", "n\\\"m", "d\\\"e"},
        ReadCase{"ClassesRootSection",
                 std::string(kHead) +
                     "\r\n\r\n[HKEY_CLASSES_ROOT\\QORVAPTR.POSPrinterSO]\r\n@=\"cls\"\r\n",
                 "SOFTWARE\\Classes\\QORVAPTR.POSPrinterSO", "", "cls"},
        ReadCase{"KeyGivenTwiceLastLineWins",
                 std::string(kHead) + "\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"v\"=\"1\"\r\n\r\n[hkey_"
                                      "local_machine\\a]\r\n\"v\"=\"2\"\r\n",
                 "A", "v", "2"},
        ReadCase{"BlanksAroundEquals",
                 std::string(kHead) + "\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n  \"v\" = \"sp\"  \r\n",
                 "A", "v", "sp"},
        ReadCase{"Hex1IsAString",
                 std::string(kHead) +
                     "\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"v\"=hex(1):41,e9,\\\r\n  42,00\r\n",
                 "A", "v",
                 "A\xE9"
                 "B"},
        ReadCase{"Hex1InAUtf16FileIsUtf16",
                 utf16le_with_bom(
                     std::string(kHead) +
                     "\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"v\"=hex(1):41,00,ac,20,00,00\r\n"),
                 "A", "v", "A\x80"},
        ReadCase{"DwordIsNotAString",
                 std::string(kHead) + "\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"v\"=dword:00000001\r\n",
                 "A", "v", std::nullopt},
        ReadCase{
            "ExpandableIsNotAString",
            std::string(kHead) + "\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"v\"=hex(2):41,00,00,00\r\n",
            "A", "v", std::nullopt},
        ReadCase{"OtherHivesAreNotRead",
                 std::string(kHead) + "\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"user\"\r\n", "A",
                 "v", std::nullopt}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.id); });

TEST_F(RegistryFile, AKeyImpliesItsParents) {
  write_file(reg.file(),
             std::string(kHead) + "\r\n\r\n[HKEY_LOCAL_MACHINE\\A\\B\\C]\r\n\"v\"=\"c\"\r\n");
  RegKey key;
  ASSERT_EQ(RegKey::open(RegRoot::LocalMachine, "A", RegAccess::Read, key), RegStatus::Ok);
  EXPECT_EQ(key.subkeys(), std::vector<std::string>{"B"});
  // Deleting the one key written leaves the parents it implied, as the registry editor's
  // import would have left them.
  ASSERT_EQ(RegKey::delete_tree(RegRoot::LocalMachine, "A\\B\\C"), RegStatus::Ok);
  EXPECT_EQ(RegKey::open(RegRoot::LocalMachine, "A\\B", RegAccess::Read, key), RegStatus::Ok);
  EXPECT_TRUE(key.subkeys().empty());
  // And the file says so: another process finds the parent without its subkey.
  EXPECT_EQ(in_child([] {
              RegKey k;
              if (RegKey::open(RegRoot::LocalMachine, "A\\B", RegAccess::Read, k) != RegStatus::Ok)
                return 1;
              return k.subkeys().empty() ? 0 : 2;
            }),
            0);
}

// Address space this process has mapped now, in bytes.
size_t mapped_bytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// A key of 100,000 characters (50,000 levels) is read, changed, rewritten and deleted within a
// few hundred megabytes of address space: the store keeps each key's own name, not its path,
// and the parents the key implies get no section of their own when the file is rewritten.
TEST_F(RegistryFile, ADeepKeyCostsInProportionToItsPath) {
  std::string deep;
  for (int i = 0; i < 50000; ++i) deep += i == 0 ? "k" : "\\k";
  ASSERT_EQ(deep.size(), 99999u);
  const std::string text = std::string(kHead) + "\r\n\r\n[HKEY_LOCAL_MACHINE\\" + deep +
                           "]\r\n\"v\"=\"deep\"\r\n";
  write_file(reg.file(), text);
  const int rc = in_child([&] {
    // The address sanitizer maps its shadow memory as it goes: there the bound is left off.
    if (!kAddressSanitizer) {
      const rlim_t bound = mapped_bytes() + (rlim_t{512} << 20);
      const struct rlimit limit = {bound, bound};
      if (setrlimit(RLIMIT_AS, &limit) != 0) return 10;
    }
    std::string upper = deep;
    for (char& c : upper) c = c == 'k' ? 'K' : c;
    if (value_at(upper, "v") != "deep") return 1;
    RegKey middle;
    if (RegKey::open(RegRoot::LocalMachine, deep.substr(0, 50001), RegAccess::Write, middle) !=
        RegStatus::Ok)
      return 2;
    if (middle.subkeys() != std::vector<std::string>{"k"}) return 3;
    if (middle.set_string("m", "1") != RegStatus::Ok) return 4;
    if (value_at(deep, "v") != "deep") return 5;
    if (RegKey::delete_tree(RegRoot::LocalMachine, deep.substr(0, 20001)) != RegStatus::Ok)
      return 6;
    RegKey gone;
    if (RegKey::open(RegRoot::LocalMachine, deep, RegAccess::Read, gone) != RegStatus::NotFound)
      return 7;
    if (RegKey::open(RegRoot::LocalMachine, deep.substr(0, 19999), RegAccess::Read, gone) !=
        RegStatus::Ok)
      return 8;
    return 0;
  });
  EXPECT_EQ(rc, 0);
  // Only the parent of the deleted key is written, with its path: the file stays small.
  EXPECT_LT(read_file(reg.file()).size(), 2 * text.size());
}

TEST_F(RegistryFile, ADeepKeyCreatedHereIsWrittenOnce) {
  std::string deep = "SOFTWARE";
  while (deep.size() < 10000) deep += "\\level";
  RegKey key;
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, deep, key), RegStatus::Ok);
  ASSERT_EQ(key.set_string("v", "1"), RegStatus::Ok);
  EXPECT_LT(read_file(reg.file()).size(), deep.size() + 200);
  EXPECT_EQ(in_child([&] { return value_at(deep, "v") == "1" ? 0 : 1; }), 0);
}

TEST_F(RegistryFile, KeepsWhatItDoesNotManageWhenItRewrites) {
  const std::string foreign_lines[] = {
      "[HKEY_CURRENT_USER\\Software\\Other]",
      "\"user\"=\"kept\"",
      "\"Flags\"=dword:0000002a",
      "\"Blob\"=hex:01,02,03,\\",
      "  04,05",
      "; a comment the file's owner wrote",
      "\"Path\"=hex(2):25,00,41,00,00,00",
  };
  std::string text = std::string(kHead) + "\r\n\r\n" + foreign_lines[0] + "\n" + foreign_lines[1] +
                     "\n\n[HKEY_LOCAL_MACHINE\\A]\n" + foreign_lines[2] + "\n" + foreign_lines[3] +
                     "\n" + foreign_lines[4] + "\n" + foreign_lines[5] + "\n" + foreign_lines[6] +
                     "\n";
  write_file(reg.file(), text);

  RegKey key;
  ASSERT_EQ(RegKey::open(RegRoot::LocalMachine, "A", RegAccess::Write, key), RegStatus::Ok);
  EXPECT_FALSE(key.get_string("Flags").has_value());
  EXPECT_FALSE(key.get_string("Blob").has_value());
  ASSERT_EQ(key.set_string("New", "1"), RegStatus::Ok);
  EXPECT_EQ(key.value_names(), (std::vector<std::string>{"Flags", "Blob", "Path", "New"}));

  const std::string rewritten = read_file(reg.file());
  for (const std::string& line : foreign_lines)
    EXPECT_NE(rewritten.find(line + "\r\n"), std::string::npos) << line;
  EXPECT_NE(rewritten.find("\"New\"=\"1\"\r\n"), std::string::npos);

  // A value of another type that is set as a string becomes a string.
  ASSERT_EQ(key.set_string("Flags", "text"), RegStatus::Ok);
  EXPECT_EQ(key.get_string("Flags"), "text");
  EXPECT_EQ(read_file(reg.file()).find("dword:"), std::string::npos);
}

// Files written elsewhere, rewritten here: what they held reads the same from the rewritten
// file (in another process), the file keeps its own text (its kept lines and the new ones in
// one encoding), and rewriting it again changes nothing that stays.
struct RewriteCase {
  const char* id;
  std::string file;
  const char* key;
  const char* name;
  std::string expected;
  std::string kept;  // bytes the rewritten file still holds as they stood
};

class RegistryFileRewrites : public ::testing::TestWithParam<RewriteCase> {
 protected:
  ScratchRegistry reg;
};

TEST_P(RegistryFileRewrites, WhatTheFileHeldReadsTheSameAfterARewrite) {
  const RewriteCase& c = GetParam();
  write_file(reg.file(), c.file);
  RegKey key;
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, "W", key), RegStatus::Ok);
  // Not plain ASCII: hex(1) notation, in the file's own encoding.
  const std::string summer = "\xE9t\xE9";
  ASSERT_EQ(key.set_string("w", summer), RegStatus::Ok);
  const std::string once = read_file(reg.file());
  EXPECT_NE(once.find(c.kept), std::string::npos);
  EXPECT_EQ(in_child([&] {
              return value_at(c.key, c.name) == c.expected && value_at("W", "w") == summer ? 0 : 1;
            }),
            0);
  ASSERT_EQ(key.set_string("w", "x"), RegStatus::Ok);
  ASSERT_EQ(key.set_string("w", summer), RegStatus::Ok);
  EXPECT_EQ(read_file(reg.file()), once);
}

void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.id; }

INSTANTIATE_TEST_SUITE_P(
    Files, RegistryFileRewrites,
    ::testing::Values(
        // 8-bit text that is not UTF-8: names stay in the ANSI code page beside the lines kept.
        RewriteCase{"AnsiText",
                    std::string(kHead) +
                        "\r\n\r\n; \xE9t\xE9\r\n\r\n[HKEY_LOCAL_MACHINE\\K\xFC"
                        "che]\r\n\"n\"=\"caf\xE9\"\r\n",
                    "K\xFC"
                    "che",
                    "n", "caf\xE9",
                    "; \xE9t\xE9\r\n\r\n[HKEY_LOCAL_MACHINE\\K\xFC"
                    "che]\r\n\"n\"=\"caf\xE9\"\r\n"},
        // UTF-16 as exported: written back as UTF-16, so that its hex(1) data stays UTF-16.
        RewriteCase{"Utf16AsExported",
                    utf16le_with_bom(std::string(kHead) +
                                     "\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n"
                                     "\"v\"=hex(1):41,00,ac,20,00,00\r\n"),
                    "A", "v", "A\x80", std::string("\xFF\xFEW\0i\0n\0", 8)},
        // A file cut short inside a value at the end of a key given twice: the next key's
        // section is not taken into the value when the file is read again.
        RewriteCase{"CutShortInsideAValue",
                    std::string(kHead) +
                        "\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\r\n[HKEY_LOCAL_MACHINE\\B]\r\n"
                        "\"b\"=\"1\"\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=hex:01,\\\\\r\n",
                    "B", "b", "1", "\"x\"=hex:01,\\\\\r\n\r\n"}),
    [](const ::testing::TestParamInfo<RewriteCase>& info) { return std::string(info.param.id); });

TEST_F(RegistryFile, AMissingFileIsAnEmptyRegistryAndAnUnknownFileIsLeftAlone) {
  RegKey key;
  EXPECT_EQ(RegKey::open(RegRoot::LocalMachine, "A", RegAccess::Read, key), RegStatus::NotFound);
  EXPECT_EQ(RegKey::open(RegRoot::LocalMachine, "SOFTWARE", RegAccess::Read, key), RegStatus::Ok);
  EXPECT_TRUE(key.subkeys().empty());

  write_file(reg.file(), "");
  EXPECT_EQ(RegKey::open(RegRoot::LocalMachine, "SOFTWARE", RegAccess::Read, key), RegStatus::Ok);

  const std::string not_a_registry = "this is not a registry file\n[HKEY_LOCAL_MACHINE\\A]\n";
  write_file(reg.file(), not_a_registry);
  EXPECT_EQ(RegKey::open(RegRoot::LocalMachine, "A", RegAccess::Read, key), RegStatus::Error);
  EXPECT_EQ(RegKey::create(RegRoot::LocalMachine, "B", key), RegStatus::Error);
  EXPECT_EQ(read_file(reg.file()), not_a_registry);
}

TEST_F(RegistryFile, AnOpenKeySeesWhatAnotherProcessWrites) {
  RegKey key;
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, "SOFTWARE\\QorvaTest", key), RegStatus::Ok);
  ASSERT_EQ(key.set_string("v", "0"), RegStatus::Ok);
  ASSERT_EQ(key.get_string("v"), "0");
  // Rewrites of the same size, quicker than a coarse file clock ticks.
  for (char c = '1'; c <= '9'; ++c) {
    ASSERT_EQ(in_child([&] {
                RegKey k;
                if (RegKey::open(RegRoot::LocalMachine, "SOFTWARE\\QorvaTest", RegAccess::Write,
                                 k) != RegStatus::Ok)
                  return 1;
                return k.set_string("v", std::string(1, c)) == RegStatus::Ok ? 0 : 2;
              }),
              0);
    EXPECT_EQ(key.get_string("v"), std::string(1, c));
  }
}

// The racing writers' value names: the writer's letter and a number ("a0", "b17", ...).
std::string race_name(char who, int i) {
  std::string name(1, who);
  name += std::to_string(i);
  return name;
}

TEST_F(RegistryFile, TwoRacingWritersLoseNothing) {
  RegKey key;
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, "SOFTWARE\\QorvaTest\\Race", key), RegStatus::Ok);
  constexpr int kEach = 100;
  auto writer = [](char who) {
    return [who] {
      RegKey k;
      if (RegKey::open(RegRoot::LocalMachine, "SOFTWARE\\QorvaTest\\Race", RegAccess::Write, k) !=
          RegStatus::Ok)
        return 1;
      for (int i = 0; i < kEach; ++i)
        if (k.set_string(race_name(who, i), std::to_string(i)) != RegStatus::Ok)
          return 2;
      return 0;
    };
  };
  pid_t pids[2];
  const char who[2] = {'a', 'b'};
  for (int w = 0; w < 2; ++w) {
    pids[w] = fork();
    if (pids[w] == 0) _exit(writer(who[w])());
    ASSERT_GT(pids[w], 0);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  EXPECT_EQ(key.value_names().size(), 2u * kEach);
  for (int w = 0; w < 2; ++w)
    for (int i = 0; i < kEach; ++i)
      EXPECT_EQ(key.get_string(race_name(who[w], i)), std::to_string(i));
}

int g_ready_fd = -1;
void signal_and_hang() {
  const char c = 'x';
  if (write(g_ready_fd, &c, 1) != 1) _exit(3);
  for (;;) pause();
}

TEST_F(RegistryFile, AWriterKilledBeforeItReplacesTheFileLeavesTheOldRegistry) {
  RegKey key;
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, "SOFTWARE\\QorvaTest", key), RegStatus::Ok);
  ASSERT_EQ(key.set_string("before", "1"), RegStatus::Ok);
  const std::string old_text = read_file(reg.file());

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    g_ready_fd = ready[1];
    platform::set_registry_before_replace_hook(signal_and_hang);
    RegKey k;
    if (RegKey::open(RegRoot::LocalMachine, "SOFTWARE\\QorvaTest", RegAccess::Write, k) !=
        RegStatus::Ok)
      _exit(1);
    k.set_string("lost", std::string(10000, 'z'));
    _exit(2);  // not reached: the hook hangs until the kill
  }
  ASSERT_GT(pid, 0);
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);  // the child holds the lock and has written its new file
  close(ready[0]);
  struct stat st;
  EXPECT_EQ(stat((reg.file() + ".tmp").c_str(), &st), 0);
  EXPECT_GT(st.st_size, 10000);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));

  EXPECT_EQ(read_file(reg.file()), old_text);
  EXPECT_FALSE(key.get_string("lost").has_value());
  // The dead writer's lock went with it, and its temporary file is replaced by the next writer.
  ASSERT_EQ(key.set_string("after", "2"), RegStatus::Ok);
  EXPECT_EQ(key.get_string("before"), "1");
  EXPECT_EQ(key.get_string("after"), "2");
  EXPECT_FALSE(key.get_string("lost").has_value());
  EXPECT_NE(stat((reg.file() + ".tmp").c_str(), &st), 0);
}

TEST_F(RegistryFile, RewritesKeepTheFilesModeAndOwner) {
  RegKey key;
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, "SOFTWARE\\QorvaTest", key), RegStatus::Ok);
  ASSERT_EQ(chmod(reg.file().c_str(), 0640), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(reg.file().c_str(), 4321, 4322), 0);
  }
  ASSERT_EQ(key.set_string("v", "1"), RegStatus::Ok);
  struct stat st;
  ASSERT_EQ(stat(reg.file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
  }
}

TEST_F(RegistryFile, WritingNeedsTheRightToWriteTheDirectoryAndFile) {
  RegKey key;
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, "SOFTWARE\\QorvaTest", key), RegStatus::Ok);
  ASSERT_EQ(key.set_string("v", "1"), RegStatus::Ok);
  const std::string before = read_file(reg.file());
  // As a user without rights: root drops to an unprivileged user in a child process; anyone
  // else takes the write permission from the directory.
  ASSERT_EQ(chmod(reg.dir().c_str(), 0755), 0);
  ASSERT_EQ(chmod(reg.file().c_str(), 0644), 0);
  const int rc = in_child([&] {
    if (geteuid() == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) return 10;
    } else if (chmod(reg.dir().c_str(), 0555) != 0) {
      return 11;
    }
    RegKey k;
    if (RegKey::open(RegRoot::LocalMachine, "SOFTWARE\\QorvaTest", RegAccess::Write, k) !=
        RegStatus::AccessDenied)
      return 1;
    if (RegKey::create(RegRoot::LocalMachine, "SOFTWARE\\QorvaTest\\New", k) !=
        RegStatus::AccessDenied)
      return 2;
    if (RegKey::delete_tree(RegRoot::LocalMachine, "SOFTWARE\\QorvaTest") !=
        RegStatus::AccessDenied)
      return 3;
    if (RegKey::open(RegRoot::LocalMachine, "SOFTWARE\\QorvaTest", RegAccess::Read, k) !=
        RegStatus::Ok)
      return 4;
    if (k.get_string("v") != "1") return 5;
    if (k.set_string("v", "2") != RegStatus::AccessDenied) return 6;
    return 0;
  });
  chmod(reg.dir().c_str(), 0700);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(read_file(reg.file()), before);
}

// A registry path that is a symbolic link (as when the file is kept elsewhere) stays one: the
// rewrite replaces the file it points at, and its lock and temporary files lie beside that file.
TEST_F(RegistryFile, ARegistryPathThatIsALinkIsWrittenThroughToItsTarget) {
  ASSERT_EQ(mkdir((reg.dir() + "/store").c_str(), 0755), 0);
  const std::string target = reg.dir() + "/store/real.reg";
  write_file(target, std::string(kHead) + "\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"v\"=\"0\"\r\n");
  ASSERT_EQ(symlink("store/real.reg", reg.file().c_str()), 0);
  RegKey key;
  ASSERT_EQ(RegKey::open(RegRoot::LocalMachine, "A", RegAccess::Write, key), RegStatus::Ok);
  ASSERT_EQ(key.set_string("v", "1"), RegStatus::Ok);
  ASSERT_EQ(key.set_string("w", "2"), RegStatus::Ok);
  struct stat st;
  ASSERT_EQ(lstat(reg.file().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  const std::string text = read_file(target);
  EXPECT_NE(text.find("\"v\"=\"1\"\r\n\"w\"=\"2\"\r\n"), std::string::npos) << text;
  EXPECT_EQ(stat((target + ".lock").c_str(), &st), 0);
  EXPECT_EQ(in_child([] { return value_at("A", "w") == "2" ? 0 : 1; }), 0);
  if (geteuid() == 0) {
    // Whether a user may write depends on the target's directory, not on the link's.
    ASSERT_EQ(chown((reg.dir() + "/store").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown((target + ".lock").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(reg.dir().c_str(), 0755), 0);
    EXPECT_EQ(in_child([] {
                if (setgid(65534) != 0 || setuid(65534) != 0) return 10;
                RegKey k;
                if (RegKey::open(RegRoot::LocalMachine, "A", RegAccess::Write, k) != RegStatus::Ok)
                  return 1;
                return k.set_string("w", "3") == RegStatus::Ok ? 0 : 2;
              }),
              0);
    EXPECT_EQ(value_at("A", "w"), "3");
  }
}

// The lock file is opened for writing alone, so only those who may write the registry can take
// its lock: it is created for them only, and an older one that others could read is narrowed.
TEST_F(RegistryFile, TheLockFileIsForWritersOnly) {
  const std::string lock = reg.file() + ".lock";
  write_file(lock, "");
  ASSERT_EQ(chmod(lock.c_str(), 0644), 0);  // as an older writer left it
  RegKey key;
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, "A", key), RegStatus::Ok);
  struct stat st;
  ASSERT_EQ(stat(lock.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(chmod(reg.file().c_str(), 0664), 0);  // the group writes the registry too
  ASSERT_EQ(key.set_string("v", "1"), RegStatus::Ok);
  ASSERT_EQ(stat(lock.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);

  ASSERT_EQ(unlink(lock.c_str()), 0);
  ASSERT_EQ(chmod(reg.file().c_str(), 0644), 0);
  ASSERT_EQ(key.set_string("v", "2"), RegStatus::Ok);
  ASSERT_EQ(stat(lock.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  if (geteuid() == 0) {
    // A reader cannot open the lock, so it cannot hold it either.
    ASSERT_EQ(chmod(reg.dir().c_str(), 0755), 0);
    EXPECT_EQ(in_child([&] {
                if (setgid(65534) != 0 || setuid(65534) != 0) return 10;
                if (value_at("A", "v") != "2") return 1;
                return open(lock.c_str(), O_RDONLY) < 0 && errno == EACCES ? 0 : 2;
              }),
              0);
  }
}

TEST_F(RegistryFile, ALockFileThatIsASymbolicLinkIsNotFollowed) {
  RegKey key;
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, "A", key), RegStatus::Ok);
  const std::string before = read_file(reg.file());
  const std::string lock = reg.file() + ".lock", elsewhere = reg.dir() + "/elsewhere";
  ASSERT_EQ(unlink(lock.c_str()), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), lock.c_str()), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(key.set_string("v", "1"), RegStatus::Error);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find(lock), std::string::npos) << said;
  EXPECT_NE(said.find("symbolic link"), std::string::npos) << said;
  struct stat st;
  EXPECT_NE(lstat(elsewhere.c_str(), &st), 0);  // nothing was made where the link points
  EXPECT_EQ(read_file(reg.file()), before);
}

// A process that holds the lock for ever (stuck, or holding it on purpose) makes a writer give
// up after a bounded wait with an error that names the lock; nothing is written meanwhile.
TEST_F(RegistryFile, AWriterGivesUpOnALockHeldTooLongAndSaysWhy) {
  RegKey key;
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, "A", key), RegStatus::Ok);
  const std::string lock = reg.file() + ".lock", said = reg.dir() + "/stderr";
  const int holder = open(lock.c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  const int rc = in_child([&] {
    alarm(20);  // a writer that waits for ever fails the test instead of hanging it
    const int err = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0 || dup2(err, 2) < 0) return 10;
    platform::set_registry_lock_wait_ms(200);
    RegKey k;
    if (RegKey::open(RegRoot::LocalMachine, "A", RegAccess::Write, k) != RegStatus::Ok) return 1;
    return k.set_string("v", "1") == RegStatus::Error ? 0 : 2;
  });
  EXPECT_EQ(rc, 0);
  const std::string text = read_file(said);
  EXPECT_NE(text.find(lock), std::string::npos) << text;
  EXPECT_NE(text.find("another process holds it"), std::string::npos) << text;
  EXPECT_FALSE(value_at("A", "v").has_value());
  close(holder);  // once it is free, writing works again
  EXPECT_EQ(key.set_string("v", "1"), RegStatus::Ok);
}

}  // namespace

// The trace facility: discarded lines cost nothing, an installed sink sees whole lines one at a
// time, and the hex dump, system error text and log file name it builds.
#include "so/trace/trace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

struct HexCase {
  std::vector<uint8_t> bytes;
  const char* expected;
};

TEST(FormatHexDump, EightBytesALineEachLineOpenedByALineFeed) {
  const HexCase cases[] = {
      {{}, ""},
      {{0x1B, 0x40}, "\n1B 40 "},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8}, "\n00 01 02 03 04 05 06 07 \n08 "},
      {{0xAB, 0xCD, 0xEF, 0xFF, 0x0A, 0x10, 0x1D, 0x56}, "\nAB CD EF FF 0A 10 1D 56 "},
      {std::vector<uint8_t>(16, 0x20), "\n20 20 20 20 20 20 20 20 \n20 20 20 20 20 20 20 20 "},
  };
  for (const HexCase& c : cases)
    EXPECT_EQ(FormatHexDump(c.bytes.data(), c.bytes.size()), c.expected)
        << c.bytes.size() << " bytes";
}

TEST(MakeTraceLogFileName, LocalTimeAndProcessorTime) {
  std::tm t{};
  t.tm_year = 2014 - 1900;
  t.tm_mon = 6 - 1;
  t.tm_mday = 6;
  t.tm_hour = 2;
  t.tm_min = 41;
  t.tm_sec = 6;
  EXPECT_EQ(MakeTraceLogFileName(t, 1234), "DAREroveza-Printer-2014-06-06-02-41-06-00001234.log");
  t = std::tm{};
  t.tm_year = 1999 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 59;
  EXPECT_EQ(MakeTraceLogFileName(t, 0), "DAREroveza-Printer-1999-12-31-23-59-59-00000000.log");
  // More than eight digits of processor time are all kept.
  EXPECT_EQ(MakeTraceLogFileName(t, 123456789),
            "DAREroveza-Printer-1999-12-31-23-59-59-123456789.log");
}

// Installs a sink for one test and takes it away again.
class TraceSink : public ::testing::Test {
 protected:
  void TearDown() override { TraceLog::set_sink(nullptr); }
};

int g_evaluated = 0;
std::string costly_argument() {
  ++g_evaluated;
  return "dump";
}

TEST_F(TraceSink, WithoutASinkALineIsNeitherFormattedNorItsArgumentsEvaluated) {
  ASSERT_FALSE(TraceLog::enabled());
  g_evaluated = 0;
  SO_TRACE(nullptr, "CPOSPrinterSO::send_to_queue(): pBuffer = %s", costly_argument().c_str());
  EXPECT_EQ(g_evaluated, 0);

  std::vector<std::string> lines;
  TraceLog::set_sink([&](const TraceLog*, const std::string& line) { lines.push_back(line); });
  EXPECT_TRUE(TraceLog::enabled());
  SO_TRACE(nullptr, "CPOSPrinterSO::send_to_queue(): pBuffer = %s", costly_argument().c_str());
  EXPECT_EQ(g_evaluated, 1);
  EXPECT_EQ(lines, std::vector<std::string>{"CPOSPrinterSO::send_to_queue(): pBuffer = dump"});

  TraceLog::set_sink(nullptr);
  EXPECT_FALSE(TraceLog::enabled());
  SO_TRACE(nullptr, "%s", costly_argument().c_str());
  TraceLog::Write(nullptr, "called directly, still discarded: %d", 1);
  EXPECT_EQ(g_evaluated, 1);
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(TraceSink, TheSinkGetsTheLogAndTheWholeLine) {
  TraceLog log("DAREroveza-Printer-2014-06-06-02-41-06-00001234.log");
  const TraceLog* seen = nullptr;
  std::string got;
  TraceLog::set_sink([&](const TraceLog* l, const std::string& line) {
    seen = l;
    got = line;
  });
  SO_TRACE(&log, "CPOSPrinterSO::ClaimDevice(): Timeout = %d , *pRC = %d", 1000, -1);
  EXPECT_EQ(seen, &log);
  EXPECT_EQ(got, "CPOSPrinterSO::ClaimDevice(): Timeout = 1000 , *pRC = -1");

  const std::string long_text(5000, 'x');
  SO_TRACE(&log, "CPOSPrinterSO::PrintNormal(): Data = %s , *pRC = %d", long_text.c_str(), 0);
  EXPECT_EQ(got, "CPOSPrinterSO::PrintNormal(): Data = " + long_text + " , *pRC = 0");
  SO_TRACE(nullptr, "%s", "");
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(got, "");
}

TEST_F(TraceSink, LinesFromManyThreadsReachTheSinkOneAtATime) {
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::string> lines;
  TraceLog::set_sink([&](const TraceLog*, const std::string& line) {
    if (inside.fetch_add(1) != 0) overlapped = true;
    lines.push_back(line);  // unguarded on purpose: the facility serialises the calls
    inside.fetch_sub(1);
  });
  constexpr int kThreads = 4, kLines = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) SO_TRACE(nullptr, "Queue_Thread(): thread %d line %d", t, i);
    });
  for (std::thread& th : threads) th.join();
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  for (const std::string& line : lines)
    EXPECT_EQ(line.rfind("Queue_Thread(): thread ", 0), 0u) << line;
}

TEST(MapSystemErrorCode, CutsTheMessageAtItsFirstLineBreak) {
  using trace_detail::CutAtFirstLine;
  EXPECT_EQ(CutAtFirstLine("The first line.\r\nThe second line.\r\n", "\r"), "The first line.");
  EXPECT_EQ(CutAtFirstLine("One line only.\r\n", "\r"), "One line only.");
  EXPECT_EQ(CutAtFirstLine("No break at all", "\r"), "No break at all");
  EXPECT_EQ(CutAtFirstLine("\r\nStarts with a break", "\r"), "");
  EXPECT_EQ(CutAtFirstLine("Unix text\nsecond", "\r\n"), "Unix text");
}

TEST(MapSystemErrorCode, AKnownCodeGivesOneLineOfText) {
#ifdef _WIN32
  const uint32_t code = ERROR_FILE_NOT_FOUND;
#else
  const uint32_t code = ENOENT;
#endif
  const std::string text = MapSystemErrorCode(code);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  EXPECT_NE(text, "Error occurred at FormatMessage()");
#ifndef _WIN32
  EXPECT_EQ(text, "No such file or directory");
#endif
}

TEST(MapSystemErrorCode, ACodeWithoutTextGivesTheFailureText) {
  EXPECT_EQ(MapSystemErrorCode(0xFFFFFFF0u), "Error occurred at FormatMessage()");
#ifndef _WIN32
  EXPECT_EQ(MapSystemErrorCode(100000), "Error occurred at FormatMessage()");
#endif
}

#ifdef _WIN32
// Windows has codes whose message runs over two lines; Wine's messages are one line each.
TEST(MapSystemErrorCode, AMultiLineMessageGivesItsFirstLine) {
  for (DWORD code = 0; code < 16000; ++code) {
    char* raw = nullptr;
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPSTR>(&raw), 0, nullptr);
    if (n == 0) continue;
    const std::string text(raw, n);
    LocalFree(raw);
    const size_t cr = text.find('\r');
    if (cr == std::string::npos || text.find_first_not_of("\r\n", cr) == std::string::npos)
      continue;
    if (text.find('%') != std::string::npos) continue;  // inserts: not asked for without arguments
    EXPECT_EQ(MapSystemErrorCode(code), text.substr(0, cr)) << code;
    return;
  }
  GTEST_SKIP() << "no system message of more than one line here";
}
#endif

}  // namespace

// The trace facility: the sink that receives trace lines when a host installs one, the hex dump
// and system error texts that trace lines carry, and the log file name.
#include "so/trace/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/error.h"

namespace {

// enabled() is asked before every trace line is formatted: an atomic flag keeps it cheap. The
// mutex guards the sink and makes its calls one at a time, whichever thread traces.
std::atomic<bool> g_enabled{false};

std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}

TraceLog::Sink& sink() {
  static TraceLog::Sink s;
  return s;
}

constexpr const char kFormatMessageFailed[] = "Error occurred at FormatMessage()";

}  // namespace

void TraceLog::Write(TraceLog* log, const char* format, ...) {
  if (!g_enabled.load(std::memory_order_acquire)) return;
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string line;
  if (n > 0) {
    line.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(line.data(), line.size(), format, again);
    line.resize(static_cast<size_t>(n));
  }
  va_end(again);
  std::lock_guard<std::mutex> lock(sink_mutex());
  if (sink()) sink()(log, line);
}

void TraceLog::set_sink(Sink s) {
  std::lock_guard<std::mutex> lock(sink_mutex());
  sink() = std::move(s);
  g_enabled.store(static_cast<bool>(sink()), std::memory_order_release);
}

bool TraceLog::enabled() { return g_enabled.load(std::memory_order_acquire); }

bool TraceLog::use_file(const std::string& path) {
  std::lock_guard<std::mutex> lock(sink_mutex());
  if (sink()) return true;  // a sink is there already; it keeps the lines
  std::FILE* file = path == "-" ? stderr : std::fopen(path.c_str(), "a");
  if (!file) return false;
  // The file stays open for the process; every line is flushed, so that a crash loses none.
  sink() = [file](const TraceLog*, const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), file);
    std::fputc('\n', file);
    std::fflush(file);
  };
  g_enabled.store(true, std::memory_order_release);
  return true;
}

void TraceLog::use_file_from_environment() {
  const char* path = std::getenv("QORVA_TRACE");
  if (path && *path) use_file(path);
}

std::string FormatHexDump(const uint8_t* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(count * 3 + count / 8 + 1);
  for (size_t i = 0; i < count; ++i) {
    if (i % 8 == 0) out += '\n';
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xF];
    out += ' ';
  }
  return out;
}

namespace trace_detail {

std::string CutAtFirstLine(std::string_view text, std::string_view breaks) {
  return std::string(text.substr(0, text.find_first_of(breaks)));
}

}  // namespace trace_detail

std::string MapSystemErrorCode(uint32_t code) {
  const std::optional<std::string> text = platform::system_error_text(code);
  if (!text) return kFormatMessageFailed;
  // The system's texts may end in a line break (CR LF on Windows); the first line is the message.
  return trace_detail::CutAtFirstLine(*text, "\r\n");
}

std::string MakeTraceLogFileName(const std::tm& local_time, long clock_ms) {
  char name[160];
  std::snprintf(name, sizeof name, "DAREroveza-Printer-%04d-%02d-%02d-%02d-%02d-%02d-%08ld.log",
                local_time.tm_year + 1900, local_time.tm_mon + 1, local_time.tm_mday,
                local_time.tm_hour, local_time.tm_min, local_time.tm_sec, clock_ms);
  return name;
}

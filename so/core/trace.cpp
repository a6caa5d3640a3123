// The trace facility: the sink that receives trace lines when a host installs one, the hex dump
// and system error texts that trace lines carry, and the log file name.
#include "so/core/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#endif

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

#ifdef _WIN32

std::string MapSystemErrorCode(uint32_t code) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM,
                                 nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                 reinterpret_cast<LPSTR>(&text), 0, nullptr);
  if (n == 0 || text == nullptr) {
    OutputDebugStringA("MapSystemErrorCode(): error occurred at FormatMessage()");
    return kFormatMessageFailed;
  }
  // The system's texts end in CR LF; the first line is the message.
  std::string result = trace_detail::CutAtFirstLine(std::string_view(text, n), "\r");
  LocalFree(text);
  return result;
}

#else

// The C library's text of an errno value; nullopt for a value it does not know.
static std::optional<std::string> system_error_text(uint32_t code) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
  if (code > static_cast<uint32_t>(INT32_MAX)) return std::nullopt;
  const char* text = strerrordesc_np(static_cast<int>(code));
  if (!text) return std::nullopt;
  return std::string(text);
#else
  if (code > static_cast<uint32_t>(INT32_MAX)) return std::nullopt;
  const char* text = std::strerror(static_cast<int>(code));
  if (!text || std::strncmp(text, "Unknown error", 13) == 0) return std::nullopt;
  return std::string(text);
#endif
}

std::string MapSystemErrorCode(uint32_t code) {
  const std::optional<std::string> text = system_error_text(code);
  // No debugger channel here: the failure shows in the returned text alone.
  if (!text) return kFormatMessageFailed;
  return trace_detail::CutAtFirstLine(*text, "\r\n");
}

#endif

std::string MakeTraceLogFileName(const std::tm& local_time, long clock_ms) {
  char name[160];
  std::snprintf(name, sizeof name, "DAREroveza-Printer-%04d-%02d-%02d-%02d-%02d-%02d-%08ld.log",
                local_time.tm_year + 1900, local_time.tm_mon + 1, local_time.tm_mday,
                local_time.tm_hour, local_time.tm_min, local_time.tm_sec, clock_ms);
  return name;
}

// The service object's trace facility. Every method, the output queue and the drawer pipe hand
// one printf-style line to TraceLog::Write. The shipped configuration has no sink, so every line
// is discarded; SO_TRACE tests for a sink before it evaluates its arguments, so that a discarded
// line costs nothing, not even its hex dump. A test or a diagnostic host installs a sink to see
// the lines.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

class TraceLog {
 public:
  // The stream is named but never opened: constructing it creates no file.
  explicit TraceLog(std::string file_name) : file_name_(std::move(file_name)) {}
  const std::string& file_name() const { return file_name_; }

  // Formats and hands the line to the sink; without a sink the line is discarded. The log may
  // be absent (before OpenService, after CloseService).
  static void Write(TraceLog* log, const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;

  using Sink = std::function<void(const TraceLog* log, const std::string& line)>;
  // Installs the process's sink (empty: none). Install before the objects start tracing.
  static void set_sink(Sink sink);
  static bool enabled();
  // Installs a sink that appends each line to the file at path ("-": standard error), unless
  // a sink is installed already (a test's, the host's). False when the file cannot be opened
  // for appending. Diagnostic hosts call it (posctl --trace); the service object does for
  // QORVA_TRACE and for a device entry's "TraceFile" value.
  static bool use_file(const std::string& path);
  // use_file($QORVA_TRACE) when the variable is set and not empty.
  static void use_file_from_environment();

 private:
  std::string file_name_;
};

#define SO_TRACE(log, ...)                                      \
  do {                                                          \
    if (TraceLog::enabled()) TraceLog::Write((log), __VA_ARGS__); \
  } while (0)

// "\n" before every eighth byte (the first included), then each byte as "%02X ".
std::string FormatHexDump(const uint8_t* bytes, size_t count);
// The system's message text for an error code, cut at its first carriage return (Windows:
// FormatMessageA; elsewhere the C library's text, cut at the first line).
std::string MapSystemErrorCode(uint32_t code);
// "DAREroveza-Printer-YYYY-MM-DD-hh-mm-ss-CCCCCCCC.log" for a local time and the process's
// processor time in milliseconds.
std::string MakeTraceLogFileName(const std::tm& local_time, long clock_ms);

// The part of a system message before the first of the given line-break characters: the cut
// MapSystemErrorCode makes, open to tests on systems whose messages are all one line.
namespace trace_detail {
std::string CutAtFirstLine(std::string_view text, std::string_view breaks);
}

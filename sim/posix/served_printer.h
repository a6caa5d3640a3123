// ServedPrinter: what the in-process printers (PtyPrinter, TcpPrinter) have in common: a
// LineServer run by a thread of their own, and the thread-safe look at it that tests take.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace sim {

// The printer's types, declared here rather than included: sim/virtual_printer.h includes the
// in-process printers' headers at its end, and so this one.
using Bytes = std::vector<uint8_t>;
struct Command;
struct PrinterOptions;
struct PrinterState;
class LineServer;

class ServedPrinter {
 public:
  ServedPrinter(const ServedPrinter&) = delete;
  ServedPrinter& operator=(const ServedPrinter&) = delete;

  // False when the line could not be made; error() says why. Each look below answers empty,
  // zero or false then.
  bool ok() const { return server_ != nullptr; }
  const std::string& error() const { return error_; }

  // received() holds the most recent bytes, received_count() counts all of them.
  Bytes received() const;
  size_t received_count() const;
  // Waits until at least n bytes have been received; false at the time-out.
  bool wait_for_bytes(size_t n, std::chrono::milliseconds timeout) const;
  // Waits until `pred` holds for the printer's state (checked after every read).
  bool wait_for(const std::function<bool(const PrinterState&)>& pred,
                std::chrono::milliseconds timeout) const;
  PrinterState state() const;
  std::vector<Command> commands() const;
  PrinterOptions options() const;
  void set_options(const PrinterOptions& options);
  bool control(std::string_view line, std::string* error = nullptr);
  // True once the line was closed by hangup_after.
  bool hung_up() const;

 protected:
  ServedPrinter();
  ~ServedPrinter();  // stop_serving()
  // Starts the thread that runs `server` until stop_serving().
  void serve(std::unique_ptr<LineServer> server);
  // Stops the server, waits for its thread and frees the server (which closes its line).
  void stop_serving();

  std::string error_;

 private:
  std::unique_ptr<LineServer> server_;
  std::thread thread_;
};

}  // namespace sim

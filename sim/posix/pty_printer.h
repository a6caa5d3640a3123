// PtyPrinter: the virtual printer behind a pseudo-terminal, in-process (POSIX only).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/virtual_printer.h"

namespace sim {

class LineServer;

// A printer behind a pseudo-terminal: the pair is created at construction and a reader thread
// serves the master side until destruction. Open slave_path() (or a link to it) as a serial
// port. The slave is put in raw mode; a slave descriptor is kept open inside so that the line
// survives the writer's closes.
class PtyPrinter {
 public:
  explicit PtyPrinter(PrinterOptions options = {});
  ~PtyPrinter();  // stops the thread, closes the pair, removes the link it made
  PtyPrinter(const PtyPrinter&) = delete;
  PtyPrinter& operator=(const PtyPrinter&) = delete;

  // False when the pair could not be made; error() says why.
  bool ok() const;
  const std::string& error() const;
  const std::string& slave_path() const;
  // Makes `path` a symbolic link to the slave (replacing a link or file already there).
  bool make_link(const std::string& path);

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

 private:
  std::string error_;
  std::string slave_path_;
  std::string link_;
  std::unique_ptr<LineServer> server_;
  struct Thread;
  std::unique_ptr<Thread> thread_;
};

}  // namespace sim

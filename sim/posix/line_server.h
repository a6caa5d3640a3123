// LineServer: the virtual printer on a byte line (a pseudo-terminal's master side or a device):
// reads what the host writes, feeds the printer, records, logs, and writes the printer's
// replies back on the same line, with the misbehaviour the options ask for.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "sim/byte_log.h"
#include "sim/line_pacer.h"
#include "sim/virtual_printer.h"

namespace sim {

namespace preview {
class PngReceiptWriter;
}

// A pseudo-terminal pair: the master for the printer, the slave path for the host. The slave
// is opened here too (raw mode, no controlling terminal) and kept open, so that the line lives
// on while host programs open and close it.
struct PtyPair {
  int master = -1;
  int slave = -1;
  std::string path;
};
bool open_pty(PtyPair* pair, std::string* error);
void close_pty(PtyPair* pair);
// Makes `path` a symbolic link to `target`, replacing whatever link or file is there, in one
// rename so that a reader never sees it missing.
bool make_symlink(const std::string& target, const std::string& path, std::string* error);
// Removes `path` if it is still a symbolic link to `target`.
void remove_symlink_to(const std::string& target, const std::string& path);

class LineServer {
 public:
  // Takes ownership of fd (made non-blocking here).
  LineServer(int fd, PrinterOptions options);
  ~LineServer();
  LineServer(const LineServer&) = delete;
  LineServer& operator=(const LineServer&) = delete;

  // A listening socket (owned): whenever the line is closed, the next connection accepted on
  // it becomes the line, so that a network printer serves one host connection after another
  // with its state, recording and log going on. The server may start without a line (fd -1).
  void set_listener(int fd);

  // Every byte received is written to fd at once, raw (not owned; -1 for none).
  void set_record_fd(int fd);
  // One line per completed command ("1B 61 01  justification centre") and per reply sent.
  void set_log(std::function<void(const std::string&)> log);
  // How many recent commands and printed items the printer keeps for state() and commands()
  // (Printer::set_history).
  void set_history(size_t n);

  // Serves the line until stop(). Call from one thread.
  void run();
  // Ends run(); safe from any thread and from a signal handler.
  void stop();

  // Thread-safe accessors. received() holds the most recent bytes (ByteLog), received_count()
  // counts all of them.
  Bytes received() const;
  size_t received_count() const;
  bool wait_for_bytes(size_t n, std::chrono::milliseconds timeout) const;
  bool wait_for(const std::function<bool(const PrinterState&)>& pred,
                std::chrono::milliseconds timeout) const;
  PrinterState state() const;
  std::vector<Command> commands() const;
  PrinterOptions options() const;
  void set_options(const PrinterOptions& options);
  bool control(std::string_view line, std::string* error);
  bool hung_up() const;

 private:
  struct Pending {
    std::chrono::steady_clock::time_point due;
    Bytes bytes;
  };

  void wake();
  void on_bytes(const uint8_t* b, size_t n);  // mu_ held
  void write_due();                           // mu_ held
  void close_line();                          // mu_ held
  void accept_line();                         // mu_ held
  size_t room(size_t max) const;              // mu_ held: bytes that may be read now
  void picture_item(const PrintedItem& item); // mu_ held: the receipt pictures (png option)
  void finish_pictures();                     // mu_ held

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  int fd_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  bool hung_up_ = false;
  int record_fd_ = -1;
  Printer printer_;
  ByteLog received_;
  std::optional<LinePacer> pacer_;  // the baud option's pace
  std::unique_ptr<preview::PngReceiptWriter> pictures_;
  std::deque<Pending> out_;
  std::function<void(const std::string&)> log_;
};

}  // namespace sim

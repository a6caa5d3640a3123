// PtyPrinter: the virtual printer behind a pseudo-terminal, served by a thread of its own.
#include <thread>

#include "sim/posix/pty_printer.h"
#include "sim/posix/line_server.h"
#include "sim/virtual_printer.h"

namespace sim {

struct PtyPrinter::Thread {
  PtyPair pty;
  std::thread thread;
};

PtyPrinter::PtyPrinter(PrinterOptions options) : thread_(std::make_unique<Thread>()) {
  if (!open_pty(&thread_->pty, &error_)) return;
  slave_path_ = thread_->pty.path;
  // The server owns the master from here on.
  server_ = std::make_unique<LineServer>(thread_->pty.master, std::move(options));
  thread_->pty.master = -1;
  thread_->thread = std::thread([s = server_.get()] { s->run(); });
}

PtyPrinter::~PtyPrinter() {
  if (server_) server_->stop();
  if (thread_->thread.joinable()) thread_->thread.join();
  server_.reset();
  close_pty(&thread_->pty);
  if (!link_.empty()) remove_symlink_to(slave_path_, link_);
}

bool PtyPrinter::ok() const { return server_ != nullptr; }
const std::string& PtyPrinter::error() const { return error_; }
const std::string& PtyPrinter::slave_path() const { return slave_path_; }

bool PtyPrinter::make_link(const std::string& path) {
  if (!ok() || !make_symlink(slave_path_, path, &error_)) return false;
  if (!link_.empty() && link_ != path) remove_symlink_to(slave_path_, link_);
  link_ = path;
  return true;
}

Bytes PtyPrinter::received() const { return ok() ? server_->received() : Bytes{}; }
size_t PtyPrinter::received_count() const { return ok() ? server_->received_count() : 0; }
bool PtyPrinter::wait_for_bytes(size_t n, std::chrono::milliseconds timeout) const {
  return ok() && server_->wait_for_bytes(n, timeout);
}
bool PtyPrinter::wait_for(const std::function<bool(const PrinterState&)>& pred,
                          std::chrono::milliseconds timeout) const {
  return ok() && server_->wait_for(pred, timeout);
}
PrinterState PtyPrinter::state() const { return ok() ? server_->state() : PrinterState{}; }
std::vector<Command> PtyPrinter::commands() const {
  return ok() ? server_->commands() : std::vector<Command>{};
}
PrinterOptions PtyPrinter::options() const { return ok() ? server_->options() : PrinterOptions{}; }
void PtyPrinter::set_options(const PrinterOptions& options) {
  if (ok()) server_->set_options(options);
}
bool PtyPrinter::control(std::string_view line, std::string* error) {
  return ok() && server_->control(line, error);
}
bool PtyPrinter::hung_up() const { return ok() && server_->hung_up(); }

}  // namespace sim

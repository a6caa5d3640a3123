// PtyPrinter: the virtual printer behind a pseudo-terminal, served by a thread of its own.
#include "sim/posix/pty_printer.h"

#include "sim/posix/line_server.h"
#include "sim/virtual_printer.h"

namespace sim {

struct PtyPrinter::Pty {
  PtyPair pair;
};

PtyPrinter::PtyPrinter(PrinterOptions options) : pty_(std::make_unique<Pty>()) {
  if (!open_pty(&pty_->pair, &error_)) return;
  slave_path_ = pty_->pair.path;
  // The server owns the master from here on.
  serve(std::make_unique<LineServer>(pty_->pair.master, std::move(options)));
  pty_->pair.master = -1;
}

PtyPrinter::~PtyPrinter() {
  stop_serving();
  close_pty(&pty_->pair);
  if (!link_.empty()) remove_symlink_to(slave_path_, link_);
}

const std::string& PtyPrinter::slave_path() const { return slave_path_; }

bool PtyPrinter::make_link(const std::string& path) {
  if (!ok() || !make_symlink(slave_path_, path, &error_)) return false;
  if (!link_.empty() && link_ != path) remove_symlink_to(slave_path_, link_);
  link_ = path;
  return true;
}

}  // namespace sim

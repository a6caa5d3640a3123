// ServedPrinter: a LineServer on a thread of its own, and the look at it.
#include "sim/posix/served_printer.h"

#include "sim/posix/line_server.h"
#include "sim/virtual_printer.h"

namespace sim {

ServedPrinter::ServedPrinter() = default;
ServedPrinter::~ServedPrinter() { stop_serving(); }

void ServedPrinter::serve(std::unique_ptr<LineServer> server) {
  server_ = std::move(server);
  thread_ = std::thread([s = server_.get()] { s->run(); });
}

void ServedPrinter::stop_serving() {
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

Bytes ServedPrinter::received() const { return ok() ? server_->received() : Bytes{}; }
size_t ServedPrinter::received_count() const { return ok() ? server_->received_count() : 0; }
bool ServedPrinter::wait_for_bytes(size_t n, std::chrono::milliseconds timeout) const {
  return ok() && server_->wait_for_bytes(n, timeout);
}
bool ServedPrinter::wait_for(const std::function<bool(const PrinterState&)>& pred,
                             std::chrono::milliseconds timeout) const {
  return ok() && server_->wait_for(pred, timeout);
}
PrinterState ServedPrinter::state() const { return ok() ? server_->state() : PrinterState{}; }
std::vector<Command> ServedPrinter::commands() const {
  return ok() ? server_->commands() : std::vector<Command>{};
}
PrinterOptions ServedPrinter::options() const { return ok() ? server_->options() : PrinterOptions{}; }
void ServedPrinter::set_options(const PrinterOptions& options) {
  if (ok()) server_->set_options(options);
}
bool ServedPrinter::control(std::string_view line, std::string* error) {
  return ok() && server_->control(line, error);
}
bool ServedPrinter::hung_up() const { return ok() && server_->hung_up(); }

}  // namespace sim

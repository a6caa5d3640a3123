// The virtual printer as a network printer on a loopback address: the listening socket that
// vprinter --tcp serves, and TcpPrinter, the same in-process, served by a thread of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "sim/virtual_printer.h"

namespace sim {

class LineServer;

// A listening socket on "ADDRESS:PORT" ("127.0.0.1:0", "[::1]:9100"; port 0 takes a free one).
// Only loopback addresses are accepted: the virtual printer never listens where another
// machine could reach it. Returns the socket and, in *bound, the address with the port it got;
// -1 with *error when the text is no numeric loopback address or the port cannot be had.
int listen_loopback(std::string_view spec, std::string* bound, std::string* error);

class TcpPrinter {
 public:
  // A printer on 127.0.0.1 at a free port.
  explicit TcpPrinter(PrinterOptions options = {});
  ~TcpPrinter();  // stops the thread and closes the listener and the connection
  TcpPrinter(const TcpPrinter&) = delete;
  TcpPrinter& operator=(const TcpPrinter&) = delete;

  bool ok() const { return server_ != nullptr; }
  const std::string& error() const { return error_; }
  // "127.0.0.1:PORT" and the port.
  const std::string& address() const { return address_; }
  uint16_t port() const;

  Bytes received() const;
  size_t received_count() const;
  bool wait_for_bytes(size_t n, std::chrono::milliseconds timeout) const;
  bool control(std::string_view line, std::string* error = nullptr);

 private:
  std::string error_, address_;
  std::unique_ptr<LineServer> server_;
  std::thread thread_;
};

}  // namespace sim

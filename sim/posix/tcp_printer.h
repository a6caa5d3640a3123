// The virtual printer as a network printer on a loopback address: the listening socket that
// vprinter --tcp serves, and TcpPrinter, the same in-process, served by a thread of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sim/posix/served_printer.h"
#include "sim/virtual_printer.h"

namespace sim {

// A listening socket on "ADDRESS:PORT" ("127.0.0.1:0", "[::1]:9100"; port 0 takes a free one).
// Only loopback addresses are accepted: the virtual printer never listens where another
// machine could reach it. Returns the socket and, in *bound, the address with the port it got;
// -1 with *error when the text is no numeric loopback address or the port cannot be had.
int listen_loopback(std::string_view spec, std::string* bound, std::string* error);

class TcpPrinter : public ServedPrinter {
 public:
  // A printer on 127.0.0.1 at a free port.
  explicit TcpPrinter(PrinterOptions options = {});
  ~TcpPrinter();  // stops the thread and closes the listener and the connection

  // "127.0.0.1:PORT" and the port.
  const std::string& address() const { return address_; }
  uint16_t port() const;

 private:
  std::string address_;
};

}  // namespace sim

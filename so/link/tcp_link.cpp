// TcpLink: the connection to a network printer's raw port.
#include "so/link/tcp_link.h"

#include "platform/error.h"
#include "so/trace/trace.h"

bool TcpLink::open_transport(bool) {
  if (conn_.connect(host_, port_, kConnectBoundMs)) return true;
  SO_TRACE(nullptr, "TcpLink::OpenLink(): no connection to %s port %u within %d ms: %s", host_.c_str(),
           static_cast<unsigned>(port_), kConnectBoundMs, last_error_text().c_str());
  return false;
}

std::string TcpLink::LastErrorText() const {
  const int code = conn_.last_error();
  std::string text = "no connection to " + host_ + " port " + std::to_string(port_) + " within " +
                     std::to_string(kConnectBoundMs) + " ms";
  if (code == 0) return text;
  return text + ": " + platform::system_error_text(static_cast<uint32_t>(code)).value_or("no text") +
         " (system error " + std::to_string(code) + ")";
}

std::string TcpLink::last_error_text() const {
  const int code = conn_.last_error();
  if (code == 0) return "closed by the printer";
  return std::to_string(code) + " " +
         platform::system_error_text(static_cast<uint32_t>(code)).value_or("(no text)");
}

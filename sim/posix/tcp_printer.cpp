// The loopback listener and TcpPrinter.
#include "sim/posix/tcp_printer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sim/posix/line_server.h"

namespace sim {

int listen_loopback(std::string_view spec, std::string* bound, std::string* error) {
  const size_t colon = spec.rfind(':');
  if (colon == std::string_view::npos) return *error = "not ADDRESS:PORT: " + std::string(spec), -1;
  std::string host(spec.substr(0, colon)), port(spec.substr(colon + 1));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0 || !list)
    return *error = "not a numeric address and port: " + std::string(spec), -1;
  sockaddr_storage addr{};
  memcpy(&addr, list->ai_addr, list->ai_addrlen);
  socklen_t len = list->ai_addrlen;
  const int family = list->ai_family;
  ::freeaddrinfo(list);
  bool loopback = false;
  if (family == AF_INET)
    loopback = (ntohl(reinterpret_cast<sockaddr_in*>(&addr)->sin_addr.s_addr) >> 24) == 127;
  else if (family == AF_INET6)
    loopback = IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<sockaddr_in6*>(&addr)->sin6_addr);
  if (!loopback) return *error = "loopback addresses only, not " + host, -1;
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return *error = std::string("socket: ") + strerror(errno), -1;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 4) != 0) {
    *error = "cannot listen on " + std::string(spec) + ": " + strerror(errno);
    ::close(fd);
    return -1;
  }
  len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const uint16_t got = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&addr)->sin_port
                                               : reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  *bound = (family == AF_INET6 ? "[" + host + "]" : host) + ":" + std::to_string(got);
  return fd;
}

TcpPrinter::TcpPrinter(PrinterOptions options) {
  const int fd = listen_loopback("127.0.0.1:0", &address_, &error_);
  if (fd < 0) return;
  auto server = std::make_unique<LineServer>(-1, std::move(options));
  server->set_listener(fd);
  serve(std::move(server));
}

TcpPrinter::~TcpPrinter() { stop_serving(); }

uint16_t TcpPrinter::port() const {
  return static_cast<uint16_t>(std::stoul(address_.substr(address_.rfind(':') + 1)));
}

}  // namespace sim

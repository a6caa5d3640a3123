// TcpConnection over Winsock 2: a non-blocking socket, every wait a select() with a bound.
#include "platform/net.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/time.h"

namespace platform {

namespace {

// Winsock is started once per process, on the first connection, and left running: a library
// loaded into a POS application must not stop it under the application's own sockets.
bool start_winsock() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    WSADATA data;
    ok = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  });
  return ok;
}

// 1 when the socket is ready for the direction within ms, 0 at the time-out, -1 on failure
// (for a connect, readiness of the exception set means it failed).
int wait_for(SOCKET s, bool write, int ms) {
  fd_set set, except;
  FD_ZERO(&set);
  FD_ZERO(&except);
  FD_SET(s, &set);
  FD_SET(s, &except);
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  int r = select(0, write ? nullptr : &set, write ? &set : nullptr, &except, &tv);
  if (r == SOCKET_ERROR) return -1;
  if (r == 0) return 0;
  return FD_ISSET(s, &except) && !FD_ISSET(s, &set) ? -1 : 1;
}

bool is_gone(int err) {
  return err == WSAECONNRESET || err == WSAECONNABORTED || err == WSAENOTCONN ||
         err == WSAESHUTDOWN || err == WSAENETRESET;
}

}  // namespace

struct TcpConnection::Impl {
  SOCKET s = INVALID_SOCKET;
  std::atomic<int> last_error{0};
};

TcpConnection::TcpConnection() : impl_(std::make_unique<Impl>()) {}
TcpConnection::~TcpConnection() { close(); }

bool TcpConnection::connect(const std::string& host, uint16_t port, int bound_ms) {
  close();
  if (!start_winsock()) {
    impl_->last_error = WSASYSNOTREADY;
    return false;
  }
  Deadline deadline(bound_ms);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0) {
    impl_->last_error = WSAGetLastError();
    return false;
  }
  int err = WSAETIMEDOUT;
  for (const addrinfo* a = list; a && impl_->s == INVALID_SOCKET; a = a->ai_next) {
    if (deadline.expired()) {
      err = WSAETIMEDOUT;
      break;
    }
    SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) {
      err = WSAGetLastError();
      continue;
    }
    u_long nonblocking = 1;
    ioctlsocket(s, FIONBIO, &nonblocking);
    bool connected = ::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0;
    if (!connected) {
      err = WSAGetLastError();
      if (err == WSAEWOULDBLOCK) {
        int r = wait_for(s, true, deadline.remaining_ms());
        if (r == 0) {
          err = WSAETIMEDOUT;
        } else {
          int so_error = 0;
          int len = sizeof so_error;
          getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &len);
          connected = r > 0 && so_error == 0;
          err = so_error ? so_error : WSAECONNREFUSED;
        }
      }
    }
    if (!connected) {
      closesocket(s);
      continue;
    }
    const BOOL one = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&one), sizeof one);
    impl_->s = s;
  }
  freeaddrinfo(list);
  if (impl_->s == INVALID_SOCKET) impl_->last_error = err;
  return impl_->s != INVALID_SOCKET;
}

void TcpConnection::close() {
  if (impl_->s != INVALID_SOCKET) closesocket(impl_->s);
  impl_->s = INVALID_SOCKET;
}
bool TcpConnection::is_open() const { return impl_->s != INVALID_SOCKET; }
int TcpConnection::last_error() const { return impl_->last_error; }
int TcpConnection::timed_out_code() { return WSAETIMEDOUT; }

IoStatus TcpConnection::send(const uint8_t* bytes, size_t n, size_t* sent, int wait_ms) {
  *sent = 0;
  const SOCKET s = impl_->s;
  if (s == INVALID_SOCKET) return IoStatus::Closed;
  while (*sent < n) {
    const int chunk = static_cast<int>(std::min<size_t>(n - *sent, 1 << 20));
    int w = ::send(s, reinterpret_cast<const char*>(bytes + *sent), chunk, 0);
    if (w > 0) {
      *sent += static_cast<size_t>(w);
      continue;
    }
    int err = WSAGetLastError();
    if (w == SOCKET_ERROR && err == WSAEWOULDBLOCK) {
      int r = wait_for(s, true, wait_ms);
      if (r == 0) return IoStatus::TimedOut;
      continue;  // an error condition shows in the next send
    }
    impl_->last_error = err;
    return is_gone(err) ? IoStatus::Closed : IoStatus::Failed;
  }
  return IoStatus::Ok;
}

IoStatus TcpConnection::send_gather(const Span* pieces, size_t count, size_t* sent, int wait_ms) {
  *sent = 0;
  for (size_t i = 0; i < count; ++i) {
    size_t n = 0;
    const IoStatus status = send(pieces[i].data, pieces[i].size, &n, wait_ms);
    *sent += n;
    if (status != IoStatus::Ok) return status;
  }
  return IoStatus::Ok;
}

// Winsock's own count (SIO_TCP_INFO) is not there on every system this runs on.
std::optional<uint64_t> TcpConnection::acknowledged() const { return std::nullopt; }

IoStatus TcpConnection::receive(uint8_t* buffer, size_t n, size_t* got, int wait_ms) {
  *got = 0;
  const SOCKET s = impl_->s;
  if (s == INVALID_SOCKET) return IoStatus::Closed;
  if (n == 0) return IoStatus::Ok;
  Deadline deadline(wait_ms);
  for (;;) {
    const int chunk = static_cast<int>(std::min<size_t>(n, 1 << 20));
    int r = recv(s, reinterpret_cast<char*>(buffer), chunk, 0);
    if (r > 0) {
      *got = static_cast<size_t>(r);
      return IoStatus::Ok;
    }
    if (r == 0) return IoStatus::Closed;
    int err = WSAGetLastError();
    if (err != WSAEWOULDBLOCK) {
      impl_->last_error = err;
      return is_gone(err) ? IoStatus::Closed : IoStatus::Failed;
    }
    int w = wait_for(s, false, deadline.remaining_ms());
    if (w == 0) return IoStatus::TimedOut;
    if (w < 0) {
      impl_->last_error = WSAGetLastError();
      return IoStatus::Failed;
    }
  }
}

IoStatus TcpConnection::check() {
  const SOCKET s = impl_->s;
  if (s == INVALID_SOCKET) return IoStatus::Closed;
  char b;
  int r = recv(s, &b, 1, MSG_PEEK);
  if (r > 0) return IoStatus::Ok;
  if (r == 0) return IoStatus::Closed;
  int err = WSAGetLastError();
  if (err == WSAEWOULDBLOCK) return IoStatus::Ok;
  impl_->last_error = err;
  return IoStatus::Closed;
}

IoStatus TcpConnection::wait_delivered(int) { return check(); }
IoStatus TcpConnection::wait_delivered(int, int) { return check(); }

IoStatus TcpConnection::discard_input() {
  uint8_t buf[512];
  for (;;) {
    size_t got = 0;
    IoStatus st = receive(buf, sizeof buf, &got, 0);
    if (st != IoStatus::Ok) return st == IoStatus::TimedOut ? IoStatus::Ok : st;
  }
}

}  // namespace platform

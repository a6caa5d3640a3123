// TcpConnection over BSD sockets: a non-blocking socket, every wait a poll(2) with a bound.
#include "platform/net.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <linux/tcp.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <chrono>
#include <thread>

#include "platform/handle.h"
#include "platform/posix/poll_wait.h"
#include "platform/time.h"

namespace platform {

struct TcpConnection::Impl {
  UniqueFd fd;
  std::atomic<int> last_error{0};
};

namespace {


// One address, non-blocking; the connect completes (or fails) within the deadline.
int connect_one(const addrinfo* a, const Deadline& deadline, int* err) {
  UniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
  if (!fd) return *err = errno, -1;
  if (::connect(fd.get(), a->ai_addr, a->ai_addrlen) != 0) {
    if (errno != EINPROGRESS) return *err = errno, -1;
    int ev = poll_wait(fd.get(), POLLOUT, deadline.remaining_ms());
    if (ev == 0) return *err = ETIMEDOUT, -1;
    if (ev < 0) return *err = errno, -1;
    int so_error = 0;
    socklen_t len = sizeof so_error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &so_error, &len) != 0) return *err = errno, -1;
    if (so_error != 0) return *err = so_error, -1;
  }
  const int one = 1;
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  return fd.release();
}

}  // namespace

TcpConnection::TcpConnection() : impl_(std::make_unique<Impl>()) {}
TcpConnection::~TcpConnection() { close(); }

bool TcpConnection::connect(const std::string& host, uint16_t port, int bound_ms) {
  close();
  Deadline deadline(bound_ms);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    impl_->last_error = rc == EAI_SYSTEM ? errno : EHOSTUNREACH;
    return false;
  }
  int err = ETIMEDOUT;
  for (const addrinfo* a = list; a; a = a->ai_next) {
    if (deadline.expired()) {
      err = ETIMEDOUT;
      break;
    }
    int fd = connect_one(a, deadline, &err);
    if (fd >= 0) {
      impl_->fd.reset(fd);
      break;
    }
  }
  ::freeaddrinfo(list);
  if (!impl_->fd) impl_->last_error = err;
  return impl_->fd.valid();
}

void TcpConnection::close() { impl_->fd.reset(); }
bool TcpConnection::is_open() const { return impl_->fd.valid(); }
int TcpConnection::last_error() const { return impl_->last_error; }
int TcpConnection::timed_out_code() { return ETIMEDOUT; }

IoStatus TcpConnection::send(const uint8_t* bytes, size_t n, size_t* sent, int wait_ms) {
  *sent = 0;
  const int fd = impl_->fd.get();
  if (fd < 0) return IoStatus::Closed;
  while (*sent < n) {
    // MSG_NOSIGNAL: a connection the printer has reset is an error here, not a signal.
    ssize_t w = ::send(fd, bytes + *sent, n - *sent, MSG_NOSIGNAL);
    if (w > 0) {
      *sent += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int ev = poll_wait(fd, POLLOUT, wait_ms);
      if (ev == 0) return IoStatus::TimedOut;
      if (ev > 0 && !(ev & (POLLERR | POLLHUP))) continue;
      // The error itself comes from the next send.
      if (ev > 0) continue;
    }
    impl_->last_error = errno;
    return errno == EPIPE || errno == ECONNRESET ? IoStatus::Closed : IoStatus::Failed;
  }
  return IoStatus::Ok;
}

IoStatus TcpConnection::send_gather(const Span* pieces, size_t count, size_t* sent, int wait_ms) {
  *sent = 0;
  const int fd = impl_->fd.get();
  if (fd < 0) return IoStatus::Closed;
  constexpr size_t kMaxIov = 64;
  iovec iov[kMaxIov];
  size_t p = 0, off = 0;  // the first piece not sent whole, and how much of it went
  while (p < count) {
    if (pieces[p].size == off) {
      ++p;
      off = 0;
      continue;
    }
    size_t n = 0;
    for (size_t q = p; q < count && n < kMaxIov; ++q) {
      const size_t skip = q == p ? off : 0;
      if (pieces[q].size == skip) continue;
      iov[n].iov_base = const_cast<uint8_t*>(pieces[q].data + skip);
      iov[n].iov_len = pieces[q].size - skip;
      ++n;
    }
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = n;
    // MSG_NOSIGNAL: a connection the printer has reset is an error here, not a signal.
    ssize_t w = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (w > 0) {
      size_t moved = static_cast<size_t>(w);
      *sent += moved;
      while (moved > 0) {
        const size_t step = std::min(moved, pieces[p].size - off);
        moved -= step;
        off += step;
        if (off == pieces[p].size) {
          ++p;
          off = 0;
        }
      }
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int ev = poll_wait(fd, POLLOUT, wait_ms);
      if (ev == 0) return IoStatus::TimedOut;
      continue;  // an error condition shows in the next send
    }
    impl_->last_error = errno;
    return errno == EPIPE || errno == ECONNRESET ? IoStatus::Closed : IoStatus::Failed;
  }
  return IoStatus::Ok;
}

std::optional<uint64_t> TcpConnection::acknowledged() const {
  const int fd = impl_->fd.get();
  if (fd < 0) return std::nullopt;
  tcp_info info{};
  socklen_t len = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return std::nullopt;
  // Older kernels give a shorter structure without the count.
  if (len < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) return std::nullopt;
  return info.tcpi_bytes_acked;
}

IoStatus TcpConnection::receive(uint8_t* buffer, size_t n, size_t* got, int wait_ms) {
  *got = 0;
  const int fd = impl_->fd.get();
  if (fd < 0) return IoStatus::Closed;
  if (n == 0) return IoStatus::Ok;
  Deadline deadline(wait_ms);
  for (;;) {
    ssize_t r = ::recv(fd, buffer, n, 0);
    if (r > 0) {
      *got = static_cast<size_t>(r);
      return IoStatus::Ok;
    }
    if (r == 0) return IoStatus::Closed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      impl_->last_error = errno;
      return errno == ECONNRESET ? IoStatus::Closed : IoStatus::Failed;
    }
    int ev = poll_wait(fd, POLLIN, deadline.remaining_ms());
    if (ev == 0) return IoStatus::TimedOut;
    if (ev < 0) {
      impl_->last_error = errno;
      return IoStatus::Failed;
    }
  }
}

IoStatus TcpConnection::check() {
  const int fd = impl_->fd.get();
  if (fd < 0) return IoStatus::Closed;
  uint8_t b;
  ssize_t r = ::recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
  if (r > 0) return IoStatus::Ok;
  if (r == 0) return IoStatus::Closed;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return IoStatus::Ok;
  impl_->last_error = errno;
  return IoStatus::Closed;
}

IoStatus TcpConnection::wait_delivered(int wait_ms) { return wait_delivered(wait_ms, -1); }

IoStatus TcpConnection::wait_delivered(int wait_ms, int total_ms) {
  const int fd = impl_->fd.get();
  if (fd < 0) return IoStatus::Closed;
  int left = -1;
  Deadline stalled(wait_ms);
  const Deadline total(total_ms < 0 ? 0 : total_ms);
  for (;;) {
    if (total_ms >= 0 && total.expired()) {
      int queued = 0;
      if (::ioctl(fd, SIOCOUTQ, &queued) == 0 && queued > 0) return IoStatus::TimedOut;
      break;
    }
    int queued = 0;
    if (::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued == 0) break;
    if (check() == IoStatus::Closed) return IoStatus::Closed;
    if (queued != left) {
      left = queued;
      stalled = Deadline(wait_ms);
    } else if (stalled.expired()) {
      return IoStatus::TimedOut;
    }
    // The queue empties as fast as the printer reads; a short nap keeps the end of a job
    // close to the printer's pace without spinning.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return check();
}

IoStatus TcpConnection::discard_input() {
  uint8_t buf[512];
  for (;;) {
    size_t got = 0;
    IoStatus s = receive(buf, sizeof buf, &got, 0);
    if (s != IoStatus::Ok) return s == IoStatus::TimedOut ? IoStatus::Ok : s;
  }
}

}  // namespace platform

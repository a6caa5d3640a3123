// The host end of a serial line in the Linux tests: a terminal device opened raw, writes, and
// reads that wait for their bytes with a bound.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "sim/virtual_printer.h"

namespace sim::test {

class TtyHost {
 public:
  explicit TtyHost(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    if (fd_ >= 0 && tcgetattr(fd_, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(fd_, TCSANOW, &t);
    }
  }
  ~TtyHost() { close(); }
  TtyHost(const TtyHost&) = delete;
  TtyHost& operator=(const TtyHost&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  bool write(const Bytes& b) {
    size_t done = 0;
    while (done < b.size()) {
      ssize_t w = ::write(fd_, b.data() + done, b.size() - done);
      if (w <= 0) return false;
      done += static_cast<size_t>(w);
    }
    return true;
  }

  // Reads until n bytes have come or the time is up; returns what came.
  Bytes read(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    Bytes got;
    auto until = std::chrono::steady_clock::now() + timeout;
    while (got.size() < n) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      if (!(p.revents & POLLIN)) break;
      uint8_t buf[256];
      ssize_t r = ::read(fd_, buf, std::min(sizeof buf, n - got.size()));
      if (r <= 0) break;
      got.insert(got.end(), buf, buf + r);
    }
    return got;
  }

  // Writes without blocking until the line takes no more (true) or 8 MiB have gone (false);
  // *written is how many bytes the line took.
  bool fill_until_held(size_t* written) {
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    const Bytes chunk(1024, 0x41);
    *written = 0;
    while (*written < (8u << 20)) {
      ssize_t w = ::write(fd_, chunk.data(), chunk.size());
      if (w < 0) return errno == EAGAIN;
      *written += static_cast<size_t>(w);
    }
    return false;
  }

  // True once the far end has closed the line (hang-up seen on the device).
  bool wait_hangup(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(timeout.count())) == 1 &&
           (p.revents & (POLLHUP | POLLERR)) != 0;
  }

 private:
  int fd_ = -1;
};

// A scratch directory, removed with its contents.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/qorva-sim-XXXXXX";
    path_ = ::mkdtemp(tmpl) ? tmpl : "";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline const Bytes kId = {0x5F, 0x45, 0x50, 0x53, 0x4F, 0x4E, 0x00};
inline const Bytes kIdRequest(kIdentifyRequest.begin(), kIdentifyRequest.end());
inline const Bytes kStatusRequest = {0x10, 0x04, 0x01};
inline const Bytes kProcessIdRequest = {0x1D, 0x28, 0x48, 0x06, 0x00, 0x30,
                                        0x30, 0x30, 0x30, 0x30, 0x31};

inline Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace sim::test

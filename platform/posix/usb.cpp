// USB printers through the usblp driver: /dev/usb/lp<n>, a non-blocking file descriptor, every
// wait a poll(2) with a bound. The driver hands the printer's replies back through read(2).
#include "platform/usb.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "platform/handle.h"
#include "platform/posix/poll_wait.h"
#include "platform/time.h"

namespace platform {

std::vector<std::string> usb_printer_paths() {
  std::vector<std::pair<long, std::string>> found;
  if (DIR* d = ::opendir("/dev/usb")) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name.size() < 3 || name.compare(0, 2, "lp") != 0) continue;
      char* end = nullptr;
      long n = std::strtol(name.c_str() + 2, &end, 10);
      if (*end != 0 || n < 0) continue;
      found.emplace_back(n, "/dev/usb/" + name);
    }
    ::closedir(d);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

struct UsbPrinterPort::Impl {
  UniqueFd fd;
  std::string path;
  std::atomic<int> last_error{0};
};

namespace {


// A device file without a printer behind it any more (unplugged) reports one of these.
bool is_gone(int err) { return err == ENODEV || err == EIO || err == ENXIO || err == EPIPE; }

}  // namespace

UsbPrinterPort::UsbPrinterPort() : impl_(std::make_unique<Impl>()) {}
UsbPrinterPort::~UsbPrinterPort() { close(); }

bool UsbPrinterPort::open(const std::string& path) {
  close();
  impl_->path = path;
  impl_->fd.reset(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (!impl_->fd) impl_->last_error = errno;
  return impl_->fd.valid();
}

void UsbPrinterPort::close() { impl_->fd.reset(); }
bool UsbPrinterPort::is_open() const { return impl_->fd.valid(); }
const std::string& UsbPrinterPort::path() const { return impl_->path; }
int UsbPrinterPort::last_error() const { return impl_->last_error; }

IoStatus UsbPrinterPort::write(const uint8_t* bytes, size_t n, size_t* written, int wait_ms) {
  *written = 0;
  const int fd = impl_->fd.get();
  if (fd < 0) return IoStatus::Closed;
  // The wait is for progress: it starts again whenever the device takes bytes. A device may
  // report room that a write then does not find (a pseudo-terminal standing in for one does),
  // so the bound is kept across such wake-ups too.
  Deadline still(wait_ms);
  while (*written < n) {
    ssize_t w = ::write(fd, bytes + *written, n - *written);
    if (w > 0) {
      *written += static_cast<size_t>(w);
      still = Deadline(wait_ms);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (still.expired()) return IoStatus::TimedOut;
      int ev = poll_wait(fd, POLLOUT, std::min(still.remaining_ms(), 50));
      if (ev >= 0) continue;  // an error condition shows in the next write
    }
    impl_->last_error = w == 0 ? EIO : errno;
    return is_gone(impl_->last_error) ? IoStatus::Closed : IoStatus::Failed;
  }
  return IoStatus::Ok;
}

IoStatus UsbPrinterPort::read(uint8_t* buffer, size_t n, size_t* got, int wait_ms) {
  *got = 0;
  const int fd = impl_->fd.get();
  if (fd < 0) return IoStatus::Closed;
  if (n == 0) return IoStatus::Ok;
  Deadline deadline(wait_ms);
  for (;;) {
    ssize_t r = ::read(fd, buffer, n);
    if (r > 0) {
      *got = static_cast<size_t>(r);
      return IoStatus::Ok;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      impl_->last_error = errno;
      return is_gone(errno) ? IoStatus::Closed : IoStatus::Failed;
    }
    if (deadline.expired()) return IoStatus::TimedOut;
    if (r == 0) {
      // usblp's read of a printer with nothing to say yet: ask again at the pace of a fast line.
      sleep_ms(1);
      continue;
    }
    int ev = poll_wait(fd, POLLIN, deadline.remaining_ms());
    if (ev == 0) return IoStatus::TimedOut;
    if (ev < 0) {
      impl_->last_error = errno;
      return IoStatus::Failed;
    }
    if (ev & (POLLHUP | POLLERR | POLLNVAL) && !(ev & POLLIN)) {
      impl_->last_error = ENODEV;
      return IoStatus::Closed;
    }
  }
}

void UsbPrinterPort::discard_input() {
  uint8_t buf[512];
  const int fd = impl_->fd.get();
  if (fd < 0) return;
  // Bounded, for a device that never stops talking.
  for (int i = 0; i < 64; ++i) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r <= 0) return;
  }
}

}  // namespace platform

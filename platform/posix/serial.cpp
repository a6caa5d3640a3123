// Serial port over termios: raw 8N1, non-blocking descriptor, exclusive open, termios2 for
// rates that have no Bn constant.
#include "platform/handle.h"
#include "platform/posix/poll_wait.h"
#include "platform/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "platform/registry.h"
#include "platform/time.h"

namespace platform {

namespace {


std::optional<speed_t> standard_speed(uint32_t baud) {
  switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return std::nullopt;
  }
}

// The kernel's termios2, which carries the rate as a number (BOTHER) instead of a Bn code.
// glibc does not declare it and the kernel header clashes with <termios.h>, so it is spelled
// out here for the architectures whose layout it is (the generic one: NCCS 19).
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__) || \
    defined(__riscv)
#define QORVA_HAVE_TERMIOS2 1
struct KernelTermios2 {
  tcflag_t c_iflag;
  tcflag_t c_oflag;
  tcflag_t c_cflag;
  tcflag_t c_lflag;
  cc_t c_line;
  cc_t c_cc[19];
  speed_t c_ispeed;
  speed_t c_ospeed;
};
static_assert(sizeof(KernelTermios2) == 44);
constexpr unsigned long kTcgets2 = _IOR('T', 0x2A, KernelTermios2);
constexpr unsigned long kTcsets2 = _IOW('T', 0x2B, KernelTermios2);
constexpr tcflag_t kBother = 0010000;

// Sets a rate by number; the line must already be in the wanted mode (tcsetattr first).
int set_custom_speed(int fd, uint32_t baud) {
  KernelTermios2 t{};
  if (ioctl(fd, kTcgets2, &t) != 0) return errno;
  // Input speed follows the output speed when its own field (CIBAUD) is zero.
  t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | CIBAUD);
  t.c_cflag |= kBother;
  t.c_ispeed = baud;
  t.c_ospeed = baud;
  if (ioctl(fd, kTcsets2, &t) != 0) return errno;
  return 0;
}
#else
int set_custom_speed(int, uint32_t) { return EINVAL; }
#endif

// Raw 8N1 at baud. Software flow control is off (a binary line must pass 11 and 13 through);
// hardware flow control and the modem lines stay as the port had them.
int configure(int fd, uint32_t baud) {
  // Rate 0 would mean "hang up" (drop DTR) to termios; no printer runs at it.
  if (baud == 0) return EINVAL;
  termios t{};
  if (tcgetattr(fd, &t) != 0) return errno;
  cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  // Reads are non-blocking through O_NONBLOCK; these keep a blocking reader from waiting too.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  const std::optional<speed_t> code = standard_speed(baud);
  if (code) {
    cfsetispeed(&t, *code);
    cfsetospeed(&t, *code);
  }
  if (tcsetattr(fd, TCSANOW, &t) != 0) return errno;
  if (!code) return set_custom_speed(fd, baud);
  return 0;
}

bool equals_ignoring_case(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto low = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
           return low(x) == low(y);
         });
}

}  // namespace

struct SerialPort::Impl {
  UniqueFd fd;
  std::atomic<int> last_error{0};  // set by the reading and the writing thread alike
  std::string device;
};

SerialPort::SerialPort() : impl_(std::make_unique<Impl>()) {}

SerialPort::~SerialPort() { close(); }

bool SerialPort::open(int com_number, uint32_t baud) {
  // An open port keeps its settings: a second open changes nothing.
  if (impl_->fd.valid()) return true;
  impl_->device = device_for(com_number);
  if (impl_->device.empty()) {
    impl_->last_error = ENOENT;
    return false;
  }
  // O_NONBLOCK: neither the open (no carrier) nor a read or write may block the caller.
  UniqueFd fd(::open(impl_->device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    impl_->last_error = errno;
    return false;
  }
  // One owner at a time, as Windows opens a COM port without sharing: the lock keeps out a
  // second opener of this library (root included), TIOCEXCL keeps out other programs.
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    impl_->last_error = errno == EWOULDBLOCK ? EBUSY : errno;
    return false;
  }
  if (const int err = configure(fd.get(), baud); err != 0) {
    impl_->last_error = err;
    return false;
  }
  ioctl(fd.get(), TIOCEXCL);
  impl_->fd.reset(fd.release());
  impl_->last_error = 0;
  return true;
}

void SerialPort::close() {
  if (!impl_->fd.valid()) return;
  // The exclusive mode belongs to the tty, not to this descriptor: hand the tty back open.
  ioctl(impl_->fd.get(), TIOCNXCL);
  impl_->fd.reset();
}

bool SerialPort::is_open() const { return impl_->fd.valid(); }

namespace {
constexpr int kAbortSliceMs = 50;

// EIO: the far end of the line went away (a pseudo-terminal's other side closed).
IoStatus failure(std::atomic<int>& last_error, int err) {
  last_error = err;
  return err == EIO ? IoStatus::Closed : IoStatus::Failed;
}
}  // namespace

IoStatus SerialPort::write(const uint8_t* bytes, size_t n, size_t* written, int wait_ms,
                           const std::atomic<bool>* abort) {
  *written = 0;
  if (!impl_->fd.valid()) {
    impl_->last_error = EBADF;
    return IoStatus::Closed;
  }
  const int fd = impl_->fd.get();
  Deadline end(wait_ms);
  while (*written < n) {
    const ssize_t got = ::write(fd, bytes + *written, n - *written);
    if (got > 0) {
      *written += static_cast<size_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return failure(impl_->last_error, errno);
    // The driver's queue is full or flow control holds the line: wait for room, bounded, and
    // in slices, so that an abort is seen.
    if (end.expired() || (abort && abort->load(std::memory_order_relaxed))) break;
    poll_wait(fd, POLLOUT, std::min(end.remaining_ms(), kAbortSliceMs));
  }
  if (*written == n) return IoStatus::Ok;
  impl_->last_error = EAGAIN;
  return IoStatus::TimedOut;
}

size_t SerialPort::bytes_waiting() {
  if (!impl_->fd.valid()) return 0;
  int n = 0;
  if (ioctl(impl_->fd.get(), FIONREAD, &n) != 0) {
    impl_->last_error = errno;
    return 0;
  }
  return n > 0 ? static_cast<size_t>(n) : 0;
}

IoStatus SerialPort::read(uint8_t* buffer, size_t n, size_t* got, int wait_ms) {
  *got = 0;
  if (!impl_->fd.valid()) return IoStatus::Closed;
  if (n == 0) return IoStatus::Ok;
  const int fd = impl_->fd.get();
  Deadline end(wait_ms);
  int events = 0;
  for (;;) {
    // The line is raw with VMIN and VTIME 0: a read of an empty queue returns 0 at once, and
    // otherwise delivers what has arrived, at most n.
    const ssize_t r = ::read(fd, buffer, n);
    if (r > 0) {
      *got = static_cast<size_t>(r);
      return IoStatus::Ok;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return failure(impl_->last_error, errno);
    // A line that hung up (a pseudo-terminal whose other side closed) reads empty for ever and
    // polls as readable: nothing more will come.
    if (events & POLLHUP) return failure(impl_->last_error, EIO);
    if (end.expired()) return IoStatus::TimedOut;
    events = poll_wait(fd, POLLIN, end.remaining_ms());
    if (events < 0) return failure(impl_->last_error, errno);
  }
}

void SerialPort::discard_input() {
  if (impl_->fd.valid()) tcflush(impl_->fd.get(), TCIFLUSH);
}

int SerialPort::last_error() const { return impl_->last_error; }

std::string SerialPort::device_name() const { return impl_->device; }

std::string SerialPort::device_for(int com_number) {
  if (com_number < 1) return {};
  const std::string com = "COM" + std::to_string(com_number);
  RegKey key;
  if (RegKey::open(RegRoot::LocalMachine, "HARDWARE\\DEVICEMAP\\SERIALCOMM", RegAccess::Read,
                   key) == RegStatus::Ok) {
    for (const std::string& name : key.value_names()) {
      if (name.empty()) continue;
      const std::optional<std::string> data = key.get_string(name);
      if (data && equals_ignoring_case(*data, com)) return name;
    }
  }
  return "/dev/ttyS" + std::to_string(com_number - 1);
}

}  // namespace platform

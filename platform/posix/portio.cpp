// Port I/O through the port device (/dev/port, root only): the byte at file offset N is I/O
// port N.
#include "platform/portio.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

namespace platform {

struct SystemPortIo::Impl {
  std::string source;
  std::once_flag once;
  int fd = -1;

  int device() {
    std::call_once(once, [this] { fd = ::open(source.c_str(), O_RDWR | O_CLOEXEC); });
    return fd;
  }
};

SystemPortIo::SystemPortIo(std::string source) : impl_(std::make_unique<Impl>()) {
  impl_->source = std::move(source);
}

SystemPortIo::~SystemPortIo() {
  if (impl_->fd >= 0) ::close(impl_->fd);
}

uint8_t SystemPortIo::in(uint16_t port) {
  const int fd = impl_->device();
  uint8_t b = 0;
  // Without the device the bus floats: all ones.
  if (fd < 0 || ::pread(fd, &b, 1, port) != 1) return 0xFF;
  return b;
}

void SystemPortIo::out(uint16_t port, uint8_t value) {
  const int fd = impl_->device();
  if (fd >= 0) (void)!::pwrite(fd, &value, 1, port);
}

bool SystemPortIo::available() { return impl_->device() >= 0; }

SystemPortIo& system_port_io() {
  // Never destroyed: a library unloading at process exit must not free another library from
  // its own termination, and a late user at exit still finds the backend.
  static SystemPortIo* io = new SystemPortIo("/dev/port");
  return *io;
}

}  // namespace platform

// The one place that chooses the port I/O backend: an installed one (a test, the simulated
// printer's register model) or the system's.
#include "platform/portio.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<PortIo*> installed{nullptr};
}  // namespace

PortIo& port_io() {
  PortIo* p = installed.load(std::memory_order_acquire);
  return p ? *p : system_port_io();
}

void set_port_io(PortIo* backend) { installed.store(backend, std::memory_order_release); }

bool system_port_io_available() { return system_port_io().available(); }

}  // namespace platform

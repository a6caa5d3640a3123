// Byte access to the 16-bit I/O port space, for the parallel port registers.
// Windows: the port I/O library "inpout32.dll", loaded on first use, ordinals 1 (read) and
// 2 (write), __stdcall; a machine without it has no port access and the calls do nothing (a read
// gives 0xFF, the value of a floating bus). Linux: /dev/port (root).
// The backend in use is chosen in one place: a test or a simulated printer installs its own.
#pragma once

#include <cstdint>

namespace platform {

class PortIo {
 public:
  virtual ~PortIo() = default;
  virtual uint8_t in(uint16_t port) = 0;
  virtual void out(uint16_t port, uint8_t value) = 0;
};

// The backend in use: the one installed by set_port_io(), else the system's.
PortIo& port_io();
// Installs a backend (null puts the system's back). Not thread-safe against users of port_io():
// install before the first use.
void set_port_io(PortIo* backend);
// True when the system backend can reach the ports (library loaded / /dev/port opened).
bool system_port_io_available();

}  // namespace platform

// Byte access to the 16-bit I/O port space, for the parallel port registers.
// Windows: the port I/O library "inpout32.dll", loaded on first use, ordinals 1 (read) and
// 2 (write), __stdcall; a machine without it has no port access and the calls do nothing (a read
// gives 0xFF, the value of a floating bus). Linux: /dev/port (root).
// The backend in use is chosen in one place: a test or a simulated printer installs its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class PortIo {
 public:
  virtual ~PortIo() = default;
  virtual uint8_t in(uint16_t port) = 0;
  virtual void out(uint16_t port, uint8_t value) = 0;
};

// The system's backend on a given source: the port I/O library's file name or path on Windows
// ("inpout32.dll"), the port device's path elsewhere ("/dev/port"). The source is loaded or
// opened on first use; when it cannot be, a read gives 0xFF and a write does nothing.
// Safe to use from several threads.
class SystemPortIo : public PortIo {
 public:
  explicit SystemPortIo(std::string source);
  ~SystemPortIo() override;
  SystemPortIo(const SystemPortIo&) = delete;
  SystemPortIo& operator=(const SystemPortIo&) = delete;

  uint8_t in(uint16_t port) override;
  void out(uint16_t port, uint8_t value) override;
  // Loads or opens the source if not yet tried; true when it reaches the ports.
  bool available();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The process-wide system backend on the platform's own source.
SystemPortIo& system_port_io();

// The backend in use: the one installed by set_port_io(), else the system's.
PortIo& port_io();
// Installs a backend (null puts the system's back). Not thread-safe against users of port_io():
// install before the first use.
void set_port_io(PortIo* backend);
// True when the system backend can reach the ports (library loaded / /dev/port opened).
bool system_port_io_available();

}  // namespace platform

// Port I/O through the port I/O library, loaded on first use and called by ordinal only
// (1: read a port, 2: write one), so that the service object loads and runs without it.
#include "platform/portio.h"

#include <windows.h>

#include <mutex>

#include "platform/module.h"

namespace platform {

namespace {
using Inp32Fn = short(__stdcall*)(short port);
using Out32Fn = void(__stdcall*)(short port, short data);
}  // namespace

struct SystemPortIo::Impl {
  std::string source;
  std::once_flag once;
  Module library;
  Inp32Fn inp = nullptr;
  Out32Fn outp = nullptr;

  bool load() {
    std::call_once(once, [this] {
      library = Module::load(source);
      if (!library.is_loaded()) return;
      auto r = reinterpret_cast<Inp32Fn>(library.symbol(1));
      auto w = reinterpret_cast<Out32Fn>(library.symbol(2));
      // Half a library is no library: both operations or neither.
      if (r && w) {
        inp = r;
        outp = w;
      }
    });
    return inp != nullptr;
  }
};

SystemPortIo::SystemPortIo(std::string source) : impl_(std::make_unique<Impl>()) {
  impl_->source = std::move(source);
}

SystemPortIo::~SystemPortIo() = default;

uint8_t SystemPortIo::in(uint16_t port) {
  // Without the library the bus floats: all ones. The byte is in the low 8 bits.
  if (!impl_->load()) return 0xFF;
  return static_cast<uint8_t>(impl_->inp(static_cast<short>(port)) & 0xFF);
}

void SystemPortIo::out(uint16_t port, uint8_t value) {
  if (impl_->load()) impl_->outp(static_cast<short>(port), static_cast<short>(value));
}

bool SystemPortIo::available() { return impl_->load(); }

SystemPortIo& system_port_io() {
  // Never destroyed: a library unloading at process exit must not free another library from
  // its own termination, and a late user at exit still finds the backend.
  static SystemPortIo* io = new SystemPortIo("inpout32.dll");
  return *io;
}

}  // namespace platform

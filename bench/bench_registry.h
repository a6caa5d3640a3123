// The benchmarks' registry: a file of their own in a fresh folder below /tmp, named in
// QORVA_REGISTRY before the first object opens, holding the POS printer device entries they use.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>

#include "platform/registry.h"

namespace bench {

struct DeviceEntry {
  const char* name;
  const char* port;
};

// Once a process: the registry file, and an entry (the port at 115200 baud) for each device.
inline void prepare_registry(std::initializer_list<DeviceEntry> devices) {
  static bool done = false;
  if (done) return;
  done = true;
  char dir[] = "/tmp/qorva-bench-XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  setenv("QORVA_REGISTRY", (std::string(dir) + "/registry.reg").c_str(), 1);
  for (const DeviceEntry& d : devices) {
    platform::RegKey key;
    platform::RegKey::create(platform::RegRoot::LocalMachine,
                             std::string("SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\") + d.name, key);
    key.set_string("Port", d.port);
    key.set_string("BaudRate", "115200");
  }
}

}  // namespace bench

// The device entry the programs' tests run against: RX10 on COM4 at 19200 baud, served by
// this service object, written to the registry the process uses now (QORVA_REGISTRY).
#pragma once

#include "platform/registry.h"

inline bool write_rx10_entry() {
  platform::RegKey key;
  return platform::RegKey::create(platform::RegRoot::LocalMachine,
                                  "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\RX10", key) ==
             platform::RegStatus::Ok &&
         key.set_string("", "QORVAPTR.POSPrinterSO.1") == platform::RegStatus::Ok &&
         key.set_string("Port", "COM4") == platform::RegStatus::Ok &&
         key.set_string("BaudRate", "19200") == platform::RegStatus::Ok;
}

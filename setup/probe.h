// The setup tool's probe: asks the printer on a port for its identification, so that an
// installer can check the cable before writing the entry. It goes through the service object's
// own link for the port (make_printer_link), built from the device entry the object would read,
// so that the probe and the claim reach a printer in the same way.
#pragma once

#include <string>

#include "so/registry/device_registry.h"

namespace regsmith {

enum class ProbeResult {
  Answered,    // the family's identification came back
  OtherReply,  // something else came back
  NoReply,     // nothing came back in time
  NoPort,      // the port could not be opened
};

struct Probe {
  ProbeResult result = ProbeResult::NoReply;
  std::string reply_hex;  // what came back, as hexadecimal byte values ("5F 45 ...")
  int system_error = 0;   // NoPort: the system's code
};

// How long the probe waits for the seven reply bytes after the request.
inline constexpr int kProbeReplyWaitMs = 2000;

// Opens the link the entry names (a COM port at its baud rate, a USB printer's device file, a
// network printer's raw port within the link's connection bound), sends the identification
// request through the link's Exchange and tells what came back. The link is let go before it
// returns.
Probe probe_printer(const device_registry::PrinterEntry& entry);

}  // namespace regsmith

// The setup tool's probe: asks the printer on a COM port, a USB printer or a network printer
// for its identification, so that an installer can check the cable before writing the entry.
#pragma once

#include <cstdint>
#include <string>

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

// Opens COM<com_number> at the baud rate, sends the identification request and reads the
// reply.
Probe probe_printer(int com_number, uint32_t baud);
// The same over a network printer's raw port (NoPort: no connection within the link's bound)
// and over a USB printer's device file.
Probe probe_network_printer(const std::string& host, uint16_t port);
Probe probe_usb_printer(const std::string& device_path);

}  // namespace regsmith

// The identification probe over the platform serial port.
#include "setup/probe.h"

#include <algorithm>
#include <cstdio>

#include "platform/serial.h"
#include "platform/time.h"

namespace regsmith {

namespace {

// The printer command set's identification request (GS I B: the maker's identification) and
// the reply a printer of this family gives: an underscore, the maker's name, a zero byte.
constexpr uint8_t kIdentifyRequest[] = {0x1D, 0x49, 0x42};
constexpr uint8_t kIdentityReply[] = {0x5F, 0x45, 0x50, 0x53, 0x4F, 0x4E, 0x00};
constexpr int kByteWriteWaitMs = 1000;

std::string hex(const uint8_t* bytes, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", bytes[i]);
    s += b;
  }
  return s;
}

}  // namespace

Probe probe_printer(int com_number, uint32_t baud) {
  Probe probe;
  platform::SerialPort port;
  if (!port.open(com_number, baud)) {
    probe.result = ProbeResult::NoPort;
    probe.system_error = port.last_error();
    return probe;
  }
  port.discard_input();  // a stale byte must not be read as the reply
  for (uint8_t b : kIdentifyRequest) {
    if (port.write_byte(b, kByteWriteWaitMs) != platform::SerialWrite::Done) {
      probe.result = ProbeResult::NoReply;
      return probe;
    }
  }
  uint8_t reply[sizeof kIdentityReply] = {};
  size_t got = 0;
  const platform::Deadline deadline(kProbeReplyWaitMs);
  while (got < sizeof reply && !deadline.expired()) {
    const size_t n = port.read(reply + got, sizeof reply - got);
    got += n;
    if (n == 0) platform::sleep_ms(10);
  }
  probe.reply_hex = hex(reply, got);
  if (got == 0) probe.result = ProbeResult::NoReply;
  else if (got == sizeof reply && std::equal(reply, reply + got, kIdentityReply))
    probe.result = ProbeResult::Answered;
  else
    probe.result = ProbeResult::OtherReply;
  return probe;
}

}  // namespace regsmith

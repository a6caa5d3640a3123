// The identification probe over the platform serial port.
#include "setup/probe.h"

#include <algorithm>
#include <cstdio>

#include "platform/net.h"
#include "platform/serial.h"
#include "platform/usb.h"
#include "platform/time.h"

namespace regsmith {

namespace {

// The printer command set's identification request (GS I B: the maker's identification) and
// the reply a printer of this family gives: an underscore, the maker's name, a zero byte.
constexpr uint8_t kIdentifyRequest[] = {0x1D, 0x49, 0x42};
constexpr uint8_t kIdentityReply[] = {0x5F, 0x45, 0x50, 0x53, 0x4F, 0x4E, 0x00};
constexpr int kByteWriteWaitMs = 1000;
// A network printer that has not answered a connection in three seconds is not there (the
// service object's own bound).
constexpr int kConnectBoundMs = 3000;

std::string hex(const uint8_t* bytes, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", bytes[i]);
    s += b;
  }
  return s;
}

// The outcome of the got bytes received for the request.
void classify(const uint8_t* reply, size_t got, Probe* probe) {
  probe->reply_hex = hex(reply, got);
  if (got == 0) probe->result = ProbeResult::NoReply;
  else if (got == sizeof kIdentityReply && std::equal(reply, reply + got, kIdentityReply))
    probe->result = ProbeResult::Answered;
  else
    probe->result = ProbeResult::OtherReply;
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
    size_t written = 0;
    if (port.write(&b, 1, &written, kByteWriteWaitMs) != platform::IoStatus::Ok) {
      probe.result = ProbeResult::NoReply;
      return probe;
    }
  }
  uint8_t reply[sizeof kIdentityReply] = {};
  size_t got = 0;
  const platform::Deadline deadline(kProbeReplyWaitMs);
  while (got < sizeof reply && !deadline.expired()) {
    size_t n = 0;
    port.read(reply + got, sizeof reply - got, &n);
    got += n;
    if (n == 0) platform::sleep_ms(10);
  }
  classify(reply, got, &probe);
  return probe;
}

// The identification exchange over a stream link: the request, then the reply read within the
// probe's bound, and what it says.
template <class Send, class Receive>
void identify(Send send, Receive receive, Probe* probe) {
  size_t sent = 0;
  if (send(&sent) != platform::IoStatus::Ok) return;
  uint8_t reply[sizeof kIdentityReply] = {};
  size_t got = 0;
  const platform::Deadline deadline(kProbeReplyWaitMs);
  while (got < sizeof reply) {
    size_t n = 0;
    if (receive(reply + got, sizeof reply - got, &n, deadline.remaining_ms()) != platform::IoStatus::Ok) break;
    got += n;
  }
  classify(reply, got, probe);
}

Probe probe_network_printer(const std::string& host, uint16_t port) {
  Probe probe;
  platform::TcpConnection conn;
  if (!conn.connect(host, port, kConnectBoundMs)) {
    probe.result = ProbeResult::NoPort;
    probe.system_error = conn.last_error();
    return probe;
  }
  identify(
      [&](size_t* sent) { return conn.send(kIdentifyRequest, sizeof kIdentifyRequest, sent, kByteWriteWaitMs); },
      [&](uint8_t* at, size_t room, size_t* n, int wait_ms) { return conn.receive(at, room, n, wait_ms); },
      &probe);
  return probe;
}

Probe probe_usb_printer(const std::string& device_path) {
  Probe probe;
  platform::UsbPrinterPort port;
  if (!port.open(device_path)) {
    probe.result = ProbeResult::NoPort;
    probe.system_error = port.last_error();
    return probe;
  }
  port.discard_input();
  identify(
      [&](size_t* sent) { return port.write(kIdentifyRequest, sizeof kIdentifyRequest, sent, kByteWriteWaitMs); },
      [&](uint8_t* at, size_t room, size_t* n, int wait_ms) { return port.read(at, room, n, wait_ms); },
      &probe);
  return probe;
}

}  // namespace regsmith

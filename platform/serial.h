// A serial (COM) port, raw 8 data bits, no parity, one stop bit.
// Windows: CreateFileA("\\.\COMn") in overlapped mode, a read and a write request each with its
// own manual-reset event, time-outs so that a read returns at once with what is buffered.
// Linux: termios in raw mode (termios2 for rates without a Bn constant); COMn is the device that
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM maps to "COMn" (value name = device path,
// data = "COMn"), else /dev/ttyS(n-1).
//
// The same shape as the other byte streams (platform/net.h, platform/usb.h): transfers bounded
// by a wait, their outcome an IoStatus and the count that moved.
//
// One thread may write while another reads; each direction is used by one thread at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/io_status.h"

namespace platform {

class SerialPort {
 public:
  SerialPort();
  ~SerialPort();  // closes
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens COM<number> at <baud>, 8N1, other line settings as the port had them; driver queues
  // of 10000 bytes each way where the system has them; the driver's own write time-out 5000 ms.
  // False when the port is missing, in use (opened without sharing) or refuses the settings;
  // last_error() then holds the system's code. On a port already open: true, and nothing
  // changes (the old rate stays). Linux: rate 0 is refused (termios would hang the line up);
  // a rate without a Bn constant goes through termios2, and a driver that refuses it fails the
  // open. Software flow control is off; hardware flow control stays as the port had it.
  bool open(int com_number, uint32_t baud);
  void close();
  bool is_open() const;

  // Writes n bytes as one request, waiting at most wait_ms for the driver to take them all.
  // *written receives how many it took, always the first ones, in order. Ok when all n went;
  // TimedOut when the driver took no more within the wait (the rest was not sent and never
  // will be: nothing of the request is left pending); Closed when the port is not open or the
  // far end went away; Failed when the system refused the request (last_error() says why).
  // When *abort becomes true during the wait, the request ends as if its time had run out
  // (within some 50 ms).
  IoStatus write(const uint8_t* bytes, size_t n, size_t* written, int wait_ms,
                 const std::atomic<bool>* abort = nullptr);
  // Delivers up to n bytes of what has arrived, waiting at most wait_ms for a first byte
  // (0: not at all). *got is the count actually delivered. Ok with *got > 0; TimedOut with
  // *got 0 when nothing came; Closed when the port is not open or the far end went away;
  // Failed when the system refused the read.
  IoStatus read(uint8_t* buffer, size_t n, size_t* got, int wait_ms = 0);
  // Bytes in the receive queue now (this also clears a line error state on Windows).
  size_t bytes_waiting();
  // Drops whatever waits in the receive queue.
  void discard_input();

  int last_error() const;
  // The device the port maps to (Linux: path; Windows: \\.\COMn), for messages.
  std::string device_name() const;

  // Linux: the device path for COM<number> by the SERIALCOMM mapping rule. Windows: \\.\COMn.
  static std::string device_for(int com_number);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform

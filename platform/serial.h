// A serial (COM) port, raw 8 data bits, no parity, one stop bit.
// Windows: CreateFileA("\\.\COMn") in overlapped mode, a read and a write request each with its
// own manual-reset event, time-outs so that a read returns at once with what is buffered.
// Linux: termios in raw mode (termios2 for rates without a Bn constant); COMn is the device that
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM maps to "COMn" (value name = device path,
// data = "COMn"), else /dev/ttyS(n-1).
//
// One thread may write while another reads; each direction is used by one thread at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

enum class SerialWrite {
  Done,      // the byte went to the driver
  TimedOut,  // not taken within the wait; the request was cancelled and its end collected
  Failed,    // the port refused it (closed, far end gone)
};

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

  // Writes one byte, waiting at most wait_ms for the driver to take it. A byte reported
  // TimedOut was not sent and never will be; nothing of the request is left pending.
  SerialWrite write_byte(uint8_t b, int wait_ms);
  // Writes n bytes as one request, waiting at most wait_ms for the driver to take them all.
  // *written receives how many it took, always the first ones, in order: n when Done; fewer
  // when TimedOut (the rest was not sent and never will be: nothing of the request is left
  // pending) or Failed. When *abort becomes true during the wait, the request ends as if its
  // time had run out (within some 50 ms).
  SerialWrite write(const uint8_t* bytes, size_t n, int wait_ms, size_t* written,
                    const std::atomic<bool>* abort = nullptr);
  // Bytes in the receive queue now (this also clears a line error state on Windows).
  size_t bytes_waiting();
  // Reads up to n bytes of what has arrived, without waiting; returns the count actually
  // delivered (0 when nothing waits or the port is closed).
  size_t read(void* buf, size_t n);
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

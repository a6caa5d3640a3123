// NullLink: the link of a device entry that names no port the object can drive (a "Port" that
// is neither a COM port nor one of the other kinds), and of an object before OpenService. There
// is no printer behind it: what it is sent goes nowhere, as it would to a printer that is not
// connected, and nothing answers. It holds no port, so opening, closing and reopening succeed
// and it never reads as open. It answers every call as a serial link that has no port to open
// does, so an entry without a port behaves as it always has.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/serial.h"
#include "so/link/printer_link.h"

class NullLink : public PrinterLink {
 public:
  // The entry's baud rate, if it gives one: the line speed the link reports (ByteTimeUs).
  explicit NullLink(int32_t baud = 0) : baud_(baud) {}

  bool OpenLink() override { return true; }
  bool Close() override { return true; }
  bool Reopen() override { return true; }
  bool IsOpen() const override { return false; }
  // A lock like every link's, so that whoever writes a whole job or request still holds the
  // line for it.
  WriterGuard WriterLock() override { return std::unique_lock(write_mutex_); }
  WriterGuard WriterLockWithin(int bound_ms) override { return lock_within(write_mutex_, bound_ms); }
  // A job is not written (false unless it is empty), but no byte of it is owed either: counted
  // and gathered writes report every byte taken, so the worker never holds output for a retry.
  bool WriteJob(const uint8_t*, size_t n, const std::atomic<bool>* = nullptr) override { return n == 0; }
  size_t WriteCounted(const uint8_t*, size_t n, const std::atomic<bool>* = nullptr) override { return n; }
  size_t WriteGather(const Piece* pieces, size_t count, const std::atomic<bool>*, const TakenFn& taken,
                     Delivery = Delivery::Confirmed) override {
    size_t total = 0;
    for (size_t i = 0; i < count; ++i) total += pieces[i].size;
    if (total > 0 && taken) taken(total);
    return total;
  }
  // Nothing answers: no reply, and QueryStatus no status.
  std::vector<uint8_t> Exchange(const uint8_t*, size_t, size_t, int) override { return {}; }
  bool CarriesRawStatus() const override { return true; }
  void DiscardInput() override {}
  size_t ReadReply(uint8_t*, size_t, int) override { return 0; }
  // What a serial link with no port reports: no device, and the system's text for no error.
  std::string LastErrorText() const override {
    return platform::SerialPort::device_for(0) + ": " + platform::system_error_text(0).value_or("error 0");
  }
  // Ten bit times (8N1) at the entry's speed, 0 without one.
  int64_t ByteTimeUs() const override { return baud_ > 0 ? 10 * 1000000LL / baud_ : 0; }

 private:
  const int32_t baud_;
  WriterMutex write_mutex_;
};

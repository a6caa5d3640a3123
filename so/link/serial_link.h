// SerialLink: the service object's COM port link. One byte per write request with a bounded
// wait; reads deliver what has arrived. Writers are serialised: a direct write (the health
// check) waits until the job being written is done (see WriterLock).
//
// Independent instances may exist side by side (the service object's own link and the health
// check dialog's); each owns its port.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

#include "platform/serial.h"
#include "so/link/printer_link.h"

class SerialLink : public PrinterLink {
 public:
  // How long one byte's write may wait for the driver before it is given up. A byte still
  // pending then is cancelled and its end collected before the next byte is written.
  static constexpr int kByteWriteWaitMs = 1000;

  // The settings OpenLink() and Reopen() open the port with: COM com_number at baud. A link
  // made without them (com_number 0) opens only through Open().
  SerialLink() = default;
  SerialLink(int com_number, int32_t baud) : com_number_(com_number), baud_(baud) {}

  // True when open, also when it already was (the port keeps its old settings then).
  bool Open(int com_number, int32_t baud);
  // Always true; a no-op when not open. Waits for a byte being written or read to finish.
  bool Close() override;
  bool IsOpen() const override;
  // Writes each byte as its own request; returns n, or 0 when the link is not open.
  // Stops early (returning the count written) when the port fails or when *abort becomes true
  // between two bytes. A byte the driver did not take within kByteWriteWaitMs counts as
  // written (the line is held back by flow control; the job goes on with the next byte).
  size_t Write(const uint8_t* bytes, size_t n, const std::atomic<bool>* abort = nullptr);
  // False only when the port refused the byte (closed, far end gone).
  bool WriteByte(uint8_t b);
  // Delivers up to n bytes of what has arrived, without waiting; 0 when nothing waits or the
  // link is not open. Returns the number of bytes actually read.
  size_t Read(uint8_t* buffer, size_t n);
  // Waits up to timeout_ms for a first byte, then reads like Read. 0 at once when not open.
  size_t ReadWait(uint8_t* buffer, size_t n, int timeout_ms);
  // Bytes in the receive queue now; 0 when not open.
  size_t Waiting();
  // Drops stale bytes waiting in the receive queue, before a request whose reply is read.
  void DiscardInput() override;

  // ---- PrinterLink ------------------------------------------------------------------------
  // Opens COM com_number at the link's speed. A link whose device entry names no COM port
  // (com_number 0) has nothing to open: true, and it stays closed, so that what it is sent
  // reaches no printer and nothing answers.
  bool OpenLink() override;
  bool Reopen() override { return OpenLink(); }
  // Held by whoever writes a whole job or request, so that writers never interleave.
  std::unique_lock<std::recursive_mutex> WriterLock() override { return std::unique_lock(write_mutex_); }
  bool WriteJob(const uint8_t* bytes, size_t n, const std::atomic<bool>* abort = nullptr) override {
    return Write(bytes, n, abort) == n;
  }
  std::vector<uint8_t> Exchange(const uint8_t* request, size_t n, size_t reply_cap, int bound_ms) override;
  std::optional<uint8_t> QueryStatus(int bound_ms) override;
  bool CarriesRawStatus() const override { return true; }
  size_t ReadReply(uint8_t* buffer, size_t n, int bound_ms) override { return ReadWait(buffer, n, bound_ms); }
  // Ten bit times (8N1) at the configured speed.
  int64_t ByteTimeUs() const override { return baud_ > 0 ? 10 * 1000000LL / baud_ : 0; }

 private:
  const int com_number_ = 0;
  const int32_t baud_ = 0;
  platform::SerialPort port_;
  std::atomic<bool> open_flag_{false};
  std::recursive_mutex write_mutex_;
  std::mutex read_mutex_;  // one reader at a time (the port allows one per direction)
  // Open and Close hold it exclusively; each byte written or read holds it shared, so the
  // port never closes under a transfer.
  mutable std::shared_mutex state_mutex_;
};

// SerialLink: the service object's COM port link. A job goes out in requests of up to a few
// kilobytes, each with a wait bounded by its time on the line; reads deliver what has arrived. Writers are serialised: a direct write (the health
// check) waits until the job being written is done (see WriterLock).
//
// Independent instances may exist side by side (the service object's own link and the health
// check dialog's); each owns its port.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "platform/serial.h"
#include "so/link/printer_link.h"

class SerialLink : public PrinterLink {
 public:
  // A write request waits for the driver for the line's time of everything ahead of it and of
  // its own bytes (the backlog below), plus this margin for the scheduler. A request that moved
  // nothing by then is given up: the printer has stopped taking bytes (flow control held,
  // stalled). One that moved some bytes is followed by the next: the printer is taking them.
  static constexpr int kWriteMarginMs = 1000;
  // The whole wait of a request of n bytes at the configured speed, with the backlog now.
  int request_wait_ms(size_t n) const;
  // A request carries at most this much of the line's time, and at least kMinRequestBytes and
  // at most kMaxRequestBytes: one request for a batch of receipts, and an abort is seen within
  // a request's wait.
  static constexpr int kRequestLineMs = 1000;
  static constexpr size_t kMinRequestBytes = 64;
  static constexpr size_t kMaxRequestBytes = 64 * 1024;
  // After an exchange whose reply came short (the printer answered late or not at all), the
  // next exchange first reads the late bytes (see OwedReply) and then the line until it has
  // been quiet for kQuietMs, for at most kLateReplyDrainMs, so that neither the late answer
  // nor a longer one is taken for the next one.
  static constexpr int kQuietMs = 200;
  static constexpr int kLateReplyDrainMs = 1000;

  // The settings OpenLink() and Reopen() open the port with: COM com_number at baud. A link
  // made without them (com_number 0) opens only through Open().
  SerialLink() = default;
  SerialLink(int com_number, int32_t baud) : com_number_(com_number), baud_(baud) {}

  // True when open, also when it already was (the port keeps its old settings then).
  bool Open(int com_number, int32_t baud);
  // Always true; a no-op when not open. Waits for a byte being written or read to finish.
  bool Close() override;
  bool IsOpen() const override;
  // Writes the bytes in requests of request_bytes(); returns n, or 0 when the link is not open.
  // Stops early, returning the count the printer has taken (the first bytes, in order), when
  // the port fails, when a request is not taken within its bound (the printer stalled) or when
  // *abort becomes true between two requests.
  size_t Write(const uint8_t* bytes, size_t n, const std::atomic<bool>* abort = nullptr);
  // The bytes of one write request at the configured speed.
  size_t request_bytes() const;
  // False only when the port refused the byte (closed, far end gone).
  bool WriteByte(uint8_t b);
  // Delivers up to n bytes of what has arrived, without waiting; 0 when nothing waits or the
  // link is not open. Returns the number of bytes actually read.
  size_t Read(uint8_t* buffer, size_t n);
  // Waits up to timeout_ms for a first byte, then reads like Read. 0 at once when not open.
  size_t ReadWait(uint8_t* buffer, size_t n, int timeout_ms);
  // Bytes in the receive queue now; 0 when not open.
  size_t Waiting();
  // Drops stale bytes waiting in the receive queue, before a request whose reply is read; after
  // a reply that came short, reads until the line is quiet first (kQuietMs, bounded).
  void DiscardInput() override;

  // ---- PrinterLink ------------------------------------------------------------------------
  // Opens COM com_number at the link's speed. A link whose device entry names no COM port
  // (com_number 0) has nothing to open: true, and it stays closed, so that what it is sent
  // reaches no printer and nothing answers.
  bool OpenLink() override;
  bool Reopen() override { return OpenLink(); }
  // The device the port maps to and the system's error text.
  std::string LastErrorText() const override;
  // Held by whoever writes a whole job or request, so that writers never interleave.
  WriterGuard WriterLock() override { return std::unique_lock(write_mutex_); }
  WriterGuard WriterLockWithin(int bound_ms) override {
    return lock_within(write_mutex_, bound_ms);
  }
  // The pieces gathered into requests of request_bytes() (a piece that fills requests of its
  // own goes from where it is).
  size_t WriteGather(const Piece* pieces, size_t count, const std::atomic<bool>* abort,
                     const TakenFn& taken, Delivery delivery = Delivery::Confirmed) override;
  bool WriteJob(const uint8_t* bytes, size_t n, const std::atomic<bool>* abort = nullptr) override {
    return Write(bytes, n, abort) == n;
  }
  // A link that was never opened (no port named, not claimed) has no printer behind it: what
  // it is sent goes nowhere, as it would to a printer that is not connected, and is not an
  // output error. A port that was open and fails is one.
  size_t WriteCounted(const uint8_t* bytes, size_t n, const std::atomic<bool>* abort = nullptr) override {
    if (!IsOpen()) return n;
    return Write(bytes, n, abort);
  }
  std::vector<uint8_t> Exchange(const uint8_t* request, size_t n, size_t reply_cap, int bound_ms) override;
  bool CarriesRawStatus() const override { return true; }
  size_t ReadReply(uint8_t* buffer, size_t n, int bound_ms) override;
  // Ten bit times (8N1) at the configured speed.
  int64_t ByteTimeUs() const override { return baud_ > 0 ? 10 * 1000000LL / baud_ : 0; }

 private:
  const int com_number_ = 0;
  const int32_t baud_ = 0;
  platform::SerialPort port_;
  std::atomic<bool> open_flag_{false};
  // The line's backlog: bytes the driver took that the line has not carried yet at its speed,
  // as of backlog_at_ (under write_mutex_). The system does not tell it on every port (a
  // pseudo-terminal holds some 20 KB and reports none), and a printer taking bytes at the
  // line's speed must never be given up on while the bytes ahead of a request are still going.
  size_t write_requests(const uint8_t* bytes, size_t n, const std::atomic<bool>* abort, const TakenFn& taken);
  double backlog_bytes() const;
  void add_backlog(size_t n);
  mutable double backlog_ = 0;
  mutable std::chrono::steady_clock::time_point backlog_at_{};
  std::vector<uint8_t> stage_;  // WriteGather's requests, under write_mutex_
  WriterMutex write_mutex_;
  OwedReply owed_;  // under write_mutex_: what the printer still owes of earlier replies
  std::mutex read_mutex_;  // one reader at a time (the port allows one per direction)
  // Open and Close hold it exclusively; each byte written or read holds it shared, so the
  // port never closes under a transfer.
  mutable std::shared_mutex state_mutex_;
};

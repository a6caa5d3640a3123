// SerialLink: the service object's COM port link, for a device entry that names a COM port. A
// job goes out in requests of up to a few kilobytes, each with a wait bounded by its time on
// the line; reads deliver what has arrived. Writers are serialised: a direct write (the health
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

  // The port OpenLink() and Reopen() open: COM com_number at baud.
  SerialLink(int com_number, int32_t baud) : com_number_(com_number), baud_(baud) {}

  // Writes the bytes in requests of request_bytes(); returns n, or 0 when the link is not open.
  // Stops early, returning the count the printer has taken (the first bytes, in order), when
  // the port fails, when a request is not taken within its bound (the printer stalled) or when
  // *abort becomes true between two requests. A request waits no longer than max_wait_ms when
  // that is given (a caller's exchange, bounded as a whole).
  size_t Write(const uint8_t* bytes, size_t n, const std::atomic<bool>* abort = nullptr, int max_wait_ms = -1);
  // The bytes of one write request at the configured speed.
  size_t request_bytes() const;
  // Delivers up to n bytes of what has arrived, without waiting; 0 when nothing waits or the
  // link is not open. Returns the number of bytes actually read.
  size_t Read(uint8_t* buffer, size_t n);
  // Bytes in the receive queue now, left where they are (what the next Read may deliver); 0
  // when not open.
  size_t Waiting();
  // Drops stale bytes waiting in the receive queue, before a request whose reply is read; after
  // a reply that came short, reads until the line is quiet first (kQuietMs, bounded).
  void DiscardInput() override;

  // ---- PrinterLink ------------------------------------------------------------------------
  // Opens COM com_number at the link's speed; true when open, also when it already was (the
  // port keeps its old settings then).
  bool OpenLink() override;
  // Always true; a no-op when not open. Waits for a request being written or a read to end
  // (a read waiting for a reply ends within its bound).
  bool Close() override;
  bool IsOpen() const override;
  bool Reopen() override { return OpenLink(); }
  // The device the port maps to and the system's error text.
  std::string LastErrorText() const override;
  int LastErrorCode() const override;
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
  // A link that is not open (not claimed) has no printer behind it: what it is sent goes
  // nowhere, as it would to a printer that is not connected, and is not an output error. A
  // port that was open and fails is one.
  size_t WriteCounted(const uint8_t* bytes, size_t n, const std::atomic<bool>* abort = nullptr) override {
    if (!IsOpen()) return n;
    return Write(bytes, n, abort);
  }
  // Bounded as a whole: the wait for the lock, the drain of a late reply, the request's write
  // and the reply's wait together end within kWholeBoundMs + bound_ms, whatever the line's
  // backlog. An exchange that cannot drain what an earlier request may still bring within that
  // bound sends nothing and returns no reply (the owed bytes stay owed for the next one).
  static constexpr int kWholeBoundMs = kCallerLockWaitMs + OwedReply::kLateReplyMaxMs;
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
  size_t write_requests(const uint8_t* bytes, size_t n, const std::atomic<bool>* abort, const TakenFn& taken,
                        int max_wait_ms = -1);
  // Waits up to wait_ms for a first byte, then delivers up to n of what has arrived; Ok with
  // *got > 0, TimedOut when nothing came, Closed when the link is not open or the line is gone.
  platform::IoStatus read_within(uint8_t* buffer, size_t n, size_t* got, int wait_ms);
  // DiscardInput, the wait for owed bytes and the quiet line bounded by drain_ms as well (-1:
  // no bound of its own). False when owed bytes may still come after that bound: they stay owed.
  bool discard_within(int drain_ms);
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

// StreamLink: what a USB printer and a network printer have in common as links. Both carry
// the printer command set as a byte stream in both directions, take a job in a few large
// requests, and can be lost while the service object holds them (a cable pulled, a printer
// switched off, a connection reset). The derived class opens, closes and moves bytes; this
// class keeps the state, the locks, the bounds and the reporting.
//
// States: closed (never opened, or let go by Close()), open, lost. A lost line is reported
// where it is found (the job or exchange that found it fails, with a trace line) and taken
// back by the next claim (OpenLink) or the next job or request; a closed one only by
// OpenLink() or Reopen(), so that nothing reopens a line that CloseService let go.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/io_status.h"
#include "so/link/printer_link.h"

class StreamLink : public PrinterLink {
 public:
  // Largest piece of a job handed to the system at once; an abort is seen between pieces.
  static constexpr size_t kWriteChunk = 1024 * 1024;
  // How long the printer may take no byte at all before the job is given up: the serial
  // driver's own write time-out. A printer out of paper or offline holds its input this long.
  static constexpr int kWriteWaitMs = 5000;

  bool OpenLink() override;
  bool Close() override;
  bool Reopen() override;
  bool IsOpen() const override;
  WriterGuard WriterLock() override { return std::unique_lock(write_mutex_); }
  WriterGuard WriterLockWithin(int bound_ms) override { return lock_within(write_mutex_, bound_ms); }
  bool WriteJob(const uint8_t* bytes, size_t n, const std::atomic<bool>* abort = nullptr) override;
  size_t WriteCounted(const uint8_t* bytes, size_t n, const std::atomic<bool>* abort = nullptr) override;
  // The pieces go to the system in pieces of up to kWriteChunk (one gathered send each where
  // the transport can), with no wait for the far end between them; at the end one wait until
  // the printer has acknowledged them. When the line is lost, the count is what the printer
  // acknowledged as far as the system tells (else what the system took before the loss); a
  // printer that stops taking bytes leaves what the system took on its way (it goes once the
  // printer reads again), and that counts as taken.
  size_t WriteGather(const Piece* pieces, size_t count, const std::atomic<bool>* abort,
                     const TakenFn& taken, Delivery delivery = Delivery::Confirmed) override;
  std::vector<uint8_t> Exchange(const uint8_t* request, size_t n, size_t reply_cap, int bound_ms) override;
  bool CarriesRawStatus() const override { return true; }
  void DiscardInput() override;
  size_t ReadReply(uint8_t* buffer, size_t n, int bound_ms) override;
  // Not paced by a line speed.
  int64_t ByteTimeUs() const override { return 0; }

 protected:
  // For trace lines: "TcpLink", "UsbLink".
  explicit StreamLink(const char* name) : name_(name) {}

  // ---- the transport, called with the state lock held (exclusive for open and close,
  // shared for transfers); writes and reads each come from one thread at a time ----
  // Takes the line; for the first claim (reopen false) a link may choose among several
  // devices, for a reopen it takes the one it had. False with the reason traced.
  virtual bool open_transport(bool reopen) = 0;
  virtual void close_transport() = 0;
  virtual platform::IoStatus send(const uint8_t* bytes, size_t n, size_t* sent, int wait_ms) = 0;
  virtual platform::IoStatus receive(uint8_t* buffer, size_t n, size_t* got, int wait_ms) = 0;
  // Sends the pieces in order, as send() does one run of bytes; this default sends each.
  virtual platform::IoStatus send_pieces(const Piece* pieces, size_t count, size_t* sent, int wait_ms);
  // The bytes sent on this line that the far end has acknowledged, where the transport can
  // tell (also after the line was lost, until it is closed); none where it cannot.
  virtual std::optional<uint64_t> acknowledged() const { return std::nullopt; }
  // Without waiting: Closed when the far end is known to be gone.
  virtual platform::IoStatus check() = 0;
  // After a job: waits (at most wait_ms without progress) until the printer has taken what was
  // sent, where the transport can tell; then as check().
  virtual platform::IoStatus wait_delivered(int) { return check(); }
  // The same, giving up once total_ms have passed (a caller's bound).
  virtual platform::IoStatus wait_delivered_within(int wait_ms, int total_ms) {
    (void)total_ms;
    return wait_delivered(wait_ms);
  }
  virtual void discard() = 0;
  // The system's text for the transport's last error, for trace lines.
  virtual std::string last_error_text() const = 0;

  const char* name() const { return name_; }

 private:
  enum class State { Closed, Open, Lost };

  // With the writer lock held: the line open, taking back a lost one. False when it is
  // closed or cannot be taken back.
  bool ensure_open(const char* what);
  void mark_lost(const char* what, size_t done, size_t total);
  // Reads until n bytes or the bound; the count read.
  size_t read_within(uint8_t* buffer, size_t n, int bound_ms, const char* what);

  const char* name_;
  std::vector<Piece> group_;  // WriteGather's, under the writer lock
  OwedReply owed_;            // under the writer lock: what the printer owes of earlier replies
  // Under the writer lock: bytes of runs left on their way since the last confirmed one, and
  // what the far end had acknowledged before them (none: the system does not tell).
  size_t on_its_way_ = 0;
  std::optional<uint64_t> acked_before_way_;
  std::atomic<State> state_{State::Closed};
  bool opened_once_ = false;  // under state_mutex_: a later open is a reopen
  WriterMutex write_mutex_;
  std::mutex read_mutex_;
  // Open and close hold it exclusively, every transfer shared, so the line never closes under
  // a transfer.
  mutable std::shared_mutex state_mutex_;
};

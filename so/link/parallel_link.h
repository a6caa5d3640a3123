// ParallelLink: a parallel printer port at a base address (LPT1 0x378, LPT2 0x278), driven
// register by register through the port I/O layer: a strobe per byte written, and the
// nibble-mode reverse transfer for the status and identification replies. Every wait on the
// printer is bounded. Each port has its own rule for reading a status reply.
//
// Independent instances may exist side by side; they share only the registers themselves.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "so/link/printer_link.h"

class ParallelLink : public PrinterLink {
 public:
  static constexpr uint16_t kLpt1Base = 0x378;
  static constexpr uint16_t kLpt2Base = 0x278;
  // Bounds on the printer's handshakes. A printer that is switched on takes a byte within
  // microseconds and answers the end of a reverse transfer as fast; one that stays busy or
  // silent for a whole second is off, offline or unplugged, and waiting longer only hangs the
  // caller.
  static constexpr int kBusyWaitMs = 1000;
  static constexpr int kAckWaitMs = 1000;
  // The status read keeps at most this many received bytes, and every reverse transfer stops
  // receiving after kMaxReverseBytes (a printer that keeps signalling data is not answering a
  // request of ours).
  static constexpr size_t kStatusBufferBytes = 4;
  static constexpr size_t kMaxReverseBytes = 64;
  // Before a request whose reply is read, the reverse channel is emptied of what earlier
  // requests left there (a transaction's process-ID reply, a drawer query's answer), taking at
  // most this many bytes.
  static constexpr size_t kMaxStaleBytes = 1024;

  // How a port reads the bytes received for a status query (at most kStatusBufferBytes, count
  // given) as one status byte.
  using StatusRule = uint8_t (*)(const uint8_t* received, size_t count);
  // The first byte if 16 or 12, else 1E (LPT1).
  static uint8_t FirstCodeRule(const uint8_t* received, size_t count);
  // The last of the received bytes that is 16, 12 or 1E, else 1E (LPT2).
  static uint8_t LastCodeRule(const uint8_t* received, size_t count);

  ParallelLink(uint16_t base, StatusRule rule) : base_(base), rule_(rule) {}

  // Writes the bytes; false when the printer stayed busy past the bound (the rest is dropped)
  // or *abort became true between two bytes.
  bool Write(const uint8_t* bytes, size_t n, const std::atomic<bool>* abort = nullptr);

  uint16_t base() const { return base_; }
  uint8_t last_status() const { return last_status_; }

  // ---- PrinterLink ------------------------------------------------------------------------
  // The registers need no opening: the link is always usable and holds no port.
  bool OpenLink() override { return true; }
  bool Close() override { return true; }
  bool Reopen() override { return true; }
  bool IsOpen() const override { return false; }
  // Held by whoever writes a whole job or request, so that writers never interleave. Every
  // operation of the link takes it too.
  WriterGuard WriterLock() override { return std::unique_lock(mutex_); }
  WriterGuard WriterLockWithin(int bound_ms) override {
    return lock_within(mutex_, bound_ms);
  }
  bool WriteJob(const uint8_t* bytes, size_t n, const std::atomic<bool>* abort = nullptr) override {
    return Write(bytes, n, abort);
  }
  size_t WriteCounted(const uint8_t* bytes, size_t n, const std::atomic<bool>* abort = nullptr) override {
    return write_bytes(base_, bytes, n, abort);
  }
  // Sends the request and returns the raw reply bytes of the reverse transfer (at most
  // kMaxReverseBytes, and at most reply_cap); empty when the printer does not answer. The
  // reverse transfer has bounds of its own; bound_ms is not used.
  std::vector<uint8_t> Exchange(const uint8_t* request, size_t n, size_t reply_cap, int bound_ms) override;
  // Sends 10 04 01 and maps the reply by the port's rule; none when the printer does not
  // answer within the bounds. bound_ms is not used either.
  std::optional<uint8_t> QueryStatus(int bound_ms) override;
  bool CarriesRawStatus() const override { return false; }
  // Replies come back only inside a reverse transfer: nothing waits between requests.
  void DiscardInput() override {}
  size_t ReadReply(uint8_t*, size_t, int) override { return 0; }
  int64_t ByteTimeUs() const override { return 0; }

 private:
  // Returns how many bytes the printer took (n when all).
  size_t write_bytes(uint16_t base, const uint8_t* bytes, size_t n, const std::atomic<bool>* abort);
  // Empties the reverse channel of replies nobody read; false when the printer did not
  // complete the handshake.
  bool drain_reverse(uint16_t base);
  void negotiate_reverse(uint16_t base);
  bool terminate_reverse(uint16_t base);
  // Runs a reverse transfer after a request: stores up to cap bytes in buf, returns how many
  // bytes the printer sent (at most kMaxReverseBytes), or -1 when an acknowledge wait expired.
  int reverse_transfer(uint16_t base, uint8_t* buf, size_t cap);
  // Received bytes of a status read, or -1.
  int status_read(uint16_t base, uint8_t (&buf)[kStatusBufferBytes]);
  bool wait_status_bit(uint16_t base, uint8_t mask, bool set);
  template <class Done>
  bool poll_status(uint16_t base, int bound_ms, Done done);
  void control_update(uint16_t base, uint8_t and_mask, uint8_t or_mask);
  uint8_t read_nibble(uint16_t base);

  const uint16_t base_;
  const StatusRule rule_;
  std::atomic<uint8_t> last_status_{0};
  WriterMutex mutex_;
};

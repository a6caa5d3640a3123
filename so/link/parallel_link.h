// ParallelLink: LPT1 (base 0x378) and LPT2 (base 0x278), driven register by register through
// the port I/O layer: a strobe per byte written, and the nibble-mode reverse transfer of the
// parallel link for the status and identification replies. Every wait on the printer is bounded.
//
// Independent instances may exist side by side; they share only the registers themselves.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class ParallelLink {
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

  // Writes the bytes; false when the printer stayed busy past the bound (the rest is dropped)
  // or *abort became true between two bytes.
  bool WriteLpt1(const uint8_t* bytes, size_t n, const std::atomic<bool>* abort = nullptr);
  bool WriteLpt2(const uint8_t* bytes, size_t n, const std::atomic<bool>* abort = nullptr);
  // Sends 10 04 01 and maps the reply: LPT1 the first byte if 16 or 12, else 1E; LPT2 the last
  // of the first four that is 16, 12 or 1E, else 1E. No status at all (-1) when the printer
  // does not answer within the bounds.
  int ReadStatusLpt1();
  int ReadStatusLpt2();
  // Sends a request and returns the raw reply bytes of the reverse transfer (at most
  // kMaxReverseBytes); empty when the printer does not answer. Used for identification.
  std::vector<uint8_t> Request(uint16_t base, const uint8_t* request, size_t n);

  uint8_t last_status() const { return last_status_; }
  uint8_t last_control() const { return last_control_; }

  // Held by whoever writes a whole job or request, so that writers never interleave. Every
  // operation of the link takes it too.
  std::unique_lock<std::recursive_mutex> WriterLock() { return std::unique_lock(mutex_); }

 private:
  bool write_bytes(uint16_t base, const uint8_t* bytes, size_t n, const std::atomic<bool>* abort);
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

  std::atomic<uint8_t> last_status_{0};
  std::atomic<uint8_t> last_control_{0};
  std::recursive_mutex mutex_;
};

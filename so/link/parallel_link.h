// ParallelLink: LPT1 (base 0x378) and LPT2 (base 0x278), driven register by register through
// the port I/O layer: a strobe per byte written, and the nibble-mode reverse transfer of the
// parallel link for the status and identification replies. Every wait on the printer is bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class ParallelLink {
 public:
  static constexpr uint16_t kLpt1Base = 0x378;
  static constexpr uint16_t kLpt2Base = 0x278;
  // Bounds on the printer's handshakes (see parallel_link.cpp for the reasons).
  static constexpr int kBusyWaitMs = 1000;
  static constexpr int kAckWaitMs = 1000;
  // The status read keeps at most this many received bytes, and stops receiving after
  // kMaxReverseBytes.
  static constexpr size_t kStatusBufferBytes = 4;
  static constexpr size_t kMaxReverseBytes = 64;

  // Writes the bytes; false when the printer stayed busy past the bound (the rest is dropped).
  bool WriteLpt1(const uint8_t* bytes, size_t n);
  bool WriteLpt2(const uint8_t* bytes, size_t n);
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

  std::unique_lock<std::recursive_mutex> WriterLock() { return std::unique_lock(mutex_); }

 private:
  bool write_bytes(uint16_t base, const uint8_t* bytes, size_t n);
  std::vector<uint8_t> reverse_transfer(uint16_t base);

  uint8_t last_status_ = 0;
  uint8_t last_control_ = 0;
  std::recursive_mutex mutex_;
};

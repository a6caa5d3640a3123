// The pace of a serial line: a receiver that takes bytes no faster than a line of a given baud
// rate carries them (10 bits a byte: start bit, 8 data bits, stop bit).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace sim {

class LinePacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LinePacer(uint32_t baud) : baud_(baud ? baud : 1) {}

  uint32_t baud() const { return baud_; }

  // Bytes that may be taken at `now`, at most `max`: none while the bytes taken before are
  // still on the line; else up to about 2 ms of the line's bytes at once (one at least), so
  // that the reader does not wake for every byte of a fast line.
  size_t allowed(Clock::time_point now, size_t max) const {
    if (now < free_at_) return 0;
    const size_t burst = std::max<size_t>(1, baud_ / 10 / 500);
    return std::min(max, burst);
  }

  // Takes n bytes at `now`: the line is busy with them for n byte times from then (or from
  // the end of the bytes before, if it is still busy).
  void take(Clock::time_point now, size_t n) {
    const auto start = std::max(now, free_at_);
    // Nanoseconds for n bytes, the remainder carried so that no rounding adds up.
    const uint64_t ns_num = uint64_t(n) * 10u * 1000000000u + carry_;
    carry_ = ns_num % baud_;
    free_at_ = start + std::chrono::nanoseconds(ns_num / baud_);
  }

  // When the next byte may be taken.
  Clock::time_point free_at() const { return free_at_; }

 private:
  uint32_t baud_;
  uint64_t carry_ = 0;
  Clock::time_point free_at_{};
};

}  // namespace sim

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

  // A reader that wakes this much after the line fell free is behind the line, not facing an
  // idle one: the bytes the line would have carried meanwhile may be taken at once, so that
  // the late wake-ups of a busy reader do not make the line slower than its speed. A longer
  // gap is an idle line, which starts again from `now`.
  static constexpr auto kCatchUp = std::chrono::milliseconds(20);

  // Bytes that may be taken at `now`, at most `max`: none while the bytes taken before are
  // still on the line; else up to about 2 ms of the line's bytes at once (one at least), so
  // that the reader does not wake for every byte of a fast line, and those the line would
  // have carried since it fell free, when the reader is behind it.
  size_t allowed(Clock::time_point now, size_t max) const {
    if (now < free_at_) return 0;
    size_t n = std::max<size_t>(1, baud_ / 10 / 500);
    if (now - free_at_ <= kCatchUp) {
      const uint64_t late_ns = static_cast<uint64_t>(std::chrono::nanoseconds(now - free_at_).count());
      n += static_cast<size_t>(late_ns * baud_ / 10u / 1000000000u);
    }
    return std::min(max, n);
  }

  // Takes n bytes at `now`: the line is busy with them for n byte times from the end of the
  // bytes before (a reader behind the line), or from `now` when the line was idle.
  void take(Clock::time_point now, size_t n) {
    const Clock::time_point start = now < free_at_ || now - free_at_ <= kCatchUp ? free_at_ : now;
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

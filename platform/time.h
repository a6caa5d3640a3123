// Sleep, clocks and a monotonic deadline helper.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>

namespace platform {

void sleep_ms(int ms);
// Processor time used by the process so far, in milliseconds (clock() on Windows, whose ticks
// are milliseconds there; the same unit elsewhere).
long process_clock_ms();
// The local calendar time of t (thread-safe).
std::tm local_time(std::time_t t);
// The calendar time of t, in UTC or in local time (thread-safe); none when the C library cannot
// convert it (a time outside its range).
std::optional<std::tm> calendar_time(std::time_t t, bool utc);

using Clock = std::chrono::steady_clock;

class Deadline {
 public:
  explicit Deadline(int ms) : end_(Clock::now() + std::chrono::milliseconds(ms)) {}
  bool expired() const { return Clock::now() >= end_; }
  int remaining_ms() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  }

 private:
  Clock::time_point end_;
};

}  // namespace platform

// Sleep, process clock and local time.
#include "platform/time.h"

#include <ctime>
#include <thread>

namespace platform {

void sleep_ms(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::tm local_time(std::time_t t) { return calendar_time(t, false).value_or(std::tm{}); }

long process_clock_ms() {
  return static_cast<long>(static_cast<long long>(std::clock()) * 1000 / CLOCKS_PER_SEC);
}

}  // namespace platform

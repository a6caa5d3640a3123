// Calendar time from the C library's reentrant conversions.
#include <ctime>

#include "platform/time.h"

namespace platform {

std::optional<std::tm> calendar_time(std::time_t t, bool utc) {
  std::tm tm{};
  if (!(utc ? gmtime_r(&t, &tm) : localtime_r(&t, &tm))) return std::nullopt;
  return tm;
}

}  // namespace platform

// Calendar time from the C runtime's checked conversions.
#include <ctime>

#include "platform/time.h"

namespace platform {

std::optional<std::tm> calendar_time(std::time_t t, bool utc) {
  std::tm tm{};
  if (utc ? gmtime_s(&tm, &t) : localtime_s(&tm, &t)) return std::nullopt;
  return tm;
}

}  // namespace platform

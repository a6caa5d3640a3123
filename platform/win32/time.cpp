// Local time from the C runtime's checked conversion.
#include <ctime>

#include "platform/time.h"

namespace platform {

std::tm local_time(std::time_t t) {
  std::tm local{};
  localtime_s(&local, &t);
  return local;
}

}  // namespace platform

// Local time from the C library's reentrant conversion.
#include <ctime>

#include "platform/time.h"

namespace platform {

std::tm local_time(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

}  // namespace platform

// System error texts from the C library.
#include "platform/error.h"

#include <climits>
#include <cstring>

namespace platform {

std::optional<std::string> system_error_text(uint32_t code) {
  if (code > static_cast<uint32_t>(INT_MAX)) return std::nullopt;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
  const char* text = strerrordesc_np(static_cast<int>(code));
  if (!text) return std::nullopt;
  return std::string(text);
#else
  const char* text = std::strerror(static_cast<int>(code));
  if (!text || std::strncmp(text, "Unknown error", 13) == 0) return std::nullopt;
  return std::string(text);
#endif
}

}  // namespace platform

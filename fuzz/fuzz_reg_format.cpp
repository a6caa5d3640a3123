// The registry file's reader on any bytes: no crash, no overrun, and what it reads is written
// back as a file that reads as the same registry, so that a second rewrite writes the very same
// bytes (nothing grows, moves or changes its encoding from one rewrite to the next).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/posix/reg_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const auto store = platform::reg::parse(std::move(text));
  if (!store) return 0;  // not a registry file
  const std::string written = platform::reg::serialize(*store);
  const auto again = platform::reg::parse(written);
  if (!again) std::abort();  // a file this backend wrote must read as a registry
  if (platform::reg::serialize(*again) != written) std::abort();
  return 0;
}

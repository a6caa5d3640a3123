// Portable part of the registry: key path normalisation shared by both backends.
#include "platform/registry.h"

namespace platform {

std::string normalize_key_path(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  size_t i = 0;
  while (i < path.size()) {
    size_t end = path.find('\\', i);
    if (end == std::string::npos) end = path.size();
    if (end > i) {
      if (!out.empty()) out += '\\';
      out.append(path, i, end - i);
    }
    i = end + 1;
  }
  return out;
}

}  // namespace platform

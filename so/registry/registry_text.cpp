// Where the device entries come from, in words.
#include "so/registry/registry_text.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/registry.h"
#include "so/registry/device_registry.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace device_registry {

std::string registry_source() {
#ifdef _WIN32
  return "the system registry";
#else
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(platform::registry_file_path(), ec);
  return "the registry file " + (ec ? platform::registry_file_path() : path.string());
#endif
}

std::string class_devices_text(std::string_view class_key) {
#ifndef _WIN32
  struct stat st;
  if (::stat(platform::registry_file_path().c_str(), &st) != 0) return registry_source() + " does not exist";
#endif
  std::vector<std::string> names;
  platform::RegKey key;
  if (platform::RegKey::open(platform::RegRoot::LocalMachine, class_key_path(class_key), platform::RegAccess::Read,
                             key) == platform::RegStatus::Ok)
    names = key.subkeys();
  std::sort(names.begin(), names.end());
  std::string text = registry_source() + " holds ";
  if (names.empty()) return text + "no " + std::string(class_key) + " device";
  text += "the " + std::string(class_key) + " devices";
  for (size_t i = 0; i < names.size(); ++i) text += (i ? ", " : " ") + names[i];
  return text;
}

std::string registry_write_problem() {
#ifdef _WIN32
  return {};
#else
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::absolute(platform::registry_file_path(), ec);
  if (ec) return {};
  if (::access(file.parent_path().c_str(), W_OK) == 0) return {};
  return registry_source() + " cannot be written: " + std::strerror(errno);
#endif
}

}  // namespace device_registry

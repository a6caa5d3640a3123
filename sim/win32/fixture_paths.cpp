// Fixture names under Wine: the Linux root is drive Z:, the line is a COM port.
#include "sim/fixture_paths.h"

namespace sim::fixture_paths {

std::string native_dir(std::string linux_dir) {
  if (linux_dir.empty() || linux_dir[0] != '/') return linux_dir;
  for (char& c : linux_dir) c = c == '/' ? '\\' : c;
  return "Z:" + linux_dir;
}

std::string join(const std::string& dir, std::string_view name) {
  return dir + "\\" + std::string(name);
}

std::string device(const std::string&, int com_number) {
  return "\\\\.\\COM" + std::to_string(com_number);
}

}  // namespace sim::fixture_paths

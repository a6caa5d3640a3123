// Fixture names natively: the Linux paths as they are, the line is the link "tty".
#include "sim/fixture_paths.h"

namespace sim::fixture_paths {

std::string native_dir(std::string linux_dir) { return linux_dir; }

std::string join(const std::string& dir, std::string_view name) {
  return dir + "/" + std::string(name);
}

std::string device(const std::string& dir, int) { return join(dir, "tty"); }

}  // namespace sim::fixture_paths

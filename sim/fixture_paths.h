// How a fixture's files and line are named on this system (sim/posix, sim/win32).
#pragma once

#include <string>
#include <string_view>

namespace sim::fixture_paths {

// The fixture directory as the Linux side names it, in this system's form.
std::string native_dir(std::string linux_dir);
// A file of that directory.
std::string join(const std::string& dir, std::string_view name);
// The line a test opens: the pseudo-terminal link in `dir`, or COM<com_number>.
std::string device(const std::string& dir, int com_number);

}  // namespace sim::fixture_paths

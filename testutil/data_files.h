// Where Slipbench finds the files it ships with (its logo): wherever it is started from.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace slipbench {

// The folders searched for a data file, in order: the current directory (as ""), the
// program's own folder (the Windows install, the build tree), and the install's data folder
// beside it (../share/slipbench, the Linux install).
std::vector<std::string> data_folders();

// The name to hand to the control for a data file: the name itself when it is in the current
// directory (""), else the path in the first folder that holds it; nullopt when none does.
std::optional<std::string> find_data_file(const std::string& name,
                                          const std::vector<std::string>& folders = data_folders());

// "the logo Qorva.bmp is in none of: the current directory, /usr/bin, /usr/share/slipbench":
// the second line of a message about a data file that is missing.
std::string missing_data_file_text(const std::string& what, const std::string& name,
                                   const std::vector<std::string>& folders = data_folders());

}  // namespace slipbench

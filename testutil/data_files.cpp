// The data folders of the installed and the built program.
#include "testutil/data_files.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace slipbench {

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
fs::path program_folder() {
  char path[MAX_PATH + 1] = {};
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  return fs::path(std::string(path, n)).parent_path();
}
#else
fs::path program_folder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}
#endif

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

std::vector<std::string> data_folders() {
  std::vector<std::string> folders{""};
  const fs::path program = program_folder();
  if (!program.empty()) {
    folders.push_back(program.string());
    folders.push_back((program.parent_path() / "share" / "slipbench").string());
  }
  return folders;
}

std::optional<std::string> find_data_file(const std::string& name, const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    const fs::path p = folder.empty() ? fs::path(name) : fs::path(folder) / name;
    if (is_file(p)) return folder.empty() ? name : p.string();
  }
  return std::nullopt;
}

std::string missing_data_file_text(const std::string& what, const std::string& name,
                                   const std::vector<std::string>& folders) {
  std::string text = what + " " + name + " is in none of:";
  for (size_t i = 0; i < folders.size(); ++i)
    text += (i ? ", " : " ") + (folders[i].empty() ? std::string("the current directory") : folders[i]);
  return text;
}

}  // namespace slipbench

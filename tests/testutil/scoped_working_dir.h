// A test's own empty working directory, for the jobs that look for files beside them (the
// colour logo of the bitmap job): made and entered on construction, left and removed after.
#pragma once

#include <filesystem>
#include <random>
#include <string>

namespace slipbench_test {

class ScopedWorkingDir {
 public:
  ScopedWorkingDir()
      : previous_(std::filesystem::current_path()),
        dir_(std::filesystem::temp_directory_path() / ("qorva-jobs-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  ~ScopedWorkingDir() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  ScopedWorkingDir(const ScopedWorkingDir&) = delete;
  ScopedWorkingDir& operator=(const ScopedWorkingDir&) = delete;
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path dir_;
};

}  // namespace slipbench_test

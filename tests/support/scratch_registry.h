// A registry for one test. Linux: a registry file of its own in a fresh temporary directory
// ($QORVA_REGISTRY points at it while the test runs). Windows: the machine's registry (the Wine
// prefix's), where a test keeps to keys under its own path and the holder deletes them after.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/registry.h"

#ifndef _WIN32
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#endif

class ScratchRegistry {
 public:
  ScratchRegistry() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    base_ = std::string("SOFTWARE\\QorvaTest\\") + info->test_suite_name() + "." + info->name();
    for (char& c : base_)
      if (c == '/') c = '.';  // parameterised test names
#ifndef _WIN32
    char dir[] = "/tmp/qorva-registry-XXXXXX";
    if (mkdtemp(dir)) dir_ = dir;
    file_ = dir_ + "/registry.reg";
    setenv("QORVA_REGISTRY", file_.c_str(), 1);
#endif
    platform::RegKey::delete_tree(platform::RegRoot::LocalMachine, base_);
  }

  ~ScratchRegistry() {
    platform::RegKey::delete_tree(platform::RegRoot::LocalMachine, base_);
    for (const auto& [root, path] : extra_) platform::RegKey::delete_tree(root, path);
    for (auto it = prune_.rbegin(); it != prune_.rend(); ++it) {
      platform::RegKey key;
      if (platform::RegKey::open(platform::RegRoot::LocalMachine, *it, platform::RegAccess::Read,
                                 key) == platform::RegStatus::Ok &&
          key.subkeys().empty() && key.value_names().empty())
        platform::RegKey::delete_tree(platform::RegRoot::LocalMachine, *it);
    }
#ifndef _WIN32
    unsetenv("QORVA_REGISTRY");
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
#endif
  }

  ScratchRegistry(const ScratchRegistry&) = delete;
  ScratchRegistry& operator=(const ScratchRegistry&) = delete;

  // The test's own key path below HKEY_LOCAL_MACHINE, deleted before and after the test.
  const std::string& base() const { return base_; }
  // Another key the test creates, deleted after it.
  void delete_after(platform::RegRoot root, const std::string& path) {
    extra_.emplace_back(root, path);
  }
  // Keys a test may bring into being on the way to its own (parents below HKEY_LOCAL_MACHINE,
  // outermost first): those that do not exist now are deleted after the test if left empty.
  void prune_after(std::initializer_list<std::string> paths) {
    for (const std::string& path : paths) {
      platform::RegKey key;
      if (platform::RegKey::open(platform::RegRoot::LocalMachine, path, platform::RegAccess::Read,
                                 key) == platform::RegStatus::NotFound)
        prune_.push_back(path);
    }
  }

#ifndef _WIN32
  const std::string& dir() const { return dir_; }
  const std::string& file() const { return file_; }
#endif

 private:
  std::string base_;
  std::vector<std::pair<platform::RegRoot, std::string>> extra_;
  std::vector<std::string> prune_;
#ifndef _WIN32
  std::string dir_, file_;
#endif
};

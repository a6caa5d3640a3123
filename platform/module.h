// Loading a shared library at run time: LoadLibraryA / GetProcAddress on Windows, dlopen /
// dlsym elsewhere. Symbols by name, and on Windows by ordinal.
#pragma once

#include <string>
#include <utility>

namespace platform {

class Module {
 public:
  Module() = default;
  ~Module();
  Module(Module&& o) noexcept : h_(o.h_), error_(std::move(o.error_)) { o.h_ = nullptr; }
  Module& operator=(Module&& o) noexcept;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // Loads the library by file name or path. An empty module when it cannot be loaded.
  static Module load(const std::string& name);
  bool is_loaded() const { return h_ != nullptr; }
  void* symbol(const char* name) const;
  void* symbol(int ordinal) const;  // Windows only; null elsewhere
  // Why the last load or symbol lookup failed (the system's text); empty after a success.
  std::string last_error() const;

 private:
  void* h_ = nullptr;
  mutable std::string error_;  // set by the const lookups too
};

}  // namespace platform

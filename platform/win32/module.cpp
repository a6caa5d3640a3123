// Run-time loading with LoadLibraryA; symbols by name or by ordinal (MAKEINTRESOURCEA).
#include "platform/module.h"

#include <windows.h>

namespace platform {

namespace {
std::string system_error_text(DWORD code) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string s = n && text ? std::string(text, n) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

HMODULE as_module(void* h) { return static_cast<HMODULE>(h); }
}  // namespace

Module::~Module() {
  if (h_) FreeLibrary(as_module(h_));
}

Module& Module::operator=(Module&& o) noexcept {
  if (this != &o) {
    if (h_) FreeLibrary(as_module(h_));
    h_ = std::exchange(o.h_, nullptr);
    error_ = std::move(o.error_);
  }
  return *this;
}

Module Module::load(const std::string& name) {
  Module m;
  m.h_ = LoadLibraryA(name.c_str());
  if (!m.h_) m.error_ = system_error_text(GetLastError());
  return m;
}

void* Module::symbol(const char* name) const {
  if (!h_ || !name) {
    error_ = "no library loaded";
    return nullptr;
  }
  void* p = reinterpret_cast<void*>(GetProcAddress(as_module(h_), name));
  error_ = p ? std::string() : system_error_text(GetLastError());
  return p;
}

void* Module::symbol(int ordinal) const {
  if (!h_) {
    error_ = "no library loaded";
    return nullptr;
  }
  // Ordinals are 16-bit; anything else would be taken as a name pointer.
  if (ordinal <= 0 || ordinal > 0xFFFF) {
    error_ = system_error_text(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* p = reinterpret_cast<void*>(GetProcAddress(as_module(h_), MAKEINTRESOURCEA(ordinal)));
  error_ = p ? std::string() : system_error_text(GetLastError());
  return p;
}

std::string Module::last_error() const { return error_; }

}  // namespace platform

// Run-time loading with dlopen: every symbol resolved at load (RTLD_NOW), none shared with
// later loads (RTLD_LOCAL).
#include "platform/module.h"

#include <dlfcn.h>

namespace platform {

namespace {
std::string dl_error_text() {
  const char* e = dlerror();
  return e ? e : "unknown dynamic loader error";
}
}  // namespace

Module::~Module() {
  if (h_) dlclose(h_);
}

Module& Module::operator=(Module&& o) noexcept {
  if (this != &o) {
    if (h_) dlclose(h_);
    h_ = std::exchange(o.h_, nullptr);
    error_ = std::move(o.error_);
  }
  return *this;
}

Module Module::load(const std::string& name) {
  Module m;
  m.h_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m.h_) m.error_ = dl_error_text();
  return m;
}

void* Module::symbol(const char* name) const {
  if (!h_ || !name) {
    error_ = "no library loaded";
    return nullptr;
  }
  dlerror();  // a null symbol is legal: only dlerror tells a failure apart
  void* p = dlsym(h_, name);
  if (const char* e = dlerror()) {
    error_ = e;
    return nullptr;
  }
  error_.clear();
  return p;
}

void* Module::symbol(int) const {
  error_ = "symbols by ordinal exist only on Windows";
  return nullptr;
}

std::string Module::last_error() const { return error_; }

}  // namespace platform

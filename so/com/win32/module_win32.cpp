// The module holding this code, found by an address inside it: its file and its REGISTRY
// resource.
#include "so/com/module_info.h"

#include <windows.h>

namespace qorvaptr {

namespace {

constexpr int kRegistryResource = 102;

HMODULE this_module() {
  HMODULE m = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&this_module), &m);
  return m;
}

}  // namespace

std::string module_path() {
  char buf[MAX_PATH * 2];
  const DWORD n = GetModuleFileNameA(this_module(), buf, sizeof buf);
  return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

std::string registration_script() {
  HMODULE m = this_module();
  HRSRC res = FindResourceW(m, MAKEINTRESOURCEW(kRegistryResource), L"REGISTRY");
  if (!res) return {};
  HGLOBAL data = LoadResource(m, res);
  const void* bytes = data ? LockResource(data) : nullptr;
  if (!bytes) return {};
  return std::string(static_cast<const char*>(bytes), SizeofResource(m, res));
}

}  // namespace qorvaptr

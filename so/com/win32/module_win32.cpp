// The module holding this code, found by an address inside it: its file, its REGISTRY
// resource and the registration of its type library (resource TYPELIB 1).
#include "so/com/module_info.h"

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <olectl.h>

#include <cwchar>

namespace qorvaptr {

namespace {

constexpr int kRegistryResource = 102;

HMODULE this_module() {
  HMODULE m = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&this_module), &m);
  return m;
}

// HKCR\TypeLib\{LIBID}\major.minor\<locale in hex>\<win32|win64>: where the system looks for
// a registered type library in a locale.
std::wstring type_library_key(const TLIBATTR& attr, LCID lcid) {
  wchar_t guid[40] = {};
  StringFromGUID2(attr.guid, guid, 40);
  wchar_t key[160] = {};
  swprintf(key, 160, L"TypeLib\\%ls\\%u.%u\\%lx\\%ls", guid, attr.wMajorVerNum, attr.wMinorVerNum,
           static_cast<unsigned long>(lcid), attr.syskind == SYS_WIN64 ? L"win64" : L"win32");
  return key;
}

// The library is registered in its own locale (0x409). The proxies and stubs of the system's
// marshaller look it up in the neutral locale 0, which a lookup in 0 does not leave (Windows
// falls back from a specific locale to its language and then to 0, never the other way), so
// the same file is registered under 0 as well.
HRESULT register_neutral_locale(const TLIBATTR& attr) {
  if (attr.lcid == 0) return S_OK;
  const std::wstring own = type_library_key(attr, attr.lcid);
  wchar_t path[MAX_PATH * 2] = {};
  DWORD size = sizeof path;
  if (RegGetValueW(HKEY_CLASSES_ROOT, own.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, path, &size) != ERROR_SUCCESS)
    return SELFREG_E_TYPELIB;
  const std::wstring neutral = type_library_key(attr, 0);
  const LSTATUS st = RegSetKeyValueW(HKEY_CLASSES_ROOT, neutral.c_str(), nullptr, REG_SZ, path,
                                     static_cast<DWORD>((wcslen(path) + 1) * sizeof(wchar_t)));
  return st == ERROR_SUCCESS ? S_OK : SELFREG_E_TYPELIB;
}

// Removes the neutral locale's entry (its key and the locale key, once empty).
void unregister_neutral_locale(const TLIBATTR& attr) {
  if (attr.lcid == 0) return;
  std::wstring key = type_library_key(attr, 0);
  RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
  key.resize(key.rfind(L'\\'));
  RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());  // fails, harmlessly, while it holds anything
}

template <class Use>
HRESULT with_lib_attr(ITypeLib* lib, Use&& use) {
  TLIBATTR* attr = nullptr;
  HRESULT hr = lib->GetLibAttr(&attr);
  if (SUCCEEDED(hr)) {
    hr = use(*attr);
    lib->ReleaseTLibAttr(attr);
  }
  return hr;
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

std::wstring module_path_wide() {
  const std::string path = module_path();
  std::wstring w(path.size() + 1, L'\0');
  const int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, w.data(), static_cast<int>(w.size()));
  w.resize(n > 0 ? n - 1 : 0);
  return w;
}

HRESULT register_type_library() {
  ITypeLib* lib = nullptr;
  HRESULT hr = LoadTypeLibEx(module_path_wide().c_str(), REGKIND_REGISTER, &lib);
  if (FAILED(hr)) return SELFREG_E_TYPELIB;
  hr = with_lib_attr(lib, register_neutral_locale);
  lib->Release();
  return FAILED(hr) ? SELFREG_E_TYPELIB : S_OK;
}

HRESULT unregister_type_library() {
  ITypeLib* lib = nullptr;
  if (FAILED(LoadTypeLibEx(module_path_wide().c_str(), REGKIND_NONE, &lib))) return SELFREG_E_TYPELIB;
  const HRESULT hr = with_lib_attr(lib, [](const TLIBATTR& attr) {
    unregister_neutral_locale(attr);
    return UnRegisterTypeLib(attr.guid, attr.wMajorVerNum, attr.wMinorVerNum, attr.lcid, attr.syskind);
  });
  lib->Release();
  // A type library that is not registered is as good as unregistered.
  return hr == E_ACCESSDENIED ? hr : S_OK;
}

}  // namespace qorvaptr

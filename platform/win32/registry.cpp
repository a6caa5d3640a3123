// Registry backend on Windows: the Win32 registry API, with REG_SZ values only.
#include "platform/registry.h"

#include <windows.h>

#include <cstring>

namespace platform {

namespace {

RegStatus status_of(LONG rc) {
  switch (rc) {
    case ERROR_SUCCESS:
      return RegStatus::Ok;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_KEY_DELETED:
      return RegStatus::NotFound;
    case ERROR_ACCESS_DENIED:
      return RegStatus::AccessDenied;
    default:
      return RegStatus::Error;
  }
}

HKEY hive(RegRoot root) {
  return root == RegRoot::ClassesRoot ? HKEY_CLASSES_ROOT : HKEY_LOCAL_MACHINE;
}

REGSAM sam(RegAccess access) { return access == RegAccess::Read ? KEY_READ : KEY_ALL_ACCESS; }

}  // namespace

struct RegKey::Impl {
  HKEY key = nullptr;
  explicit Impl(HKEY k) : key(k) {}
  ~Impl() { RegCloseKey(key); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  static RegStatus open(HKEY parent, const std::string& path, RegAccess access, RegKey& out) {
    out.close();
    HKEY k = nullptr;
    const LONG rc = RegOpenKeyExA(parent, normalize_key_path(path).c_str(), 0, sam(access), &k);
    if (rc != ERROR_SUCCESS) return status_of(rc);
    out.impl_ = std::make_unique<Impl>(k);
    return RegStatus::Ok;
  }

  static RegStatus create(HKEY parent, const std::string& path, RegKey& out) {
    out.close();
    HKEY k = nullptr;
    const LONG rc = RegCreateKeyExA(parent, normalize_key_path(path).c_str(), 0, nullptr,
                                    REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    if (rc != ERROR_SUCCESS) return status_of(rc);
    out.impl_ = std::make_unique<Impl>(k);
    return RegStatus::Ok;
  }

  // RegDeleteTreeA with a null or empty subkey would empty the parent itself: refused.
  static RegStatus delete_tree(HKEY parent, const std::string& path) {
    const std::string sub = normalize_key_path(path);
    if (sub.empty()) return RegStatus::Error;
    return status_of(RegDeleteTreeA(parent, sub.c_str()));
  }
};

RegKey::RegKey() = default;
RegKey::~RegKey() = default;
RegKey::RegKey(RegKey&&) noexcept = default;
RegKey& RegKey::operator=(RegKey&&) noexcept = default;

RegStatus RegKey::open(RegRoot root, const std::string& path, RegAccess access, RegKey& out) {
  return Impl::open(hive(root), path, access, out);
}

RegStatus RegKey::create(RegRoot root, const std::string& path, RegKey& out) {
  return Impl::create(hive(root), path, out);
}

RegStatus RegKey::delete_tree(RegRoot root, const std::string& path) {
  return Impl::delete_tree(hive(root), path);
}

bool RegKey::is_open() const { return impl_ != nullptr; }

void RegKey::close() { impl_.reset(); }

RegStatus RegKey::open_subkey(const std::string& sub, RegAccess access, RegKey& out) const {
  if (!impl_) return RegStatus::Error;
  return Impl::open(impl_->key, sub, access, out);
}

RegStatus RegKey::create_subkey(const std::string& sub, RegKey& out) const {
  if (!impl_) return RegStatus::Error;
  return Impl::create(impl_->key, sub, out);
}

RegStatus RegKey::delete_subkey_tree(const std::string& sub) const {
  if (!impl_) return RegStatus::Error;
  return Impl::delete_tree(impl_->key, sub);
}

std::optional<std::string> RegKey::get_string(const std::string& name) const {
  if (!impl_) return std::nullopt;
  std::string buf(256, '\0');
  for (;;) {
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(buf.size());
    const LONG rc = RegQueryValueExA(impl_->key, name.c_str(), nullptr, &type,
                                     reinterpret_cast<BYTE*>(buf.data()), &size);
    if (rc == ERROR_MORE_DATA) {
      buf.assign(size + 1, '\0');  // room for a zero the writer may have left out
      continue;
    }
    if (rc != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    buf.resize(size);
    // The stored length counts the terminating zero; a value written without one ends where
    // its bytes end.
    const size_t zero = buf.find('\0');
    if (zero != std::string::npos) buf.resize(zero);
    return buf;
  }
}

RegStatus RegKey::set_string(const std::string& name, const std::string& data) const {
  if (!impl_) return RegStatus::Error;
  // REG_SZ ends at its first zero; the terminating zero is counted in the stored length.
  const DWORD size = static_cast<DWORD>(std::strlen(data.c_str()) + 1);
  return status_of(RegSetValueExA(impl_->key, name.c_str(), 0, REG_SZ,
                                  reinterpret_cast<const BYTE*>(data.c_str()), size));
}

RegStatus RegKey::delete_value(const std::string& name) const {
  if (!impl_) return RegStatus::Error;
  return status_of(RegDeleteValueA(impl_->key, name.c_str()));
}

std::vector<std::string> RegKey::subkeys() const {
  std::vector<std::string> out;
  if (!impl_) return out;
  char name[256];  // key names are at most 255 characters
  for (DWORD i = 0;; ++i) {
    DWORD len = sizeof name;
    const LONG rc = RegEnumKeyExA(impl_->key, i, name, &len, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_MORE_DATA) continue;
    if (rc != ERROR_SUCCESS) break;
    out.emplace_back(name, len);
  }
  return out;
}

std::vector<std::string> RegKey::value_names() const {
  std::vector<std::string> out;
  if (!impl_) return out;
  std::string name(16384, '\0');  // value names are at most 16383 characters
  for (DWORD i = 0;; ++i) {
    DWORD len = static_cast<DWORD>(name.size());
    const LONG rc =
        RegEnumValueA(impl_->key, i, name.data(), &len, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_MORE_DATA) continue;
    if (rc != ERROR_SUCCESS) break;
    out.emplace_back(name.data(), len);
  }
  return out;
}

// The Win32 registry guards HKEY_LOCAL_MACHINE itself: only administrators write there.
bool registry_trusted(std::string*) { return true; }

}  // namespace platform

// Registry backend outside Windows: RegKey on the registry file (reg_format.h holds the file's
// text, reg_file_store.h reads it and replaces it under the writers' lock).
#include "platform/registry.h"

#include <algorithm>
#include <string_view>

#include "platform/posix/reg_file_store.h"

namespace platform {

using reg::iequals;
using reg::Item;
using reg::kClassesPath;
using reg::kNone;
using reg::Section;
using reg::Store;

namespace {

// Keys that exist in every registry (the hive's root, and HKEY_CLASSES_ROOT with its parent).
bool always_exists(std::string_view path) {
  return path.empty() || iequals(path, "SOFTWARE") || iequals(path, kClassesPath);
}

std::string full_path(RegRoot root, const std::string& path) {
  std::string p = normalize_key_path(path);
  if (root == RegRoot::ClassesRoot)
    p = p.empty() ? std::string(kClassesPath) : std::string(kClassesPath) + "\\" + p;
  return p;
}

std::string join(const std::string& base, const std::string& sub) {
  return normalize_key_path(base + "\\" + sub);
}

}  // namespace

struct RegKey::Impl {
  std::string path;  // below HKEY_LOCAL_MACHINE
  bool writable = false;

  static RegStatus open(const std::string& path, RegAccess access, RegKey& out) {
    out.close();
    if (access == RegAccess::Write) {
      if (RegStatus s = reg::check_write_access(); s != RegStatus::Ok) return s;
    }
    std::shared_ptr<const Store> store = reg::load();
    if (!store) return RegStatus::Error;
    if (!always_exists(path) && !store->find(path)) return RegStatus::NotFound;
    out.impl_ = std::make_unique<Impl>(Impl{path, access == RegAccess::Write});
    return RegStatus::Ok;
  }

  static RegStatus create(const std::string& path, RegKey& out) {
    out.close();
    if (reg::has_line_break(path)) return RegStatus::Error;
    const RegStatus s = reg::modify([&](Store& store, bool& changed) {
      if (path.empty()) return RegStatus::Ok;
      // A key that exists only as the parent of another gets its own section once it is
      // rewritten for another reason; creating it changes nothing a reader sees.
      store.sections[store.ensure(path, changed)].listed = true;
      return RegStatus::Ok;
    });
    if (s != RegStatus::Ok) return s;
    out.impl_ = std::make_unique<Impl>(Impl{path, true});
    return RegStatus::Ok;
  }

  static RegStatus delete_tree(const std::string& path) {
    if (path.empty()) return RegStatus::Error;  // never a whole hive
    return reg::modify([&](Store& store, bool& changed) {
      const size_t at = store.lookup(path);
      if (at == kNone || at == store.root) return RegStatus::NotFound;
      store.remove(at);
      changed = true;
      return RegStatus::Ok;
    });
  }
};

RegKey::RegKey() = default;
RegKey::~RegKey() = default;
RegKey::RegKey(RegKey&&) noexcept = default;
RegKey& RegKey::operator=(RegKey&&) noexcept = default;

RegStatus RegKey::open(RegRoot root, const std::string& path, RegAccess access, RegKey& out) {
  return Impl::open(full_path(root, path), access, out);
}

RegStatus RegKey::create(RegRoot root, const std::string& path, RegKey& out) {
  return Impl::create(full_path(root, path), out);
}

RegStatus RegKey::delete_tree(RegRoot root, const std::string& path) {
  if (normalize_key_path(path).empty()) return RegStatus::Error;
  return Impl::delete_tree(full_path(root, path));
}

bool RegKey::is_open() const { return impl_ != nullptr; }

void RegKey::close() { impl_.reset(); }

RegStatus RegKey::open_subkey(const std::string& sub, RegAccess access, RegKey& out) const {
  if (!impl_) return RegStatus::Error;
  return Impl::open(join(impl_->path, sub), access, out);
}

RegStatus RegKey::create_subkey(const std::string& sub, RegKey& out) const {
  // As on Windows, creating or deleting a subkey depends on the right to change the registry,
  // not on the access this key was opened with.
  if (!impl_) return RegStatus::Error;
  return Impl::create(join(impl_->path, sub), out);
}

RegStatus RegKey::delete_subkey_tree(const std::string& sub) const {
  if (!impl_) return RegStatus::Error;
  if (normalize_key_path(sub).empty()) return RegStatus::Error;
  return Impl::delete_tree(join(impl_->path, sub));
}

std::optional<std::string> RegKey::get_string(const std::string& name) const {
  if (!impl_) return std::nullopt;
  const std::shared_ptr<const Store> store = reg::load();
  const Section* sec = store ? store->find(impl_->path) : nullptr;
  if (!sec) return std::nullopt;
  // As when the file is imported, the last line that sets a value wins.
  for (auto it = sec->items.rbegin(); it != sec->items.rend(); ++it)
    if (it->is_value && iequals(it->name, name))
      return it->is_sz ? std::optional<std::string>(it->data) : std::nullopt;
  return std::nullopt;
}

RegStatus RegKey::set_string(const std::string& name, const std::string& data) const {
  if (!impl_) return RegStatus::Error;
  if (!impl_->writable) return RegStatus::AccessDenied;
  if (reg::has_line_break(name)) return RegStatus::Error;  // a value name has no notation for it
  const std::string text = data.substr(0, data.find('\0'));  // REG_SZ ends at its first zero
  const std::string& path = impl_->path;
  return reg::modify([&](Store& store, bool& changed) {
    Section* sec = store.find(path);
    if (!sec) {
      if (!always_exists(path)) return RegStatus::NotFound;  // deleted since it was opened
      sec = &store.sections[store.ensure(path, changed)];
    }
    // A key with values keeps a section of its own, also when they are deleted later.
    sec->listed = true;
    auto& items = sec->items;
    size_t first = items.size(), matches = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].is_value && iequals(items[i].name, name)) {
        if (first == items.size()) first = i;
        ++matches;
      }
    }
    if (matches == 1 && items[first].is_sz && items[first].data == text) return RegStatus::Ok;
    changed = true;
    if (first == items.size()) {
      items.push_back(reg::make_sz_item(name, text, store.text));
      return RegStatus::Ok;
    }
    // The name keeps the case it was created with, as on Windows.
    items[first] = reg::make_sz_item(items[first].name, text, store.text);
    for (size_t i = items.size(); i-- > first + 1;)
      if (items[i].is_value && iequals(items[i].name, name))
        items.erase(items.begin() + static_cast<long>(i));
    return RegStatus::Ok;
  });
}

RegStatus RegKey::delete_value(const std::string& name) const {
  if (!impl_) return RegStatus::Error;
  if (!impl_->writable) return RegStatus::AccessDenied;
  const std::string& path = impl_->path;
  return reg::modify([&](Store& store, bool& changed) {
    Section* sec = store.find(path);
    if (!sec) return RegStatus::NotFound;
    auto& items = sec->items;
    const size_t before = items.size();
    std::erase_if(items,
                  [&](const Item& item) { return item.is_value && iequals(item.name, name); });
    changed = items.size() != before;
    return changed ? RegStatus::Ok : RegStatus::NotFound;
  });
}

std::vector<std::string> RegKey::subkeys() const {
  std::vector<std::string> out;
  if (!impl_) return out;
  const std::shared_ptr<const Store> store = reg::load();
  if (!store) return out;
  const Section* sec = store->find(impl_->path);
  if (!sec) return out;
  for (size_t child : sec->children) out.push_back(store->sections[child].name);
  return out;
}

std::vector<std::string> RegKey::value_names() const {
  std::vector<std::string> out;
  if (!impl_) return out;
  const std::shared_ptr<const Store> store = reg::load();
  const Section* sec = store ? store->find(impl_->path) : nullptr;
  if (!sec) return out;
  for (const Item& item : sec->items) {
    if (!item.is_value) continue;
    bool seen = false;
    for (const std::string& name : out) seen = seen || iequals(name, item.name);
    if (!seen) out.push_back(item.name);
  }
  return out;
}

}  // namespace platform

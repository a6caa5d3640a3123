// The setup tool tests' registry.
#include "tests/setup/setup_env.h"

#ifndef _WIN32
#include <stdlib.h>

#include <filesystem>
#endif

namespace setup_test {

using platform::RegAccess;
using platform::RegKey;
using platform::RegRoot;
using platform::RegStatus;

SavedKey save_key(const std::string& path) {
  SavedKey s;
  RegKey key;
  if (RegKey::open(RegRoot::LocalMachine, path, RegAccess::Read, key) != RegStatus::Ok) return s;
  s.existed = true;
  for (const std::string& n : key.value_names())
    if (auto v = key.get_string(n)) s.values.emplace_back(n, *v);
  for (const std::string& sub : key.subkeys()) {
    s.subkey_names.push_back(sub);
    s.subkeys.push_back(save_key(path + "\\" + sub));
  }
  return s;
}

void restore_key(const std::string& path, const SavedKey& saved) {
  RegKey::delete_tree(RegRoot::LocalMachine, path);
  if (!saved.existed) return;
  RegKey key;
  if (RegKey::create(RegRoot::LocalMachine, path, key) != RegStatus::Ok) return;
  for (const auto& [n, v] : saved.values) key.set_string(n, v);
  for (size_t i = 0; i < saved.subkeys.size(); ++i)
    restore_key(path + "\\" + saved.subkey_names[i], saved.subkeys[i]);
}

SetupRegistry::SetupRegistry() {
#ifndef _WIN32
  char dir[] = "/tmp/qorva-setup-XXXXXX";
  if (mkdtemp(dir)) dir_ = dir;
  file_ = dir_ + "/registry.reg";
  setenv("QORVA_REGISTRY", file_.c_str(), 1);
#else
  service_opos_ = save_key(kServiceOpos);
  RegKey::delete_tree(RegRoot::LocalMachine, kServiceOpos);
  // The serial port map is a volatile key that the system makes at start: only its values are
  // taken away for the test, the key stays.
  serial_comm_ = save_key(kSerialComm);
  RegKey map;
  if (RegKey::open(RegRoot::LocalMachine, kSerialComm, RegAccess::Write, map) == RegStatus::Ok)
    for (const auto& [n, v] : serial_comm_.values) map.delete_value(n);
#endif
}

SetupRegistry::~SetupRegistry() {
#ifndef _WIN32
  unsetenv("QORVA_REGISTRY");
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
#else
  restore_key(kServiceOpos, service_opos_);
  RegKey map;
  if (RegKey::open(RegRoot::LocalMachine, kSerialComm, RegAccess::Write, map) == RegStatus::Ok) {
    for (const std::string& n : map.value_names()) map.delete_value(n);
    for (const auto& [n, v] : serial_comm_.values) map.set_string(n, v);
  }
#endif
}

void put(const std::string& path, std::initializer_list<std::pair<const char*, const char*>> values) {
  RegKey key;
  ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, path, key), RegStatus::Ok) << path;
  for (const auto& [n, v] : values) ASSERT_EQ(key.set_string(n, v), RegStatus::Ok) << n;
}

std::optional<std::string> value(const std::string& path, const std::string& name) {
  RegKey key;
  if (RegKey::open(RegRoot::LocalMachine, path, RegAccess::Read, key) != RegStatus::Ok) return std::nullopt;
  return key.get_string(name);
}

std::vector<std::string> value_names(const std::string& path) {
  RegKey key;
  if (RegKey::open(RegRoot::LocalMachine, path, RegAccess::Read, key) != RegStatus::Ok) return {};
  return key.value_names();
}

bool key_exists(const std::string& path) {
  RegKey key;
  return RegKey::open(RegRoot::LocalMachine, path, RegAccess::Read, key) == RegStatus::Ok;
}

namespace {
void dump(const std::string& path, const SavedKey& k, std::string& out) {
  for (const auto& [n, v] : k.values) out += path + "|" + n + "=" + v + "\n";
  for (size_t i = 0; i < k.subkeys.size(); ++i) dump(path + "\\" + k.subkey_names[i], k.subkeys[i], out);
}
}  // namespace

std::string dump_service_opos() {
  std::string out;
  const std::string root = "SOFTWARE\\OLEforRetail";
  dump(root, save_key(root), out);
  return out;
}

}  // namespace setup_test

// The registry the setup tool's tests write. Linux: a registry file of the test's own
// ($QORVA_REGISTRY). Windows: the Wine prefix's registry; the device entries and the serial
// port map are saved before the test, emptied for it, and put back after it.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace setup_test {

inline constexpr const char* kServiceOpos = "SOFTWARE\\OLEforRetail\\ServiceOPOS";
inline constexpr const char* kSerialComm = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

inline std::string device_key(const std::string& cls, const std::string& name) {
  return std::string(kServiceOpos) + "\\" + cls + "\\" + name;
}

// A key with its values and subkeys, to put back as it was.
struct SavedKey {
  bool existed = false;
  std::vector<std::pair<std::string, std::string>> values;
  std::vector<std::string> subkey_names;  // one for each of subkeys
  std::vector<SavedKey> subkeys;
};

SavedKey save_key(const std::string& path);
void restore_key(const std::string& path, const SavedKey& saved);

class SetupRegistry {
 public:
  SetupRegistry();
  ~SetupRegistry();
  SetupRegistry(const SetupRegistry&) = delete;
  SetupRegistry& operator=(const SetupRegistry&) = delete;

#ifndef _WIN32
  const std::string& dir() const { return dir_; }
  const std::string& file() const { return file_; }
#endif

 private:
#ifndef _WIN32
  std::string dir_, file_;
#else
  SavedKey service_opos_, serial_comm_;
#endif
};

// Writes the values into the key (created when missing).
void put(const std::string& path, std::initializer_list<std::pair<const char*, const char*>> values);
std::optional<std::string> value(const std::string& path, const std::string& name);
std::vector<std::string> value_names(const std::string& path);
bool key_exists(const std::string& path);
// Every value of every key below HKLM\SOFTWARE\OLEforRetail, one "key|name=data" line each.
std::string dump_service_opos();

}  // namespace setup_test

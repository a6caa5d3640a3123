// A key tree as canonical text, so that two registries can be compared line for line: one line
// per key and per value, names and data in hex (the bytes in the ANSI code page), sorted.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace regdump {

inline std::string hex(const std::string& s) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0xF];
  }
  return out.empty() ? "." : out;
}

inline void collect(const platform::RegKey& key, const std::string& rel,
                    std::vector<std::string>& lines) {
  lines.push_back("K " + hex(rel));
  for (const std::string& name : key.value_names()) {
    const std::optional<std::string> data = key.get_string(name);
    std::string line = "V " + hex(rel) + " " + hex(name) + " ";
    if (data) {
      line += "=";
      line += hex(*data);
    } else {
      line += "-";
    }
    lines.push_back(std::move(line));
  }
  for (const std::string& sub : key.subkeys()) {
    platform::RegKey child;
    if (key.open_subkey(sub, platform::RegAccess::Read, child) == platform::RegStatus::Ok)
      collect(child, rel.empty() ? sub : rel + "\\" + sub, lines);
  }
}

// The tree below HKEY_LOCAL_MACHINE\path, or "missing\n".
inline std::string dump_tree(const std::string& path) {
  platform::RegKey key;
  if (platform::RegKey::open(platform::RegRoot::LocalMachine, path, platform::RegAccess::Read,
                             key) != platform::RegStatus::Ok)
    return "missing\n";
  std::vector<std::string> lines;
  collect(key, "", lines);
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

}  // namespace regdump

// The machine registry: keys under HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT with REG_SZ values.
// Windows: the Win32 registry API. Elsewhere: one text file in the registry export format
// ("Windows Registry Editor Version 5.00"), at $QORVA_REGISTRY or /etc/qorva/registry.reg, where
// HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\SOFTWARE\Classes as on Windows. Writers lock the file,
// write a whole new file beside it and rename it over the old one, so a reader always sees a
// whole registry and two writers racing lose nothing. A writer waits a bounded time for the
// lock; a path that is a symbolic link is written through to its target.
//
// Key paths use backslashes and are compared without regard to ASCII case, as on Windows.
// Names and data are 8-bit text in the ANSI code page.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class RegRoot { LocalMachine, ClassesRoot };

enum class RegAccess { Read, Write /* full access */ };

// Result of a registry operation, close to the Win32 codes that callers may show.
enum class RegStatus { Ok, NotFound, AccessDenied, Error };

class RegKey {
 public:
  RegKey();
  ~RegKey();
  RegKey(RegKey&&) noexcept;
  RegKey& operator=(RegKey&&) noexcept;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  // Opens an existing key.
  static RegStatus open(RegRoot root, const std::string& path, RegAccess access, RegKey& out);
  // Opens the key, creating it and its missing parents; always full access.
  static RegStatus create(RegRoot root, const std::string& path, RegKey& out);
  // Deletes the key with every subkey below it. NotFound when it does not exist.
  static RegStatus delete_tree(RegRoot root, const std::string& path);

  bool is_open() const;
  void close();

  // A subkey of this key: open (existing) or create.
  RegStatus open_subkey(const std::string& sub, RegAccess access, RegKey& out) const;
  RegStatus create_subkey(const std::string& sub, RegKey& out) const;
  RegStatus delete_subkey_tree(const std::string& sub) const;

  // REG_SZ values; an empty name is the key's default value. Reading a value of another type
  // gives NotFound.
  std::optional<std::string> get_string(const std::string& name) const;
  RegStatus set_string(const std::string& name, const std::string& data) const;
  RegStatus delete_value(const std::string& name) const;

  // Names of the subkeys and of the values (the default value, when set, as ""), in the order
  // the store keeps them.
  std::vector<std::string> subkeys() const;
  std::vector<std::string> value_names() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// A key path as both backends use it: backslash-separated, without empty components (so
// "SOFTWARE\\OLEforRetail\\ServiceOPOS\\" names the key "SOFTWARE\\OLEforRetail\\ServiceOPOS").
std::string normalize_key_path(const std::string& path);

// Whether the registry may be trusted to say which code runs (a class's InprocServer32) and
// which device a service object drives. Windows: always (the registry guards its keys itself).
// Linux: the registry file and its directory must belong to this user or root and be writable
// by no one else (a directory with the sticky bit, as /tmp, may be shared: others cannot replace
// a file in it they do not own), and a symbolic link on the way is followed only when it is
// root's or this user's, or has the owner of what it points to (so a link planted by another
// user is not followed). A file that does not exist holds nothing and is trusted. Otherwise
// false, with *why saying "registry file PATH refused: REASON", which also goes to standard
// error (once while it stays the same). Writing keeps its own checks (the rights to replace the
// file).
bool registry_trusted(std::string* why);

#ifndef _WIN32
// The registry file the Linux backend uses: $QORVA_REGISTRY, else /etc/qorva/registry.reg.
std::string registry_file_path();
// Test hook of the file backend: called by a writer that holds the lock, after the new file is
// complete and flushed and before it replaces the old one (so that a test can stop a writer
// there). Null: none.
void set_registry_before_replace_hook(void (*hook)());
// How long a writer of the file backend waits for the lock that another writer holds before it
// gives up with RegStatus::Error and a line on standard error (default 10000 ms); for tests.
void set_registry_lock_wait_ms(int ms);
#endif

}  // namespace platform

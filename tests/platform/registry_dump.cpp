// The Windows half of the registry cross-check: prints a key tree below HKEY_LOCAL_MACHINE as
// canonical text, or deletes one.
//   registry_dump dump PATH     the tree, as regdump::dump_tree gives it
//   registry_dump delete PATH   deletes the key and everything below it
//   registry_dump prune PATH    deletes the key if it has neither subkeys nor values
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/registry.h"
#include "tests/platform/reg_dump.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: registry_dump dump|delete|prune PATH\n");
    return 2;
  }
  const std::string path = argv[2];
  if (std::strcmp(argv[1], "dump") == 0) {
    const std::string text = regdump::dump_tree(path);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  if (std::strcmp(argv[1], "delete") == 0) {
    const platform::RegStatus s =
        platform::RegKey::delete_tree(platform::RegRoot::LocalMachine, path);
    return s == platform::RegStatus::Ok || s == platform::RegStatus::NotFound ? 0 : 1;
  }
  if (std::strcmp(argv[1], "prune") == 0) {
    platform::RegKey key;
    if (platform::RegKey::open(platform::RegRoot::LocalMachine, path, platform::RegAccess::Read,
                               key) != platform::RegStatus::Ok)
      return 0;
    if (!key.subkeys().empty() || !key.value_names().empty()) return 0;
    key.close();
    return platform::RegKey::delete_tree(platform::RegRoot::LocalMachine, path) ==
                   platform::RegStatus::Ok
               ? 0
               : 1;
  }
  return 2;
}

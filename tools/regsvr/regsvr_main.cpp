// regsvr: registers an in-process COM server, or removes its registration, by calling its
// DllRegisterServer or DllUnregisterServer entry point, as regsvr32 does. On Linux the keys go
// to the registry file ($QORVA_REGISTRY, else /etc/qorva/registry.reg, or --registry FILE).
//
//   regsvr [/u] [/s] [--registry FILE] LIBRARY
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/com.h"
#include "platform/module.h"

namespace {

void usage(std::ostream& out) {
  out << "usage: regsvr [/u] [/s] [--registry FILE] LIBRARY\n"
         "  LIBRARY          the server library (QORVAPTR.dll, libQORVAPTR.so)\n"
         "  /u               remove its registration (DllUnregisterServer)\n"
         "  /s               print nothing on success\n"
         "  --registry FILE  the registry file to write (Linux; else $QORVA_REGISTRY)\n"
         "Exit status: 0 on success, 3 when the library cannot be loaded, 4 when it has no\n"
         "such entry point, 5 when the entry point fails.\n";
}

#ifdef _WIN32
bool use_registry_file(const char*) { return false; }  // the system registry only
#else
bool use_registry_file(const char* file) { return setenv("QORVA_REGISTRY", file, 1) == 0; }
#endif

std::string hex(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false, silent = false;
  std::string library;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "/u" || arg == "-u") unregister = true;
    else if (arg == "/s" || arg == "-s") silent = true;
    else if (arg == "--help" || arg == "-h" || arg == "/?") {
      usage(std::cout);
      return 0;
    } else if (arg == "--registry" && i + 1 < argc) {
      if (!use_registry_file(argv[++i])) {
        std::cerr << "regsvr: --registry is for the registry file of the Linux build" << std::endl;
        return 2;
      }
    } else if (library.empty() && arg[0] != '-' && arg[0] != '/') {
      library = arg;
    } else if (library.empty() && arg[0] == '/' && arg.size() > 2) {
      library = arg;  // an absolute path
    } else {
      usage(std::cerr);
      return 2;
    }
  }
  if (library.empty()) {
    usage(std::cerr);
    return 2;
  }

  platform::ComApartment apartment;
  platform::Module module = platform::Module::load(library);
  if (!module.is_loaded()) {
    std::cerr << "regsvr: cannot load " << library << ": " << module.last_error() << std::endl;
    return 3;
  }
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  using EntryFn = HRESULT(STDMETHODCALLTYPE*)();
  auto fn = reinterpret_cast<EntryFn>(module.symbol(entry));
  if (!fn) {
    std::cerr << "regsvr: " << library << " has no " << entry << ": " << module.last_error() << std::endl;
    return 4;
  }
  const HRESULT hr = fn();
  if (FAILED(hr)) {
    std::cerr << "regsvr: " << entry << " in " << library << " failed: " << hex(hr) << std::endl;
    return 5;
  }
  if (!silent) std::cout << entry << " in " << library << " succeeded." << std::endl;
  return 0;
}

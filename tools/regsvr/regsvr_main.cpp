// regsvr: registers an in-process COM server, or removes its registration, by calling its
// DllRegisterServer or DllUnregisterServer entry point, as regsvr32 does. On Linux the keys go
// to the registry file ($QORVA_REGISTRY, else /etc/qorva/registry.reg, or --registry FILE).
//
//   regsvr [/u] [/s] [--registry FILE] LIBRARY
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/error.h"
#include "platform/module.h"
#include "tools/cli/convention.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
constexpr const char* kSynopsis = "usage: regsvr [/u] [/s] LIBRARY";
#else
constexpr const char* kSynopsis = "usage: regsvr [/u] [/s] [--registry FILE] LIBRARY";
#endif

// Why an entry point failed, as far as can be told: the second line of its message.
std::string failure_reason(HRESULT hr) {
#ifdef _WIN32
  const std::string where = "the system registry";
#else
  const char* env = std::getenv("QORVA_REGISTRY");
  const std::string file = env && *env ? env : "/etc/qorva/registry.reg";
  const std::string where = "the registry file " + file;
  // A writer needs the file's folder: the new file is made there and renamed over the old.
  std::string folder = file.substr(0, file.find_last_of('/') == std::string::npos ? 0 : file.find_last_of('/'));
  if (folder.empty()) folder = file.find('/') == 0 ? "/" : ".";
  if (::access(folder.c_str(), W_OK) != 0) return where + " cannot be written: " + std::strerror(errno);
#endif
  // A failure code of the Win32 facility (0x8007xxxx) carries the system's error code.
  if ((static_cast<uint32_t>(hr) & 0xFFFF0000u) == 0x80070000u) {
    if (const auto text = platform::system_error_text(static_cast<uint32_t>(hr) & 0xFFFFu)) return where + ": " + *text;
  }
  return where + ": the library's entry point gave no further reason";
}

}  // namespace

int main(int argc, char** argv) {
  // regsvr32's switches, in either form.
  std::vector<std::string> args = qorva_cli::arguments(argc, argv);
  for (std::string& a : args) {
    if (a == "/u") a = "-u";
    else if (a == "/s") a = "-s";
    else if (a == "/?") a = "--help";
  }
  CLI::App app("Registers an in-process COM server, or removes its registration, by calling its "
               "DllRegisterServer or DllUnregisterServer entry point, as regsvr32 does.",
               "regsvr");
  qorva_cli::use_convention(app, kSynopsis);
  bool unregister = false, silent = false;
  std::string library, registry;
  app.add_flag("-u", unregister, "(or /u) remove its registration (DllUnregisterServer)");
  app.add_flag("-s", silent, "(or /s) print nothing on success");
#ifndef _WIN32
  app.add_option("--registry", registry, "the registry file to write (else $QORVA_REGISTRY, else "
                 "/etc/qorva/registry.reg)")->type_name("FILE");
#endif
#ifdef _WIN32
  app.add_option("LIBRARY", library, "the server library (QORVAPTR.dll, QorvaPOSPrinter.dll)")->required()->type_name("");
#else
  app.add_option("LIBRARY", library, "the server library (libQORVAPTR.so)")->required()->type_name("");
#endif
  app.footer("Exit status: 0 done; 1 the library has no such entry point; 2 the library cannot be loaded, or "
             "its entry point failed (the registration could not be written); 64 a usage error.\n");
  if (auto status = qorva_cli::parse(app, args, std::cout, std::cerr)) return *status;
#ifndef _WIN32
  if (!registry.empty()) setenv("QORVA_REGISTRY", registry.c_str(), 1);
#endif

  platform::ComApartment apartment;
  platform::Module module = platform::Module::load(library);
  if (!module.is_loaded()) {
    std::cerr << "regsvr: cannot load " << library << ": " << module.last_error() << std::endl;
    return qorva_cli::kExitUnreachable;
  }
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  using EntryFn = HRESULT(STDMETHODCALLTYPE*)();
  auto fn = reinterpret_cast<EntryFn>(module.symbol(entry));
  if (!fn) {
    std::cerr << "regsvr: " << library << " has no " << entry << ": " << module.last_error() << std::endl;
    return qorva_cli::kExitFailed;
  }
  const HRESULT hr = fn();
  if (FAILED(hr)) {
    std::cerr << "regsvr: " << entry << " in " << library << " failed: " << platform::hresult_text(hr) << "\n"
              << "regsvr: " << failure_reason(hr) << std::endl;
    return qorva_cli::kExitUnreachable;  // the registration could not be written
  }
  if (!silent) std::cout << entry << " in " << library << " succeeded." << std::endl;
  return qorva_cli::kExitDone;
}

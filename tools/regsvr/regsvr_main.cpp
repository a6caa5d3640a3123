// regsvr: registers an in-process COM server, or removes its registration, by calling its
// DllRegisterServer or DllUnregisterServer entry point, as regsvr32 does. On Linux the keys go
// to the registry file ($QORVA_REGISTRY, else /etc/qorva/registry.reg, or --registry FILE).
//
//   regsvr [/u] [/s] [--registry FILE] LIBRARY
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/error.h"
#include "platform/module.h"
#include "tools/cli/convention.h"

namespace {

#ifdef _WIN32
constexpr const char* kSynopsis = "usage: regsvr [/u] [/s] LIBRARY";
#else
constexpr const char* kSynopsis = "usage: regsvr [/u] [/s] [--registry FILE] LIBRARY";
#endif

std::string hex(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  return buf;
}

// Where the registration goes, and why an entry point's failure was one: the second line of
// its message.
std::string failure_reason(HRESULT hr) {
#ifdef _WIN32
  const std::string where = "the system registry";
#else
  const char* file = std::getenv("QORVA_REGISTRY");
  const std::string where = std::string("the registry file ") + (file && *file ? file : "/etc/qorva/registry.reg");
#endif
  // A failure code of the Win32 facility (0x8007xxxx) carries the system's error code.
  if ((static_cast<uint32_t>(hr) & 0xFFFF0000u) == 0x80070000u) {
    const uint32_t code = static_cast<uint32_t>(hr) & 0xFFFFu;
    if (code == 5) return where + " cannot be written: access denied (administrator rights or root needed)";
    if (const auto text = platform::system_error_text(code)) return where + ": " + *text;
  }
  return where + ": the library's entry point gave no further reason";
}

// An access that was refused: nothing could be written.
bool is_access_denied(HRESULT hr) { return static_cast<uint32_t>(hr) == 0x80070005u; }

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
  app.add_option("LIBRARY", library, "the server library (QORVAPTR.dll, libQORVAPTR.so)")->required()->type_name("");
  app.footer("Exit status: 0 done; 1 the library has no such entry point, or the entry point failed; 2 the "
             "library cannot be loaded, or the registry cannot be written; 64 a usage error.\n");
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
    std::cerr << "regsvr: " << entry << " in " << library << " failed: " << hex(hr) << "\n"
              << "regsvr: " << failure_reason(hr) << std::endl;
    return is_access_denied(hr) ? qorva_cli::kExitUnreachable : qorva_cli::kExitFailed;
  }
  if (!silent) std::cout << entry << " in " << library << " succeeded." << std::endl;
  return qorva_cli::kExitDone;
}

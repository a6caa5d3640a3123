// Activation of the service object by ProgID through the registry's class keys.
#include "control/service_object.h"

#include <cstdio>

#include "platform/registry.h"
#include "platform/ui.h"
#include "so/com/host_hooks.h"
#include "so/trace/trace.h"

namespace {

void (*g_trace)(const char* line) = nullptr;

// The module's trace lines go to the host's: a test's own receiver, else the host's trace
// (posctl --trace, QORVA_TRACE).
void forward_trace(const TraceLog*, const char* line) {
  if (g_trace)
    g_trace(line);
  else
    TraceLog::Write(nullptr, "%s", line);
}

std::optional<std::string> default_value(const std::string& key) {
  platform::RegKey k;
  if (platform::RegKey::open(platform::RegRoot::ClassesRoot, key, platform::RegAccess::Read, k) !=
      platform::RegStatus::Ok)
    return std::nullopt;
  auto v = k.get_string("");
  if (v && v->empty()) return std::nullopt;
  return v;
}

// The class ID a ProgID names, directly or through its CurVer.
std::optional<std::string> clsid_of(const std::string& progid) {
  if (progid.empty() || progid.find('\\') != std::string::npos) return std::nullopt;
  if (auto clsid = default_value(progid + "\\CLSID")) return clsid;
  auto current = default_value(progid + "\\CurVer");
  if (!current || current->find('\\') != std::string::npos) return std::nullopt;
  return default_value(*current + "\\CLSID");
}

}  // namespace

void set_service_object_trace(void (*trace)(const char* line)) { g_trace = trace; }

std::unique_ptr<ServiceObject> create_service_object(const std::string& progid, std::string* reason) {
  // The class keys name the module that is loaded into this process: a registry that others
  // may write would let them choose it.
  if (!platform::registry_trusted(reason)) return nullptr;
  const auto clsid = clsid_of(progid);
  if (!clsid) {
    *reason = "the service object " + progid + " is not registered (HKEY_CLASSES_ROOT has no class for it)";
    return nullptr;
  }
  const auto path = default_value("CLSID\\" + *clsid + "\\InprocServer32");
  if (!path) {
    *reason = "the class " + *clsid + " of " + progid + " has no InprocServer32 module";
    return nullptr;
  }
  // The module file as the system loads it (Linux: InprocServer32 as written).
  platform::Module module = platform::Module::load(*path);
  if (!module.is_loaded()) {
    *reason = "cannot load the service object's module " + *path + ": " + module.last_error();
    return nullptr;
  }
  IPOSPrinterSO* so = activation_detail::create_instance(*clsid, module, reason);
  if (!so) return nullptr;

  // The module shows its boxes and dialogs through the host's hook, and traces to the host.
  auto attach = reinterpret_cast<QorvaAttachHostFn>(module.symbol(kQorvaAttachHostName));
  if (attach) {
    const bool traced = g_trace || TraceLog::enabled();
    const QorvaHostHooks hooks{sizeof(QorvaHostHooks), &platform::ui_hook, traced ? &forward_trace : nullptr};
    if (FAILED(attach(&hooks))) attach = nullptr;
  }
  return std::make_unique<ServiceObject>(std::move(module), so, attach);
}

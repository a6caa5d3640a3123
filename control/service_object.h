// The service object as the control holds it: an IPOSPrinterSO activated by the ProgID in the
// device entry's default value, as the standard control activates it, and the module that
// serves it. The control calls it only through the interface.
//
// Activation: HKEY_CLASSES_ROOT\<ProgID>\CLSID (or, for a version-independent ProgID, the
// CLSID of the ProgID its CurVer names), then HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32 for
// the module; on Windows the object comes from CoCreateInstance, elsewhere from the module's
// DllGetClassObject. The module is lent the host's user-interface hook and, when one is set,
// a trace handler (so/com/host_hooks.h).
#pragma once

#include <memory>
#include <string>

#include "platform/com.h"
#include "platform/module.h"
#include "so/com/IPOSPrinterSO.h"
#include "so/com/host_hooks.h"

#define QORVA_CONTROL_FORWARD_ROW(id, method, ...) \
  HRESULT method(QORVA_SO_PARAMS(__VA_ARGS__)) { return so_->method(QORVA_SO_NAMES(__VA_ARGS__)); }

class ServiceObject {
 public:
  ServiceObject(platform::Module module, IPOSPrinterSO* so, QorvaAttachHostFn attach)
      : module_(std::move(module)), so_(so), attach_(attach) {}
  ~ServiceObject() {  // the object goes before its module, and the host's hooks with it
    so_->Release();
    if (attach_) attach_(nullptr);
  }
  ServiceObject(const ServiceObject&) = delete;
  ServiceObject& operator=(const ServiceObject&) = delete;

  IPOSPrinterSO* get() const { return so_; }
  QORVA_IPOSPRINTERSO_METHODS(QORVA_CONTROL_FORWARD_ROW)

 private:
  platform::Module module_;
  IPOSPrinterSO* so_;
  QorvaAttachHostFn attach_;  // null when the module takes no hooks
};

// Creates the service object that a device entry's ProgID names; null, with why in *reason,
// when the ProgID is not registered, its class has no module, or the module cannot make it.
std::unique_ptr<ServiceObject> create_service_object(const std::string& progid, std::string* reason);

// Where the trace lines of the service objects activated from now on go (null: nowhere, and
// the service object does not even make them).
void set_service_object_trace(void (*trace)(const char* line));

namespace activation_detail {
// The system's part: the object of a class from its module. Null with *reason on failure.
IPOSPrinterSO* create_instance(const std::string& clsid, const platform::Module& module,
                               std::string* reason);
}  // namespace activation_detail

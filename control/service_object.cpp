// The in-process service object: CPOSPrinterSO behind the control's view of it.
#include "control/service_object.h"

#include "so/core/POSPrinterSO.h"
#include "so/registry/device_registry.h"

namespace {

class DirectServiceObject final : public ServiceObject {
 public:
  QORVA_IPOSPRINTERSO_METHODS(QORVA_SO_FORWARD_ROW)

 private:
  CPOSPrinterSO so_;
};

}  // namespace

// ProgIDs are registry key names, which compare without regard to case.
static bool same_progid(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return i == a.size() && !b[i];
}

std::unique_ptr<ServiceObject> create_service_object(const std::string& progid) {
  if (same_progid(progid, device_registry::kPrinterProgId) || same_progid(progid, device_registry::kPrinterVersionIndependentProgId))
    return std::make_unique<DirectServiceObject>();
  return nullptr;
}

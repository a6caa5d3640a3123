// Activation without a component runtime: the module by dlopen, the object from its class
// object.
#include "control/service_object.h"

#include <cstdio>

namespace activation_detail {

namespace {
// "{D2B79A09-A42C-4F08-97B8-96E892A3DF24}" as a GUID.
bool parse_clsid(const std::string& text, GUID* out) {
  unsigned long d1 = 0;
  unsigned d2 = 0, d3 = 0, b[8] = {};
  int used = 0;
  if (text.size() != 38 ||
      std::sscanf(text.c_str(), "{%8lx-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%n", &d1, &d2, &d3, &b[0], &b[1],
                  &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &used) != 11 ||
      used != 38)
    return false;
  out->Data1 = static_cast<uint32_t>(d1);
  out->Data2 = static_cast<uint16_t>(d2);
  out->Data3 = static_cast<uint16_t>(d3);
  for (int i = 0; i < 8; ++i) out->Data4[i] = static_cast<uint8_t>(b[i]);
  return true;
}
}  // namespace

IPOSPrinterSO* create_instance(const std::string& clsid_text, const platform::Module& module,
                               std::string* reason) {
  GUID clsid{};
  if (!parse_clsid(clsid_text, &clsid)) {
    *reason = "the class ID " + clsid_text + " is not well formed";
    return nullptr;
  }
  using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
  auto get = reinterpret_cast<GetClassObject>(module.symbol("DllGetClassObject"));
  if (!get) {
    *reason = "the service object's module has no DllGetClassObject";
    return nullptr;
  }
  IClassFactory* factory = nullptr;
  HRESULT hr = get(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr) || !factory) {
    *reason = "the service object's module has no class " + clsid_text + " (" + platform::hresult_text(hr) + ")";
    return nullptr;
  }
  IPOSPrinterSO* so = nullptr;
  hr = factory->CreateInstance(nullptr, IID_IPOSPrinterSO, reinterpret_cast<void**>(&so));
  factory->Release();
  if (FAILED(hr) || !so) {
    *reason = "the class " + clsid_text + " gives no IPOSPrinterSO (" + platform::hresult_text(hr) + ")";
    return nullptr;
  }
  return so;
}

}  // namespace activation_detail

// Activation through COM: CoCreateInstance of the class, in-process; the module is loaded once
// more only to lend it the host's hooks.
#include "control/service_object.h"

#include <cstdio>
#include <string>

namespace activation_detail {

IPOSPrinterSO* create_instance(const std::string& clsid_text, const platform::Module&, std::string* reason) {
  const std::wstring wide(clsid_text.begin(), clsid_text.end());
  CLSID clsid{};
  if (FAILED(CLSIDFromString(wide.c_str(), &clsid))) {
    *reason = "the class ID " + clsid_text + " is not well formed";
    return nullptr;
  }
  IPOSPrinterSO* so = nullptr;
  const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPOSPrinterSO,
                                      reinterpret_cast<void**>(&so));
  if (FAILED(hr) || !so) {
    *reason = "CoCreateInstance of " + clsid_text + " failed (" + platform::hresult_text(hr) + ")";
    return nullptr;
  }
  return so;
}

}  // namespace activation_detail

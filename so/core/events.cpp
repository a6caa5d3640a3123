// Events: the service object raises them by calling the control's own methods "SOStatusUpdate"
// and "SOOutputComplete" by name through the dispatch pointer the control gave to OpenService.
#include "so/core/POSPrinterSO.h"

namespace {

// The control's name lookup uses the system's default locale; the call itself the user's.
constexpr LCID kNameLookupLocale = 0x800;
constexpr LCID kInvokeLocale = 0x400;

// Looks the name up anew each time (the control may answer differently after a reload) and
// calls it with the one 32-bit argument. A control that does not know the name, or whose call
// fails, simply does not get the event.
void fire_event(IDispatch* control, const char16_t* name, int32_t value) {
  if (!control) return;
  LPOLESTR names[1] = {reinterpret_cast<LPOLESTR>(const_cast<char16_t*>(name))};
  DISPID id = 0;
  if (FAILED(control->GetIDsOfNames(IID_NULL, names, 1, kNameLookupLocale, &id))) return;

  VARIANTARG arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = value;
  DISPPARAMS params = {&arg, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  control->Invoke(id, IID_NULL, kInvokeLocale, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
  VariantClear(&arg);
  VariantClear(&result);
}

}  // namespace

void SoInternals::fire_status_update(int32_t value) {
  fire_event(control_dispatch(), u"SOStatusUpdate", value);
}

void SoInternals::fire_output_complete(int32_t value) {
  fire_event(control_dispatch(), u"SOOutputComplete", value);
}

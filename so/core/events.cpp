// Events: the service object raises them by calling the control's own methods "SOStatusUpdate",
// "SOOutputComplete" and "SOError" by name through the dispatch pointer the control gave to
// OpenService.
#include "so/core/POSPrinterSO.h"

namespace {

// The control's name lookup uses the system's default locale; the call itself the user's.
constexpr LCID kNameLookupLocale = 0x800;
constexpr LCID kInvokeLocale = 0x400;

// Looks the name up anew each time (the control may answer differently after a reload) and
// calls it with the one 32-bit argument. A control that does not know the name, or whose call
// fails, simply does not get the event.
// Calls the control's method `name` with the arguments (given in the order of the method's
// parameters; IDispatch takes them last first). False when the control does not know the name
// or the call fails.
bool invoke_by_name(IDispatch* control, const char16_t* name, VARIANTARG* args_last_first, unsigned count) {
  if (!control) return false;
  LPOLESTR names[1] = {reinterpret_cast<LPOLESTR>(const_cast<char16_t*>(name))};
  DISPID id = 0;
  if (FAILED(control->GetIDsOfNames(IID_NULL, names, 1, kNameLookupLocale, &id))) return false;
  DISPPARAMS params = {args_last_first, nullptr, count, 0};
  VARIANT result;
  VariantInit(&result);
  const HRESULT hr =
      control->Invoke(id, IID_NULL, kInvokeLocale, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
  VariantClear(&result);
  return SUCCEEDED(hr);
}

VARIANTARG long_arg(int32_t value) {
  VARIANTARG arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = value;
  return arg;
}

void fire_event(IDispatch* control, const char16_t* name, int32_t value) {
  VARIANTARG arg = long_arg(value);
  invoke_by_name(control, name, &arg, 1);
}

}  // namespace

void SoInternals::fire_status_update(int32_t value) {
  fire_event(control_dispatch(), u"SOStatusUpdate", value);
}

void SoInternals::fire_output_complete(int32_t value) {
  fire_event(control_dispatch(), u"SOOutputComplete", value);
}

std::optional<int32_t> SoInternals::fire_error(int32_t result_code, int32_t result_code_extended,
                                               int32_t locus, int32_t default_response) {
  // SOError(ResultCode, ResultCodeExtended, ErrorLocus, *pErrorResponse).
  LONG response = default_response;
  VARIANTARG args[4];
  VariantInit(&args[0]);
  args[0].vt = VT_BYREF | VT_I4;
  args[0].plVal = &response;
  args[1] = long_arg(locus);
  args[2] = long_arg(result_code_extended);
  args[3] = long_arg(result_code);
  if (!invoke_by_name(control_dispatch(), u"SOError", args, 4)) return std::nullopt;
  return static_cast<int32_t>(response);
}

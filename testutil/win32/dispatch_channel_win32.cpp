// The dispatch calls of CPosprinter1 on Windows.
#include "testutil/win32/dispatch_channel_win32.h"

#include <oleauto.h>

#include "platform/text.h"

namespace slipbench {

IDispatchChannel::IDispatchChannel(IDispatch* control) : control_(control) {
  if (control_) control_->AddRef();
}

IDispatchChannel::~IDispatchChannel() {
  if (control_) control_->Release();
}

HRESULT IDispatchChannel::invoke(DISPID dispid, WORD kind, ArgType result_type, const std::vector<Arg>& args,
                                 Arg* result) {
  if (!control_) return E_POINTER;
  // Invoke takes the arguments last first.
  std::vector<VARIANTARG> v(args.size());
  HRESULT hr = S_OK;
  for (size_t i = 0; i < args.size(); ++i) {
    VARIANTARG& a = v[args.size() - 1 - i];
    VariantInit(&a);
    switch (args[i].type) {
      case ArgType::Long:
        a.vt = VT_I4;
        a.lVal = args[i].number;
        break;
      case ArgType::Bool:
        a.vt = VT_BOOL;
        a.boolVal = args[i].number ? VARIANT_TRUE : VARIANT_FALSE;
        break;
      case ArgType::String: {
        const std::u16string wide = platform::ansi_to_wide(args[i].text);
        a.vt = VT_BSTR;
        a.bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()), static_cast<UINT>(wide.size()));
        if (!a.bstrVal) hr = E_OUTOFMEMORY;
        break;
      }
      case ArgType::Empty: hr = DISP_E_TYPEMISMATCH; break;
    }
  }
  DISPID put_id = DISPID_PROPERTYPUT;
  DISPPARAMS params = {v.empty() ? nullptr : v.data(), nullptr, static_cast<UINT>(v.size()), 0};
  if (kind == DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &put_id;
    params.cNamedArgs = 1;
  }
  VARIANT out;
  VariantInit(&out);
  if (hr == S_OK) {
    UINT arg_error = 0;
    hr = control_->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, kind, &params,
                          result_type == ArgType::Empty ? nullptr : &out, nullptr, &arg_error);
  }
  for (VARIANTARG& a : v) VariantClear(&a);
  if (hr == S_OK && result && result_type != ArgType::Empty) {
    const VARTYPE want = result_type == ArgType::Long ? VT_I4 : result_type == ArgType::Bool ? VT_BOOL : VT_BSTR;
    hr = VariantChangeType(&out, &out, 0, want);
    if (hr == S_OK) {
      if (want == VT_I4) *result = Arg::of_long(out.lVal);
      else if (want == VT_BOOL) *result = Arg::of_bool(out.boolVal != VARIANT_FALSE);
      else
        *result = Arg::of_string(platform::wide_to_ansi(
            std::u16string_view(reinterpret_cast<const char16_t*>(out.bstrVal), SysStringLen(out.bstrVal))));
    }
  }
  VariantClear(&out);
  return hr;
}

std::string IDispatchChannel::failure_reason() {
  if (!control_) return {};
  if (!reason_id_) {
    wchar_t name[] = L"FailureReason";
    LPOLESTR names[] = {name};
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(control_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) id = DISPID_UNKNOWN;
    reason_id_ = id;
  }
  if (*reason_id_ == DISPID_UNKNOWN) return {};
  Arg text;
  if (invoke(*reason_id_, DISPATCH_PROPERTYGET, ArgType::String, {}, &text) != S_OK) return {};
  return text.text;
}

}  // namespace slipbench

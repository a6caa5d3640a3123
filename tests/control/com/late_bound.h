// Late-bound calls on the control stand-in's COM object, as the printer test utility and a
// script host make them, for the Windows tests of the object.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace late_bound {

// {CCB90152-B81E-11D2-AB74-0040054C3719}, the POS printer control's class.
constexpr CLSID kControlClsid = {0xCCB90152, 0xB81E, 0x11D2, {0xAB, 0x74, 0x00, 0x40, 0x05, 0x4C, 0x37, 0x19}};
inline const std::string kClassKey = "CLSID\\{CCB90152-B81E-11D2-AB74-0040054C3719}";

// The control's module as Windows names it.
inline std::string control_dll() {
  std::string p = "Z:" + std::string(CONTROL_DLL);
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

// Calls one of the module's entry points without arguments.
inline HRESULT call_entry(const char* name) {
  HMODULE m = LoadLibraryA(control_dll().c_str());
  if (!m) return E_FAIL;
  auto f = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(reinterpret_cast<void*>(GetProcAddress(m, name)));
  const HRESULT hr = f ? f() : E_FAIL;
  FreeLibrary(m);
  return hr;
}

// One late-bound call by dispatch ID, the arguments as given (and cleared after the call).
inline HRESULT invoke(IDispatch* d, DISPID id, WORD flags, std::vector<VARIANT> args, VARIANT* result = nullptr) {
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPID put = DISPID_PROPERTYPUT;
  const bool is_put = flags == DISPATCH_PROPERTYPUT;
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), is_put ? &put : nullptr,
                    static_cast<UINT>(reversed.size()), is_put ? 1u : 0u};
  VARIANT ignored;
  VariantInit(&ignored);
  const HRESULT hr =
      d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result ? result : &ignored, nullptr, nullptr);
  VariantClear(&ignored);
  for (VARIANT& v : args) VariantClear(&v);
  return hr;
}

inline VARIANT i4(LONG v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}
inline VARIANT vbool(bool v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_BOOL;
  x.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
  return x;
}
inline VARIANT bstr(const std::wstring& s) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_BSTR;
  x.bstrVal = SysAllocString(s.c_str());
  return x;
}

// A property's value as a long (-999 when the call or the type fails).
inline LONG get_long(IDispatch* d, DISPID id) {
  VARIANT r;
  VariantInit(&r);
  EXPECT_EQ(invoke(d, id, DISPATCH_PROPERTYGET, {}, &r), S_OK) << id;
  return r.vt == VT_I4 ? r.lVal : -999;
}

}  // namespace late_bound

// The stand-in as a COM object of the tests: IUnknown, IDispatch (by dispatch ID only) and
// IPersistStreamInit.
#include "tests/testutil/standin_dispatch_win32.h"

#include <oleauto.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "control/control_members.h"
#include "control/pos_printer_control.h"

namespace slipbench_test {

namespace {

CPosPrinterControl* g_last = nullptr;

// With SLIPBENCH_STANDIN_LOG naming a file, every call is appended to it as a line, so that a
// test can see what a program calls: "invoke <dispid> <kind>", "load <hex bytes>", "initnew".
void log_line(const std::string& line) {
  const char* path = std::getenv("SLIPBENCH_STANDIN_LOG");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "ab")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}
std::string g_loaded;
bool g_init_new = false;

class StandinDispatch final : public IDispatch, public IPersistStreamInit {
 public:
  StandinDispatch() { g_last = &control_; }
  ~StandinDispatch() {
    if (g_last == &control_) g_last = nullptr;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
      *out = static_cast<IDispatch*>(this);
    } else if (IsEqualIID(iid, IID_IPersistStreamInit) || IsEqualIID(iid, IID_IPersist)) {
      *out = static_cast<IPersistStreamInit*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    if (n) *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    if (!params) return E_POINTER;
    log_line("invoke " + std::to_string(id) + " " + std::to_string(flags));
    const bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    if (put && (params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT))
      return DISP_E_PARAMNOTFOUND;
    if (!put && params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
    std::vector<control::Value> args;
    for (UINT i = params->cArgs; i-- > 0;) {  // the last argument comes first
      const VARIANTARG& a = params->rgvarg[i];
      switch (a.vt) {
        case VT_I4: args.push_back(control::Value::of_long(a.lVal)); break;
        case VT_BOOL: args.push_back(control::Value::of_bool(a.boolVal != VARIANT_FALSE)); break;
        case VT_BSTR:
          args.push_back(control::Value::of_string(
              std::u16string(reinterpret_cast<const char16_t*>(a.bstrVal), SysStringLen(a.bstrVal))));
          break;
        default: return DISP_E_TYPEMISMATCH;
      }
    }
    control::Value out;
    const HRESULT hr = control::invoke(control_, id, put ? DISPATCH_PROPERTYPUT : flags, args, &out);
    if (hr != S_OK || !result) return hr;
    VariantInit(result);
    switch (out.kind) {
      case control::Value::Kind::Long:
        result->vt = VT_I4;
        result->lVal = out.number;
        break;
      case control::Value::Kind::Bool:
        result->vt = VT_BOOL;
        result->boolVal = out.number ? VARIANT_TRUE : VARIANT_FALSE;
        break;
      case control::Value::Kind::String:
        result->vt = VT_BSTR;
        result->bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(out.text.data()),
                                            static_cast<UINT>(out.text.size()));
        break;
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override {
    if (!id) return E_POINTER;
    *id = CLSID_NULL;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Load(IStream* stream) override {
    if (!stream) return E_POINTER;
    std::string state;
    char buf[64];
    ULONG n = 0;
    while (SUCCEEDED(stream->Read(buf, sizeof buf, &n)) && n > 0) state.append(buf, n);
    g_loaded = state;
    std::string hex;
    for (unsigned char c : state) {
      char b[4];
      std::snprintf(b, sizeof b, "%s%02X", hex.empty() ? "" : " ", c);
      hex += b;
    }
    log_line("load " + hex);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Save(IStream*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InitNew() override {
    g_init_new = true;
    log_line("initnew");
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
  CPosPrinterControl control_;
};

}  // namespace

HRESULT create_standin_control(IDispatch** control) {
  if (!control) return E_POINTER;
  g_loaded.clear();
  g_init_new = false;
  *control = static_cast<IDispatch*>(new StandinDispatch);
  return S_OK;
}

CPosPrinterControl* last_standin_control() { return g_last; }
std::string last_loaded_state() { return g_loaded; }
bool last_init_new() { return g_init_new; }

}  // namespace slipbench_test

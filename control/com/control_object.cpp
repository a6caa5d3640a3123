// The control stand-in as a COM object (Windows): an in-process server of its own, registered
// under the standard POS printer control's class ID and ProgID "OPOS.POSPrinter" only where no
// other module holds that class, offering the control's members through IDispatch: the test
// utility's members under the standard control's dispatch IDs, every other member under its
// standard name (and a dispatch ID of this module's own), and FailureReason, why the last Open or
// ClaimDevice failed in the control's words (the same text as the Linux control's
// FailureReason(), for the test utility's second line). It raises the standard control's
// events (StatusUpdateEvent, OutputCompleteEvent, ErrorEvent with its response by reference) to
// its clients through one connection point, which its type library (resource TYPELIB 1)
// describes and IProvideClassInfo hands out, so that a script host or a late-bound client finds
// and sinks them. The events reach the clients on the thread that opened the control.
#include <windows.h>
#include <ole2.h>
#include <olectl.h>

#include <atomic>
#include <cctype>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "control/control_members.h"
#include "control/pos_printer_control.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "so/com/connection_point_enum.h"
#include "so/com/dispparams.h"
#include "so/com/module_info.h"
#include "so/com/registrar.h"

namespace {

// {CCB90152-B81E-11D2-AB74-0040054C3719}, the standard POS printer control's class ID.
constexpr CLSID kControlClsid = {0xCCB90152, 0xB81E, 0x11D2, {0xAB, 0x74, 0x00, 0x40, 0x05, 0x4C, 0x37, 0x19}};
constexpr const char* kControlClassKey = "CLSID\\{CCB90152-B81E-11D2-AB74-0040054C3719}";
// The event interface of QorvaPOSPrinter.idl, {292DA151-CDE6-4600-959C-B0409C534CFF}.
constexpr IID kEventsIid = {0x292DA151, 0xCDE6, 0x4600, {0x95, 0x9C, 0xB0, 0x40, 0x9C, 0x53, 0x4C, 0xFF}};
// The standard control's event dispatch IDs.
constexpr DISPID kDataEvent = 1;
constexpr DISPID kDirectIOEvent = 2;
constexpr DISPID kErrorEvent = 3;
constexpr DISPID kOutputCompleteEvent = 4;
constexpr DISPID kStatusUpdateEvent = 5;
// Dispatch IDs of the members that the test utility does not call: this module's own range.
constexpr DISPID kOwnMethodIds = 0x4000;
constexpr DISPID kOwnPropertyIds = 0x5000;
// FailureReason, a read-only string that is no standard member: outside both ranges above.
constexpr const char* kFailureReasonName = "FailureReason";
constexpr DISPID kFailureReasonId = 0x6000;

std::atomic<long> g_locks{0};

struct Member {
  std::string name;
  DISPID id;
  const control::Method* method;
  const control::Property* property;
};

const std::vector<Member>& members() {
  static const std::vector<Member> table = [] {
    std::vector<Member> out;
    const auto& ms = control::methods();
    for (size_t i = 0; i < ms.size(); ++i) {
      if (ms[i].service_object_only) continue;  // not a member of the standard control
      out.push_back({ms[i].name, ms[i].dispid != control::kNoDispid ? ms[i].dispid : kOwnMethodIds + static_cast<DISPID>(i),
                     &ms[i], nullptr});
    }
    const auto& ps = control::properties();
    for (size_t i = 0; i < ps.size(); ++i)
      out.push_back({ps[i].name, ps[i].dispid != control::kNoDispid ? ps[i].dispid : kOwnPropertyIds + static_cast<DISPID>(i),
                     nullptr, &ps[i]});
    return out;
  }();
  return table;
}

bool same_name(const wchar_t* a, const std::string& b) {
  size_t i = 0;
  for (; a[i] && i < b.size(); ++i)
    if (std::towupper(a[i]) != static_cast<wint_t>(std::toupper(static_cast<unsigned char>(b[i])))) return false;
  return !a[i] && i == b.size();
}

const Member* find(DISPID id) {
  for (const Member& m : members())
    if (m.id == id) return &m;
  return nullptr;
}

VARTYPE variant_type(control::ArgType t) {
  switch (t) {
    case control::ArgType::Long:
    case control::ArgType::LongRef: return VT_I4;
    case control::ArgType::Bool: return VT_BOOL;
    case control::ArgType::String:
    case control::ArgType::StringRef: return VT_BSTR;
  }
  return VT_I4;
}

VARTYPE variant_type(control::PropType t) {
  return t == control::PropType::Long ? VT_I4 : t == control::PropType::Bool ? VT_BOOL : VT_BSTR;
}

// A variant as the value of the given kind (by-reference variants followed), as OLE
// Automation converts it.
bool to_value(const VARIANT& in, VARTYPE vt, control::Value* out) {
  VARIANT tmp;
  VariantInit(&tmp);
  if (FAILED(VariantChangeType(&tmp, const_cast<VARIANT*>(&in), 0, vt))) return false;
  if (vt == VT_I4) *out = control::Value::of_long(tmp.lVal);
  else if (vt == VT_BOOL) *out = control::Value::of_bool(tmp.boolVal != VARIANT_FALSE);
  else *out = control::Value::of_string(std::u16string(reinterpret_cast<const char16_t*>(tmp.bstrVal), SysStringLen(tmp.bstrVal)));
  VariantClear(&tmp);
  return true;
}

void from_value(const control::Value& v, VARTYPE vt, VARIANT* out) {
  VariantInit(out);
  out->vt = vt;
  if (vt == VT_I4) out->lVal = v.number;
  else if (vt == VT_BOOL) out->boolVal = v.number ? VARIANT_TRUE : VARIANT_FALSE;
  else out->bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(v.text.data()), static_cast<UINT>(v.text.size()));
}

// An in/out argument's new value, where the caller passed it by reference.
void write_back(VARIANT* arg, const control::Value& v, VARTYPE vt) {
  if (arg->vt == (VT_BYREF | VT_VARIANT) && arg->pvarVal) {
    VariantClear(arg->pvarVal);
    from_value(v, vt, arg->pvarVal);
  } else if (arg->vt == (VT_BYREF | VT_I4) && vt == VT_I4) {
    *arg->plVal = v.number;
  } else if (arg->vt == (VT_BYREF | VT_BSTR) && vt == VT_BSTR) {
    SysFreeString(*arg->pbstrVal);
    *arg->pbstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(v.text.data()), static_cast<UINT>(v.text.size()));
  }
}

// The class's type information from the module's own type library, loaded on first use.
HRESULT class_type_info(ITypeInfo** info) {
  static std::mutex m;
  static ITypeInfo* cached = nullptr;
  std::lock_guard lock(m);
  if (!cached) {
    ITypeLib* lib = nullptr;
    HRESULT hr = LoadTypeLibEx(qorvaptr::module_path_wide().c_str(), REGKIND_NONE, &lib);
    if (FAILED(hr)) return hr;
    hr = lib->GetTypeInfoOfGuid(kControlClsid, &cached);
    lib->Release();
    if (FAILED(hr)) return hr;
  }
  cached->AddRef();
  *info = cached;
  return S_OK;
}

// The clients' event sinks, each called through its IDispatch by the event's dispatch ID.
class CEventConnections final : public IConnectionPoint {
 public:
  explicit CEventConnections(IConnectionPointContainer* container) : container_(container) {}
  ~CEventConnections() {
    for (auto& c : sinks_) c.second->Release();
  }

  // Its life is the control's.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return platform::query_one_interface<IConnectionPoint>(this, riid, IID_IConnectionPoint, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return container_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return container_->Release(); }

  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override {
    if (!iid) return E_POINTER;
    *iid = kEventsIid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** out) override {
    if (!out) return E_POINTER;
    *out = container_;
    container_->AddRef();
    return S_OK;
  }
  // A sink answers for the event interface or, as a script host's does, for IDispatch.
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!sink) return E_POINTER;
    IDispatch* d = nullptr;
    if (FAILED(sink->QueryInterface(kEventsIid, reinterpret_cast<void**>(&d))) &&
        FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d))))
      return CONNECT_E_CANNOTCONNECT;
    *cookie = ++last_cookie_;
    sinks_.emplace_back(*cookie, d);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it)
      if (it->first == cookie) {
        IDispatch* d = it->second;
        sinks_.erase(it);
        d->Release();
        return S_OK;
      }
    return CONNECT_E_NOCONNECTION;
  }
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;  // the connections are not enumerated
  }

  // Calls every sink with the arguments (last first, as IDispatch takes them), each sink
  // after the one before it; a sink that unadvises meanwhile is not called again.
  void fire(DISPID id, VARIANTARG* args_last_first, UINT count) {
    std::vector<std::pair<DWORD, IDispatch*>> now = sinks_;
    for (auto& c : now) c.second->AddRef();
    for (auto& c : now) {
      DISPPARAMS params{args_last_first, nullptr, count, 0};
      VARIANT result;
      VariantInit(&result);
      c.second->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
      VariantClear(&result);
      c.second->Release();
    }
  }

 private:
  IConnectionPointContainer* container_;
  std::vector<std::pair<DWORD, IDispatch*>> sinks_;
  DWORD last_cookie_ = 0;
};

VARIANTARG long_arg(LONG v) {
  VARIANTARG a;
  VariantInit(&a);
  a.vt = VT_I4;
  a.lVal = v;
  return a;
}

class CPOSPrinterControlObject final : public IDispatch, public IConnectionPointContainer, public IProvideClassInfo2 {
 public:
  CPOSPrinterControlObject() : events_(static_cast<IConnectionPointContainer*>(this)) {
    g_locks.fetch_add(1);
    // The service object's events, on the thread that opened the control, become the
    // standard control's events to the clients.
    control_.set_event_handler([this](const std::string& name, int32_t value) {
      VARIANTARG arg = long_arg(value);
      if (name == "SOStatusUpdate") events_.fire(kStatusUpdateEvent, &arg, 1);
      else if (name == "SOOutputComplete") events_.fire(kOutputCompleteEvent, &arg, 1);
    });
    control_.set_error_handler([this](int32_t rc, int32_t rce, int32_t locus, int32_t response) {
      // ErrorEvent(ResultCode, ResultCodeExtended, ErrorLocus, *pErrorResponse).
      LONG answer = response;
      VARIANTARG args[4] = {{}, long_arg(locus), long_arg(rce), long_arg(rc)};
      VariantInit(&args[0]);
      args[0].vt = VT_BYREF | VT_I4;
      args[0].plVal = &answer;
      events_.fire(kErrorEvent, args, 4);
      return static_cast<int32_t>(answer);
    });
  }
  ~CPOSPrinterControlObject() { g_locks.fetch_sub(1); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) *ppv = static_cast<IDispatch*>(this);
    else if (IsEqualIID(riid, IID_IConnectionPointContainer)) *ppv = static_cast<IConnectionPointContainer*>(this);
    else if (IsEqualIID(riid, IID_IProvideClassInfo) || IsEqualIID(riid, IID_IProvideClassInfo2))
      *ppv = static_cast<IProvideClassInfo2*>(this);
    else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }

  // ---- IConnectionPointContainer: the one connection point, for the events ----------------
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** out) override {
    return qorvaptr::CConnectionPointEnum::create(&events_, nullptr, out);  // it holds the control
  }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(riid, kEventsIid)) return CONNECT_E_NOCONNECTION;
    *out = &events_;
    events_.AddRef();
    return S_OK;
  }

  // ---- IProvideClassInfo2: the class from the type library ---------------------------------
  HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    return class_type_info(info);
  }
  HRESULT STDMETHODCALLTYPE GetGUID(DWORD kind, GUID* guid) override {
    if (!guid) return E_POINTER;
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
      *guid = GUID_NULL;
      return E_INVALIDARG;
    }
    *guid = kEventsIid;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;  // the members are known by name only
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (!names || !ids || count == 0) return E_INVALIDARG;
    HRESULT hr = S_OK;
    ids[0] = DISPID_UNKNOWN;
    for (const Member& m : members())
      if (same_name(names[0], m.name)) {
        ids[0] = m.id;
        break;
      }
    if (ids[0] == DISPID_UNKNOWN && same_name(names[0], kFailureReasonName)) ids[0] = kFailureReasonId;
    if (ids[0] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    for (UINT i = 1; i < count; ++i) {  // arguments are passed by position only
      ids[i] = DISPID_UNKNOWN;
      hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO*, UINT* arg_error) override {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (id == kFailureReasonId) return failure_reason(flags, params, result);
    const Member* m = find(id);
    if (!m) return DISP_E_MEMBERNOTFOUND;
    if (const HRESULT hr = qorvaptr::check_dispparams(params); FAILED(hr)) return hr;
    if (m->method && (flags & DISPATCH_METHOD)) return call(*m->method, params, result, arg_error);
    if (!m->property) return DISP_E_MEMBERNOTFOUND;
    const control::Property& p = *m->property;
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
      if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
      if (params->cNamedArgs != 1 || !params->rgdispidNamedArgs || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
        return DISP_E_PARAMNOTFOUND;
      control::Value v;
      if (!to_value(params->rgvarg[0], variant_type(p.type), &v)) {
        if (arg_error) *arg_error = 0;
        return DISP_E_TYPEMISMATCH;
      }
      return control::put_property(control_, p, v) ? S_OK : DISP_E_TYPEMISMATCH;
    }
    if (flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) {
      if (params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
      if (result) from_value(control::get_property(control_, p), variant_type(p.type), result);
      return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  // Reads only: the reason is the control's, kept until its next Open or ClaimDevice.
  HRESULT failure_reason(WORD flags, DISPPARAMS* params, VARIANT* result) {
    if (const HRESULT hr = qorvaptr::check_dispparams(params); FAILED(hr)) return hr;
    if (!(flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD))) return DISP_E_MEMBERNOTFOUND;
    if (params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
    if (result) {
      const std::u16string text = platform::ansi_to_wide(control_.FailureReason());
      VariantInit(result);
      result->vt = VT_BSTR;
      result->bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
      if (!result->bstrVal) {
        result->vt = VT_EMPTY;
        return E_OUTOFMEMORY;
      }
    }
    return S_OK;
  }

  HRESULT call(const control::Method& method, DISPPARAMS* params, VARIANT* result, UINT* arg_error) {
    if (params->cNamedArgs) return DISP_E_NONAMEDARGS;
    if (params->cArgs > method.args.size()) return DISP_E_BADPARAMCOUNT;
    std::vector<control::Value> args(params->cArgs);
    for (UINT i = 0; i < params->cArgs; ++i) {
      const UINT position = params->cArgs - 1 - i;  // last argument first
      if (!to_value(params->rgvarg[position], variant_type(method.args[i]), &args[i])) {
        if (arg_error) *arg_error = position;
        return DISP_E_TYPEMISMATCH;
      }
    }
    const UINT given = params->cArgs;
    const control::CallResult r = control::call_method(control_, method, args);
    if (!r.ok) return r.bad_count ? DISP_E_BADPARAMCOUNT : DISP_E_TYPEMISMATCH;
    for (UINT i = 0; i < given; ++i)
      if (method.args[i] == control::ArgType::LongRef || method.args[i] == control::ArgType::StringRef)
        write_back(&params->rgvarg[given - 1 - i], args[i], variant_type(method.args[i]));
    if (result) {
      VariantInit(result);
      result->vt = VT_I4;
      result->lVal = r.result;
    }
    return S_OK;
  }

  ULONG refs_ = 0;
  CEventConnections events_;  // outlives control_, whose events it passes on
  CPosPrinterControl control_;
};

class CControlFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return platform::query_one_interface<IClassFactory>(this, riid, IID_IClassFactory, ppv);
  }
  // One class object for the module's life; the references callers hold keep the module loaded.
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(refs_.fetch_add(1) + 2); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(refs_.fetch_sub(1)); }
  bool held() const { return refs_.load() > 0; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* object = new (std::nothrow) CPOSPrinterControlObject;
    if (!object) return E_OUTOFMEMORY;
    object->AddRef();
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) g_locks.fetch_add(1);
    else g_locks.fetch_sub(1);
    return S_OK;
  }

 private:
  std::atomic<long> refs_{0};  // the callers' references
};

CControlFactory g_factory;

// The module registered for the control's class, if any.
std::optional<std::string> registered_module() {
  platform::RegKey key;
  if (platform::RegKey::open(platform::RegRoot::ClassesRoot, std::string(kControlClassKey) + "\\InprocServer32",
                             platform::RegAccess::Read, key) != platform::RegStatus::Ok)
    return std::nullopt;
  return key.get_string("");
}

bool is_this_module(const std::string& path) {
  return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, path.c_str(), -1, qorvaptr::module_path().c_str(), -1) ==
         CSTR_EQUAL;
}

}  // namespace

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualCLSID(rclsid, kControlClsid)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, ppv);
}

STDAPI DllCanUnloadNow() { return g_locks.load() == 0 && !g_factory.held() ? S_OK : S_FALSE; }

// Never takes the class over from another module (a real control installed): then nothing is
// written and the class is said to be another's.
STDAPI DllRegisterServer() {
  const auto current = registered_module();
  if (current && !current->empty() && !is_this_module(*current)) return SELFREG_E_CLASS;
  const HRESULT hr = registrar::run(qorvaptr::registration_script(), registrar::Mode::Register,
                                    {{"MODULE", qorvaptr::module_path()}});
  if (FAILED(hr)) return hr;
  return qorvaptr::register_type_library();
}

// Removes only this module's own registration.
STDAPI DllUnregisterServer() {
  const auto current = registered_module();
  if (current && !current->empty() && !is_this_module(*current)) return S_OK;
  const HRESULT hr = registrar::run(qorvaptr::registration_script(), registrar::Mode::Unregister,
                                    {{"MODULE", qorvaptr::module_path()}});
  const HRESULT tl = qorvaptr::unregister_type_library();
  return FAILED(hr) ? hr : tl;
}

// The POS printer control stand-in: device lookup, the service object's life, the result
// convention and the event sink.
#include "control/pos_printer_control.h"

#include "platform/registry.h"
#include "platform/text.h"
#include "so/opos/opos.h"
#include "so/opos/property_table.h"
#include "so/trace/trace.h"
#include "so/registry/device_registry.h"
#include "so/registry/registry_text.h"

#ifndef STDMETHODCALLTYPE
#define STDMETHODCALLTYPE
#endif

using namespace opos;

namespace {

// The control's own members answering the service object's events.
constexpr DISPID kDispidStatusUpdate = 1;
constexpr DISPID kDispidOutputComplete = 2;
constexpr DISPID kDispidError = 3;
constexpr const char* kStatusUpdate = "SOStatusUpdate";
constexpr const char* kOutputComplete = "SOOutputComplete";
constexpr const char* kError = "SOError";

// Member names compare without regard to ASCII case, as IDispatch name lookups do.
bool same_name(const OLECHAR* wide, const char* name) {
  if (!wide) return false;
  size_t i = 0;
  for (; wide[i] && name[i]; ++i) {
    char16_t a = static_cast<char16_t>(wide[i]);
    char16_t b = static_cast<unsigned char>(name[i]);
    if (a >= u'a' && a <= u'z') a = static_cast<char16_t>(a - u'a' + u'A');
    if (b >= u'a' && b <= u'z') b = static_cast<char16_t>(b - u'a' + u'A');
    if (a != b) return false;
  }
  return !wide[i] && !name[i];
}

}  // namespace

// The device name for an Open: a device key of that name, else a logical name of the class
// key that names a device; and the ProgID in the device key's default value.
bool CPosPrinterControl::FindDeviceEntry(const std::string& name, std::string* device, std::string* progid) {
  using platform::RegKey;
  if (name.empty() || name.find('\\') != std::string::npos) return false;
  RegKey cls;
  if (RegKey::open(platform::RegRoot::LocalMachine,
                   device_registry::class_key_path(device_registry::kClassPOSPrinter),
                   platform::RegAccess::Read, cls) != platform::RegStatus::Ok)
    return false;
  RegKey entry;
  *device = name;
  if (cls.open_subkey(name, platform::RegAccess::Read, entry) != platform::RegStatus::Ok) {
    const auto target = cls.get_string(name);
    if (!target || target->empty() || target->find('\\') != std::string::npos) return false;
    *device = *target;
    if (cls.open_subkey(*device, platform::RegAccess::Read, entry) != platform::RegStatus::Ok) return false;
  }
  const auto id = entry.get_string(device_registry::kValueDefault);
  if (!id || id->empty()) return false;
  *progid = *id;
  return true;
}

// ---- the event sink ------------------------------------------------------------------------

// The control's dispatch interface as the service object sees it: it answers the three event
// names and passes each call on to the application's handler. It lives as long as the
// control, so its reference count only keeps the interface's rules.
class CPosPrinterControl::EventSink final : public IDispatch {
 public:
  EventHandler handler;
  ErrorHandler error_handler;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return platform::query_one_interface<IDispatch>(this, riid, IID_IDispatch, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return refs_ > 1 ? --refs_ : 1; }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(uint32_t* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(uint32_t, LCID, ITypeInfo** ppTInfo) override {
    if (ppTInfo) *ppTInfo = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* rgszNames, uint32_t cNames, LCID,
                                          DISPID* rgDispId) override {
    if (!rgszNames || !rgDispId || cNames == 0) return E_INVALIDARG;
    HRESULT hr = S_OK;
    if (same_name(rgszNames[0], kStatusUpdate)) rgDispId[0] = kDispidStatusUpdate;
    else if (same_name(rgszNames[0], kOutputComplete)) rgDispId[0] = kDispidOutputComplete;
    else if (same_name(rgszNames[0], kError)) rgDispId[0] = kDispidError;
    else { rgDispId[0] = -1; hr = DISP_E_UNKNOWNNAME; }
    for (uint32_t i = 1; i < cNames; ++i) {  // the events have no named parameters
      rgDispId[i] = -1;
      hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID, LCID, WORD wFlags,
                                   DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO*,
                                   uint32_t* puArgErr) override {
    const char* name = dispIdMember == kDispidStatusUpdate     ? kStatusUpdate
                       : dispIdMember == kDispidOutputComplete ? kOutputComplete
                                                               : nullptr;
    if (dispIdMember == kDispidError) return invoke_error(wFlags, pDispParams, pVarResult, puArgErr);
    if (!name) return DISP_E_MEMBERNOTFOUND;
    if (!(wFlags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    if (!pDispParams || pDispParams->cArgs != 1 || !pDispParams->rgvarg) return DISP_E_BADPARAMCOUNT;
    if (pDispParams->cNamedArgs != 0) return DISP_E_PARAMNOTFOUND;
    const VARIANTARG& arg = pDispParams->rgvarg[0];
    int32_t value = 0;
    if (arg.vt == VT_I4) value = arg.lVal;
    else if (arg.vt == VT_I2) value = arg.iVal;
    else if (arg.vt == (VT_I4 | VT_BYREF) && arg.plVal) value = *arg.plVal;
    else {
      if (puArgErr) *puArgErr = 0;
      return DISP_E_TYPEMISMATCH;
    }
    if (pVarResult) VariantInit(pVarResult);
    if (handler) handler(name, value);
    return S_OK;
  }

 private:
  // SOError(ResultCode, ResultCodeExtended, ErrorLocus, *pErrorResponse): the arguments come
  // last first; the response is written back through its reference.
  HRESULT invoke_error(WORD wFlags, DISPPARAMS* p, VARIANT* pVarResult, uint32_t* puArgErr) {
    if (!(wFlags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    if (!p || p->cArgs != 4 || !p->rgvarg) return DISP_E_BADPARAMCOUNT;
    if (p->cNamedArgs != 0) return DISP_E_PARAMNOTFOUND;
    for (uint32_t i = 1; i < 4; ++i)
      if (p->rgvarg[i].vt != VT_I4) {
        if (puArgErr) *puArgErr = i;
        return DISP_E_TYPEMISMATCH;
      }
    if (p->rgvarg[0].vt != (VT_I4 | VT_BYREF) || !p->rgvarg[0].plVal) {
      if (puArgErr) *puArgErr = 0;
      return DISP_E_TYPEMISMATCH;
    }
    LONG* response = p->rgvarg[0].plVal;
    if (pVarResult) VariantInit(pVarResult);
    *response = error_handler ? error_handler(p->rgvarg[3].lVal, p->rgvarg[2].lVal, p->rgvarg[1].lVal, *response)
                              : OPOS_ER_CLEAR;
    return S_OK;
  }

  ULONG refs_ = 1;
};

// ---- the control ---------------------------------------------------------------------------

CPosPrinterControl::CPosPrinterControl(EventHandler on_event) : sink_(std::make_unique<EventSink>()) {
  TraceLog::use_file_from_environment();  // so that a failed Open traces why, too
  sink_->handler = std::move(on_event);
}

CPosPrinterControl::~CPosPrinterControl() {
  if (so_) Close();
}

void CPosPrinterControl::set_event_handler(EventHandler on_event) { sink_->handler = std::move(on_event); }
void CPosPrinterControl::set_error_handler(ErrorHandler on_error) { sink_->error_handler = std::move(on_error); }

IDispatch* CPosPrinterControl::dispatch() { return sink_.get(); }

// The service object's own words for its last failure; empty from an object that has none.
std::string CPosPrinterControl::service_object_reason(ServiceObject& so) {
  BStr text;
  if (FAILED(so.GetPropertyString(opos::PIDX_QorvaFailureReason, text.out()))) return {};
  return platform::wide_to_ansi(text.view());
}

LONG CPosPrinterControl::own(LONG result) {
  own_result_ = result;
  own_result_extended_ = 0;
  refused_ = false;
  return result;
}

LONG CPosPrinterControl::refuse(LONG result) {
  own(result);
  refused_ = true;
  return result;
}

template <class Call>
LONG CPosPrinterControl::call(Call&& c) {
  if (!so_) return own(OPOS_E_CLOSED);
  LONG rc = OPOS_SUCCESS;
  const HRESULT hr = c(*so_, &rc);
  return own(hr != 0 ? static_cast<LONG>(hr) : rc);
}

LONG CPosPrinterControl::Open(const std::string& DeviceName) {
  if (so_) return refuse(OPOS_E_ILLEGAL);
  open_failure_.clear();
  failure_reason_.clear();
  std::string device, progid;
  if (!FindDeviceEntry(DeviceName, &device, &progid)) {
    open_failure_ = "no device entry or logical name " + DeviceName + " names a service object";
    failure_reason_ = open_failure_ + "\n" + device_registry::class_devices_text(device_registry::kClassPOSPrinter);
    SO_TRACE(nullptr, "CPosPrinterControl::Open(): %s", failure_reason_.substr(failure_reason_.find('\n') + 1).c_str());
    SO_TRACE(nullptr, "CPosPrinterControl::Open(): no device entry or logical name %s under HKEY_LOCAL_MACHINE\\%s, "
             "or no ProgID in its default value", DeviceName.c_str(),
             device_registry::class_key_path(device_registry::kClassPOSPrinter).c_str());
    return own(OPOS_E_NOSERVICE);
  }
  std::unique_ptr<ServiceObject> so = create_service_object(progid, &open_failure_);
  if (!so) {
    failure_reason_ = open_failure_ + "\nthe ProgID " + progid + " of " + device + " was read from " +
                      device_registry::registry_source();
    SO_TRACE(nullptr, "CPosPrinterControl::Open(): %s", open_failure_.c_str());
    return own(OPOS_E_NOSERVICE);
  }

  BStr device_class = BStr::from_ansi(device_registry::kClassPOSPrinter);
  BStr device_name = BStr::from_ansi(device);
  LONG rc = OPOS_SUCCESS;
  const HRESULT hr = so->OpenService(device_class.get(), device_name.get(), dispatch(), &rc);
  LONG result = hr != 0 ? static_cast<LONG>(hr) : rc;
  if (FAILED(hr)) result = OPOS_E_FAILURE;  // a failure of the call itself, not an OPOS code
  if (result != OPOS_SUCCESS) {
    const std::string why = service_object_reason(*so);
    if (!why.empty()) failure_reason_ = why + "\nthe device entry of " + device + " was read from " +
                                        device_registry::registry_source();
    return own(result);  // the service object goes with `so`
  }
  so_ = std::move(so);
  return own(OPOS_SUCCESS);
}

LONG CPosPrinterControl::Close() {
  if (!so_) return own(OPOS_E_CLOSED);
  LONG rc = OPOS_SUCCESS;
  const HRESULT hr = so_->CloseService(&rc);
  so_.reset();
  return own(hr != 0 ? static_cast<LONG>(hr) : rc);
}

LONG CPosPrinterControl::ClaimDevice(LONG Timeout) {
  failure_reason_.clear();
  const LONG result = call([&](ServiceObject& so, LONG* rc) { return so.ClaimDevice(Timeout, rc); });
  if (result != OPOS_SUCCESS && so_) failure_reason_ = service_object_reason(*so_);
  return result;
}
LONG CPosPrinterControl::ReleaseDevice() {
  return call([&](ServiceObject& so, LONG* rc) { return so.ReleaseDevice(rc); });
}
LONG CPosPrinterControl::CheckHealth(LONG Level) {
  return call([&](ServiceObject& so, LONG* rc) { return so.CheckHealth(Level, rc); });
}
LONG CPosPrinterControl::ClearOutput() {
  return call([&](ServiceObject& so, LONG* rc) { return so.ClearOutput(rc); });
}

LONG CPosPrinterControl::DirectIO(LONG Command, LONG* pData, std::u16string* pString) {
  LONG data = pData ? *pData : 0;
  BStr text(pString ? std::u16string_view(*pString) : std::u16string_view());
  const LONG result = call([&](ServiceObject& so, LONG* rc) {
    BSTR s = text.release();
    const HRESULT hr = so.DirectIO(Command, &data, &s, rc);
    text = BStr::attach(s);
    return hr;
  });
  if (!so_) return result;
  if (pData) *pData = data;
  if (pString) pString->assign(text.view());
  return result;
}

LONG CPosPrinterControl::BeginInsertion(LONG Timeout) {
  return call([&](ServiceObject& so, LONG* rc) { return so.BeginInsertion(Timeout, rc); });
}
LONG CPosPrinterControl::BeginRemoval(LONG Timeout) {
  return call([&](ServiceObject& so, LONG* rc) { return so.BeginRemoval(Timeout, rc); });
}
LONG CPosPrinterControl::ChangePrintSide(LONG Side) {
  return call([&](ServiceObject& so, LONG* rc) { return so.ChangePrintSide(Side, rc); });
}
LONG CPosPrinterControl::CutPaper(LONG Percentage) {
  return call([&](ServiceObject& so, LONG* rc) { return so.CutPaper(Percentage, rc); });
}
LONG CPosPrinterControl::EndInsertion() {
  return call([&](ServiceObject& so, LONG* rc) { return so.EndInsertion(rc); });
}
LONG CPosPrinterControl::EndRemoval() {
  return call([&](ServiceObject& so, LONG* rc) { return so.EndRemoval(rc); });
}
LONG CPosPrinterControl::MarkFeed(LONG Type) {
  return call([&](ServiceObject& so, LONG* rc) { return so.MarkFeed(Type, rc); });
}

LONG CPosPrinterControl::PrintBarCode(LONG Station, const std::u16string& Data, LONG Symbology,
                                      LONG Height, LONG Width, LONG Alignment, LONG TextPosition) {
  BStr data(Data);
  return call([&](ServiceObject& so, LONG* rc) {
    return so.PrintBarCode(Station, data.get(), Symbology, Height, Width, Alignment, TextPosition, rc);
  });
}
LONG CPosPrinterControl::PrintBitmap(LONG Station, const std::u16string& FileName, LONG Width,
                                     LONG Alignment) {
  BStr file(FileName);
  return call([&](ServiceObject& so, LONG* rc) {
    return so.PrintBitmap(Station, file.get(), Width, Alignment, rc);
  });
}
LONG CPosPrinterControl::PrintImmediate(LONG Station, const std::u16string& Data) {
  BStr data(Data);
  return call([&](ServiceObject& so, LONG* rc) { return so.PrintImmediate(Station, data.get(), rc); });
}
LONG CPosPrinterControl::PrintNormal(LONG Station, const std::u16string& Data) {
  BStr data(Data);
  return call([&](ServiceObject& so, LONG* rc) { return so.PrintNormal(Station, data.get(), rc); });
}
LONG CPosPrinterControl::PrintTwoNormal(LONG Stations, const std::u16string& Data1,
                                        const std::u16string& Data2) {
  BStr data1(Data1), data2(Data2);
  return call([&](ServiceObject& so, LONG* rc) {
    return so.PrintTwoNormal(Stations, data1.get(), data2.get(), rc);
  });
}
LONG CPosPrinterControl::RotatePrint(LONG Station, LONG Rotation) {
  return call([&](ServiceObject& so, LONG* rc) { return so.RotatePrint(Station, Rotation, rc); });
}
LONG CPosPrinterControl::SetBitmap(LONG BitmapNumber, LONG Station, const std::u16string& FileName,
                                   LONG Width, LONG Alignment) {
  BStr file(FileName);
  return call([&](ServiceObject& so, LONG* rc) {
    return so.SetBitmap(BitmapNumber, Station, file.get(), Width, Alignment, rc);
  });
}
LONG CPosPrinterControl::SetLogo(LONG Location, const std::u16string& Data) {
  BStr data(Data);
  return call([&](ServiceObject& so, LONG* rc) { return so.SetLogo(Location, data.get(), rc); });
}
LONG CPosPrinterControl::TransactionPrint(LONG Station, LONG Control) {
  return call([&](ServiceObject& so, LONG* rc) { return so.TransactionPrint(Station, Control, rc); });
}
LONG CPosPrinterControl::ValidateData(LONG Station, const std::u16string& Data) {
  BStr data(Data);
  // The one method without a result argument: its return value is its result.
  return call([&](ServiceObject& so, LONG*) { return so.ValidateData(Station, data.get()); });
}

LONG CPosPrinterControl::COFreezeEvents(bool Freeze) {
  return call([&](ServiceObject& so, LONG* rc) {
    return so.COFreezeEvents(Freeze ? VARIANT_TRUE : VARIANT_FALSE, rc);
  });
}

LONG CPosPrinterControl::CallServiceObject(const so_methods::Method& method, so_methods::Slot* slots) {
  if (method.dispid == 1 || method.dispid == 2) return refuse(OPOS_E_ILLEGAL);  // Open and Close
  const std::string_view name = method.name;
  if (name == "GetPropertyNumber" || name == "SetPropertyNumber" || name == "GetPropertyString" ||
      name == "SetPropertyString") {
    if (!so_) return own(OPOS_E_CLOSED);
    return so_methods::call(*so_, method.dispid, slots);
  }
  const bool claim = name == "ClaimDevice";
  if (claim) failure_reason_.clear();
  const LONG r = call([&](ServiceObject& so, LONG* rc) {
    so_methods::Slot* result = method.has_result() ? &slots[method.arg_count - 1] : nullptr;
    if (result) result->number = *rc;
    const HRESULT hr = so_methods::call(so, method.dispid, slots);
    if (result) *rc = result->number;
    return hr;
  });
  if (claim && r != OPOS_SUCCESS && so_) failure_reason_ = service_object_reason(*so_);
  return r;
}

// ---- properties ----------------------------------------------------------------------------

LONG CPosPrinterControl::ResultCode() {
  if (!so_ || refused_) return own_result_;
  LONG v = 0;
  so_->GetPropertyNumber(PIDX_ResultCode, &v);
  return v;
}

LONG CPosPrinterControl::ResultCodeExtended() {
  if (!so_ || refused_) return own_result_extended_;
  LONG v = 0;
  so_->GetPropertyNumber(PIDX_ResultCodeExtended, &v);
  return v;
}

LONG CPosPrinterControl::State() {
  if (!so_) return OPOS_S_CLOSED;
  LONG v = 0;
  so_->GetPropertyNumber(PIDX_State, &v);
  return v;
}

LONG CPosPrinterControl::GetNumberProperty(int32_t pidx) {
  if (pidx == PIDX_ResultCode) return ResultCode();
  if (pidx == PIDX_ResultCodeExtended) return ResultCodeExtended();
  if (pidx == PIDX_State) return State();
  if (!so_) return 0;
  LONG v = 0;
  so_->GetPropertyNumber(pidx, &v);
  return v;
}

void CPosPrinterControl::SetNumberProperty(int32_t pidx, LONG value) {
  if (!so_) {
    own(OPOS_E_CLOSED);
    return;
  }
  refused_ = false;  // the service object stores this write's result
  so_->SetPropertyNumber(pidx, value);
}

std::u16string CPosPrinterControl::GetStringProperty(int32_t pidx) {
  std::u16string s;
  if (so_) SOGetPropertyString(pidx, &s);
  return s;
}

void CPosPrinterControl::SetStringProperty(int32_t pidx, const std::u16string& value) {
  if (!so_) {
    own(OPOS_E_CLOSED);
    return;
  }
  refused_ = false;  // the service object stores this write's result
  SOSetPropertyString(pidx, value);
}

HRESULT CPosPrinterControl::SOGetPropertyNumber(LONG PropIndex, LONG* pNumber) {
  if (!so_) return own(OPOS_E_CLOSED);
  return so_->GetPropertyNumber(PropIndex, pNumber);
}

HRESULT CPosPrinterControl::SOSetPropertyNumber(LONG PropIndex, LONG Number) {
  if (!so_) return own(OPOS_E_CLOSED);
  refused_ = false;  // the service object stores this write's result
  return so_->SetPropertyNumber(PropIndex, Number);
}

HRESULT CPosPrinterControl::SOGetPropertyString(LONG PropIndex, std::u16string* pString, bool* is_null) {
  if (!so_) return own(OPOS_E_CLOSED);
  BStr text;
  const HRESULT hr = so_->GetPropertyString(PropIndex, text.out());
  if (is_null) *is_null = text.get() == nullptr;
  if (pString) pString->assign(text.view());
  return hr;
}

HRESULT CPosPrinterControl::SOSetPropertyString(LONG PropIndex, const std::u16string& String) {
  if (!so_) return own(OPOS_E_CLOSED);
  refused_ = false;  // the service object stores this write's result
  BStr text(String);
  return so_->SetPropertyString(PropIndex, text.get());
}

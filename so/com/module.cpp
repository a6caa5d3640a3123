// QORVAPTR's COM frame: the module's lock count, the class object of POSPrinterSO, the object
// itself (its connection-point container, with no connection points, and its dual interface,
// which hands every call to one CPOSPrinterSO) and the in-process server's entry points.
#include <atomic>
#include <map>
#include <mutex>
#include <new>

#include "so/com/connection_point_enum.h"
#include "so/com/dispparams.h"
#include "so/com/frame.h"
#include "so/com/host_hooks.h"
#include "so/com/registrar.h"
#include "so/core/POSPrinterSO.h"
#include "so/trace/trace.h"

namespace qorvaptr {
namespace {

std::atomic<long> g_module_locks{0};

void lock_module() { g_module_locks.fetch_add(1); }
void unlock_module() { g_module_locks.fetch_sub(1); }

void hold_module(bool hold) { hold ? lock_module() : unlock_module(); }

// The POSPrinterSO object. Its two interface tables come first, the connection-point
// container's and then the dual interface's; the service object follows. Created aggregated,
// its interfaces' IUnknown methods go to the outer object and the outer object holds the inner
// IUnknown (`inner_`), which owns the object's life.
class CPOSPrinterSOObject final : public IConnectionPointContainer, public IPOSPrinterSO {
 public:
  explicit CPOSPrinterSOObject(IUnknown* outer) : inner_(this), outer_(outer ? outer : &inner_) {
    lock_module();
  }
  ~CPOSPrinterSOObject() { unlock_module(); }
  CPOSPrinterSOObject(const CPOSPrinterSOObject&) = delete;
  CPOSPrinterSOObject& operator=(const CPOSPrinterSOObject&) = delete;

  IUnknown* inner() { return &inner_; }

  // ---- IUnknown, delegated -----------------------------------------------------------------
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return outer_->QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return outer_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return outer_->Release(); }

  // ---- IConnectionPointContainer -----------------------------------------------------------
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** out) override {
    return CConnectionPointEnum::create(nullptr, hold_module, out);  // there are none
  }
  // Events reach the control through the dispatch pointer OpenService receives instead.
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID, IConnectionPoint** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return CONNECT_E_NOCONNECTION;
  }

  // ---- IDispatch, through the type information ---------------------------------------------
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(uint32_t* count) override { return type_info_count(count); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** info) override {
    return type_info(index, lcid, info);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, uint32_t count, LCID lcid,
                                          DISPID* ids) override {
    if (!IsEqualGUID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    return ids_of_names(names, count, lcid, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* excep, uint32_t* arg_error) override {
    if (!IsEqualGUID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (const HRESULT hr = check_dispparams(params); FAILED(hr)) return hr;
    return invoke(static_cast<IPOSPrinterSO*>(this), id, flags, params, result, excep, arg_error);
  }

  // ---- IPOSPrinterSO: every method is the service object's ---------------------------------
  QORVA_IPOSPRINTERSO_METHODS(QORVA_SO_FORWARD_ROW)

 private:
  // The object's own IUnknown, which the outer object of an aggregate holds.
  class Inner final : public IUnknown {
   public:
    explicit Inner(CPOSPrinterSOObject* self) : self_(self) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
      if (!ppv) return E_POINTER;
      CPOSPrinterSOObject* o = self_;
      if (IsEqualGUID(riid, IID_IUnknown)) *ppv = static_cast<IUnknown*>(this);
      else if (IsEqualGUID(riid, IID_IPOSPrinterSO) || IsEqualGUID(riid, IID_IDispatch))
        *ppv = static_cast<IPOSPrinterSO*>(o);
      else if (IsEqualGUID(riid, IID_IConnectionPointContainer))
        *ppv = static_cast<IConnectionPointContainer*>(o);
      else {
        *ppv = nullptr;
        return E_NOINTERFACE;
      }
      static_cast<IUnknown*>(*ppv)->AddRef();
      return S_OK;
    }
    // The apartment model: one thread uses the object, so a plain counter.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
      const ULONG n = --refs_;
      if (n == 0) delete self_;
      return n;
    }

   private:
    CPOSPrinterSOObject* self_;
    ULONG refs_ = 0;
  };

  Inner inner_;
  IUnknown* outer_;
  CPOSPrinterSO so_;
};

// The class object of POSPrinterSO: one for the module's life.
class CPOSPrinterSOFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return platform::query_one_interface<IClassFactory>(this, riid, IID_IClassFactory, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    std::lock_guard lock(m_);
    return ++refs_;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    std::lock_guard lock(m_);
    return refs_ > 1 ? --refs_ : 1;  // kept for the module's life
  }
  // Whether a caller holds the class object (beyond the module's own reference): the module
  // must stay loaded for it.
  bool held() {
    std::lock_guard lock(m_);
    return refs_ > 1;
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // An aggregate's outer object may ask for nothing but the inner IUnknown.
    if (outer && !IsEqualGUID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    CPOSPrinterSOObject* object = new (std::nothrow) CPOSPrinterSOObject(outer);
    if (!object) return E_OUTOFMEMORY;
    IUnknown* inner = object->inner();
    inner->AddRef();  // held while it is asked, so that a failed request destroys it
    const HRESULT hr = inner->QueryInterface(riid, ppv);
    inner->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) lock_module();
    else unlock_module();
    return S_OK;
  }

 private:
  std::mutex m_;
  ULONG refs_ = 1;
};

// Lives as long as the module's code does.
CPOSPrinterSOFactory& factory() {
  static CPOSPrinterSOFactory f;
  return f;
}

// ---- the host's hooks ------------------------------------------------------------------------

QorvaHostHooks g_host{};

class HostUiHook final : public platform::UiHook {
 public:
  platform::MsgAnswer message_box(const platform::MessageBoxSpec& spec) override {
    if (platform::UiHook* h = g_host.ui_hook ? g_host.ui_hook() : nullptr) return h->message_box(spec);
    return platform::default_ui_hook().message_box(spec);
  }
  int run_dialog(platform::DialogLogic& logic) override {
    if (platform::UiHook* h = g_host.ui_hook ? g_host.ui_hook() : nullptr) return h->run_dialog(logic);
    return platform::default_ui_hook().run_dialog(logic);
  }
};

}  // namespace
}  // namespace qorvaptr

using namespace qorvaptr;

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualGUID(rclsid, CLSID_POSPrinterSO)) return CLASS_E_CLASSNOTAVAILABLE;
  return factory().QueryInterface(riid, ppv);
}

// Unloading is safe once no object, lock or caller's reference to the class object is left.
STDAPI DllCanUnloadNow() { return g_module_locks.load() == 0 && !factory().held() ? S_OK : S_FALSE; }

STDAPI DllRegisterServer() {
  const HRESULT hr = registrar::run(registration_script(), registrar::Mode::Register,
                                    {{"MODULE", module_path()}});
  if (FAILED(hr)) return hr;
  return register_type_library();
}

STDAPI DllUnregisterServer() {
  const HRESULT hr = registrar::run(registration_script(), registrar::Mode::Unregister,
                                    {{"MODULE", module_path()}});
  const HRESULT tl = unregister_type_library();
  return FAILED(hr) ? hr : tl;
}

// Each object a host activates attaches the host's hooks once and detaches them (null) when it
// lets the object go; the module's defaults come back when the last one is detached, so that
// it never calls into a host that may be gone.
STDAPI QorvaAttachHost(const QorvaHostHooks* hooks) {
  static HostUiHook ui;
  static std::mutex m;
  static int attached = 0;
  std::lock_guard lock(m);
  if (!hooks) {
    if (attached > 0 && --attached == 0) {
      g_host = QorvaHostHooks{};
      platform::set_ui_hook(nullptr);
      TraceLog::set_sink({});
    }
    return S_OK;
  }
  if (hooks->size < sizeof(QorvaHostHooks)) return E_INVALIDARG;
  ++attached;
  g_host = *hooks;
  platform::set_ui_hook(&ui);
  if (g_host.trace)
    TraceLog::set_sink([](const TraceLog* log, const std::string& line) { g_host.trace(log, line.c_str()); });
  else
    TraceLog::set_sink({});
  return S_OK;
}

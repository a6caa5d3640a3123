// QORVAPTR.dll as an in-process COM server under Wine: registration with regsvr32, the class
// object, the object's interfaces, its empty connection points, IDispatch through the type
// library (and through the module's own when the registered one is gone), the module's lock
// count, and the method table against the type library.
#include <windows.h>
#include <ole2.h>
#include <ocidl.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "so/com/IPOSPrinterSO.h"
#include "so/com/method_table.h"
#include "tests/support/wine_regsvr32.h"

namespace {

// The module as Windows names it.
std::string dll_path() {
  std::string p = "Z:" + std::string(QORVAPTR_DLL);
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

const char* const kClsidKey = "CLSID\\{D2B79A09-A42C-4F08-97B8-96E892A3DF24}";

// regsvr32 of the prefix on the module; its exit status.
DWORD run_regsvr32(const std::string& options) { return test_common::regsvr32(QORVAPTR_DLL, options); }

// A value under HKCR, or nullopt-like "<missing>".
std::string hkcr_value(const std::string& key, const char* name = nullptr) {
  char buf[1024];
  DWORD size = sizeof buf;
  const LSTATUS st = RegGetValueA(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buf, &size);
  return st == ERROR_SUCCESS ? std::string(buf) : "<missing>";
}

bool hkcr_has(const std::string& key) {
  HKEY h;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

// The module loaded by hand, so that a test sees its entry points and its unloading.
class Module {
 public:
  Module() : h_(LoadLibraryA(dll_path().c_str())) {}
  ~Module() {
    if (h_) FreeLibrary(h_);
  }
  bool ok() const { return h_ != nullptr; }
  template <class F>
  F entry(const char* name) const {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(h_, name)));
  }
  HRESULT get_class_object(REFCLSID clsid, REFIID iid, void** out) const {
    auto f = entry<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>("DllGetClassObject");
    return f ? f(clsid, iid, out) : E_FAIL;
  }
  HRESULT can_unload_now() const {
    auto f = entry<HRESULT(STDAPICALLTYPE*)()>("DllCanUnloadNow");
    return f ? f() : E_FAIL;
  }

 private:
  HMODULE h_;
};

class ComServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CoInitialize(nullptr); }
  static void TearDownTestSuite() { CoUninitialize(); }
  void SetUp() override { ASSERT_EQ(run_regsvr32(""), 0u); }

  IClassFactory* factory() {
    IClassFactory* f = nullptr;
    EXPECT_EQ(module_.get_class_object(CLSID_POSPrinterSO, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
    return f;
  }

  Module module_;
};

TEST_F(ComServerTest, RegistrationWritesTheScriptsKeysAndTheTypeLibrary) {
  EXPECT_EQ(hkcr_value("QORVAPTR.POSPrinterSO.1"), "POSPrinterSO Class");
  EXPECT_EQ(hkcr_value("QORVAPTR.POSPrinterSO.1\\CLSID"), "{D2B79A09-A42C-4F08-97B8-96E892A3DF24}");
  EXPECT_EQ(hkcr_value("QORVAPTR.POSPrinterSO"), "POSPrinterSO Class");
  EXPECT_EQ(hkcr_value("QORVAPTR.POSPrinterSO\\CLSID"), "{D2B79A09-A42C-4F08-97B8-96E892A3DF24}");
  EXPECT_EQ(hkcr_value("QORVAPTR.POSPrinterSO\\CurVer"), "QORVAPTR.POSPrinterSO.1");
  const std::string clsid = kClsidKey;
  EXPECT_EQ(hkcr_value(clsid), "POSPrinterSO Class");
  EXPECT_EQ(hkcr_value(clsid + "\\ProgID"), "QORVAPTR.POSPrinterSO.1");
  EXPECT_EQ(hkcr_value(clsid + "\\VersionIndependentProgID"), "QORVAPTR.POSPrinterSO");
  EXPECT_TRUE(hkcr_has(clsid + "\\Programmable"));
  EXPECT_STRCASEEQ(hkcr_value(clsid + "\\InprocServer32").c_str(), dll_path().c_str());
  EXPECT_EQ(hkcr_value(clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(hkcr_value(clsid + "\\TypeLib"), "{39AAF31E-C4FF-445F-9145-91CDF6A51AA2}");
  // The type library in its own locale and in the neutral one, where the system's marshaller
  // looks for it; both name the module.
  const std::string platform = sizeof(void*) == 8 ? "win64" : "win32";
  for (const char* locale : {"409", "0"}) {
    const std::string path = hkcr_value("TypeLib\\{39AAF31E-C4FF-445F-9145-91CDF6A51AA2}\\1.0\\" + std::string(locale) + "\\" + platform);
    EXPECT_NE(path.find("QORVAPTR.dll"), std::string::npos) << locale << ": " << path;
  }

  // Both ProgIDs lead to the class, the version-independent one through CurVer.
  for (const wchar_t* progid : {L"QORVAPTR.POSPrinterSO", L"QORVAPTR.POSPrinterSO.1"}) {
    CLSID c{};
    EXPECT_EQ(CLSIDFromProgID(progid, &c), S_OK);
    EXPECT_TRUE(IsEqualCLSID(c, CLSID_POSPrinterSO));
  }
  IPOSPrinterSO* so = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_POSPrinterSO, nullptr, CLSCTX_INPROC_SERVER, IID_IPOSPrinterSO,
                             reinterpret_cast<void**>(&so)), S_OK);
  LONG state = 0;
  EXPECT_EQ(so->GetPropertyNumber(9, &state), S_OK);  // State
  EXPECT_EQ(state, 1);                                 // closed
  so->Release();
}

TEST_F(ComServerTest, UnregistrationRemovesTheClassAndKeepsTheClsidKey) {
  ASSERT_EQ(run_regsvr32("/u"), 0u);
  EXPECT_FALSE(hkcr_has(kClsidKey));
  EXPECT_TRUE(hkcr_has("CLSID"));
  EXPECT_FALSE(hkcr_has("QORVAPTR.POSPrinterSO"));
  EXPECT_FALSE(hkcr_has("QORVAPTR.POSPrinterSO.1"));
  EXPECT_FALSE(hkcr_has("TypeLib\\{39AAF31E-C4FF-445F-9145-91CDF6A51AA2}"));
  CLSID c{};
  EXPECT_NE(CLSIDFromProgID(L"QORVAPTR.POSPrinterSO", &c), S_OK);
  // Once more: removing what is gone is no failure, and registering again restores it all.
  EXPECT_EQ(run_regsvr32("/u"), 0u);
  ASSERT_EQ(run_regsvr32(""), 0u);
  EXPECT_EQ(hkcr_value(std::string(kClsidKey) + "\\InprocServer32", "ThreadingModel"), "Apartment");
}

TEST_F(ComServerTest, TheClassObjectIsThereForItsClassOnly) {
  ASSERT_TRUE(module_.ok());
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(module_.get_class_object(IID_IPOSPrinterSO, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(module_.get_class_object(GUID_NULL, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  IClassFactory* a = factory();
  IClassFactory* b = factory();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);  // one class object for the module's life
  a->Release();
  b->Release();
}

// An outer object that only counts its references and hands out the inner object for
// IPOSPrinterSO.
struct Outer : IUnknown {
  IUnknown* inner = nullptr;
  ULONG refs = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown)) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
};

TEST_F(ComServerTest, AnAggregateMayAskForTheInnerUnknownOnly) {
  IClassFactory* f = factory();
  ASSERT_NE(f, nullptr);
  Outer outer;
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(f->CreateInstance(&outer, IID_IPOSPrinterSO, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(f->CreateInstance(&outer, IID_IDispatch, &p), CLASS_E_NOAGGREGATION);

  ASSERT_EQ(f->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
  IPOSPrinterSO* so = nullptr;
  ASSERT_EQ(outer.inner->QueryInterface(IID_IPOSPrinterSO, reinterpret_cast<void**>(&so)), S_OK);
  // The aggregated interface counts on the outer object and answers for it.
  const ULONG before = outer.refs;
  so->AddRef();
  EXPECT_EQ(outer.refs, before + 1);
  so->Release();
  IUnknown* unknown = nullptr;
  ASSERT_EQ(so->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  EXPECT_EQ(unknown, static_cast<IUnknown*>(&outer));
  unknown->Release();
  so->Release();
  EXPECT_EQ(module_.can_unload_now(), S_FALSE);
  outer.inner->Release();
  f->Release();
  EXPECT_EQ(module_.can_unload_now(), S_OK);
}

TEST_F(ComServerTest, TheObjectAnswersForItsFourInterfacesOnly) {
  IClassFactory* f = factory();
  ASSERT_NE(f, nullptr);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(f->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  void* so = nullptr;
  void* disp = nullptr;
  void* cpc = nullptr;
  EXPECT_EQ(unknown->QueryInterface(IID_IPOSPrinterSO, &so), S_OK);
  EXPECT_EQ(unknown->QueryInterface(IID_IDispatch, &disp), S_OK);
  EXPECT_EQ(unknown->QueryInterface(IID_IConnectionPointContainer, &cpc), S_OK);
  EXPECT_EQ(so, disp);  // the dual interface is the dispatch interface
  EXPECT_NE(so, cpc);   // and the second table, after the container's
  for (REFIID iid : {IID_IClassFactory, IID_IConnectionPoint, IID_IPersist, IID_IProvideClassInfo,
                     DIID__IPOSPrinterSOEvents, IID_IMarshal}) {
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(unknown->QueryInterface(iid, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
  }
  EXPECT_EQ(unknown->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  static_cast<IUnknown*>(so)->Release();
  static_cast<IUnknown*>(disp)->Release();
  static_cast<IUnknown*>(cpc)->Release();
  unknown->Release();
  f->Release();
}

TEST_F(ComServerTest, TheConnectionPointsAreEmpty) {
  IConnectionPointContainer* cpc = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_POSPrinterSO, nullptr, CLSCTX_INPROC_SERVER, IID_IConnectionPointContainer,
                             reinterpret_cast<void**>(&cpc)), S_OK);
  IConnectionPoint* cp = reinterpret_cast<IConnectionPoint*>(1);
  EXPECT_EQ(cpc->FindConnectionPoint(DIID__IPOSPrinterSOEvents, &cp), static_cast<HRESULT>(0x80040200));
  EXPECT_EQ(cp, nullptr);
  IEnumConnectionPoints* e = nullptr;
  ASSERT_EQ(cpc->EnumConnectionPoints(&e), S_OK);
  ULONG fetched = 7;
  EXPECT_EQ(e->Next(1, &cp, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  e->Release();
  cpc->Release();
}

// GetPropertyNumber(State) called late-bound, its value as the call's result (-1 when the
// result is no long).
LONG state_by_dispatch(IDispatch* d, HRESULT* hr) {
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = 9;
  DISPPARAMS params{&arg, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  *hr = d->Invoke(25, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
  return result.vt == VT_I4 ? result.lVal : -1;
}

// Name lookups and calls through IDispatch.
void expect_dispatch_works(IDispatch* d) {
  struct Name {
    const wchar_t* name;
    DISPID id;
  };
  for (const Name& n : {Name{L"PrintNormal", 18}, Name{L"COFreezeEvents", 29}, Name{L"OpenService", 1},
                        Name{L"printnormal", 18}}) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(n.name)};
    DISPID id = 0;
    EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK) << n.name;
    EXPECT_EQ(id, n.id) << n.name;
  }
  LPOLESTR unknown[] = {const_cast<LPOLESTR>(L"Print")};
  DISPID id = 0;
  EXPECT_EQ(d->GetIDsOfNames(IID_NULL, unknown, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNNAME);

  // GetPropertyNumber(State): the out argument is the call's value.
  HRESULT hr = E_FAIL;
  EXPECT_EQ(state_by_dispatch(d, &hr), 1);
  EXPECT_EQ(hr, S_OK);
}

TEST_F(ComServerTest, DispatchGoesThroughTheTypeLibrary) {
  IDispatch* d = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_POSPrinterSO, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&d)), S_OK);
  UINT count = 0;
  EXPECT_EQ(d->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  expect_dispatch_works(d);
  d->Release();
}

TEST_F(ComServerTest, DispatchWorksWhenTheTypeLibraryRegistrationIsGone) {
  // A module loaded afresh, after the type library registration went away: it loads its own.
  for (LCID lcid : {0x409, 0})  // its own locale and the neutral one
    ASSERT_EQ(UnRegisterTypeLib(LIBID_QORVAPTRLib, 1, 0, lcid, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32), S_OK);
  ITypeLib* lib = nullptr;
  ASSERT_NE(LoadRegTypeLib(LIBID_QORVAPTRLib, 1, 0, 0x409, &lib), S_OK);
  Module fresh;  // this test's own load; no other in the process holds the module's state
  ASSERT_TRUE(fresh.ok());
  IClassFactory* f = nullptr;
  ASSERT_EQ(fresh.get_class_object(CLSID_POSPrinterSO, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
  IDispatch* d = nullptr;
  ASSERT_EQ(f->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&d)), S_OK);
  expect_dispatch_works(d);
  d->Release();
  f->Release();
}

TEST_F(ComServerTest, TheModuleCanUnloadOnlyWithoutObjectsAndLocks) {
  IClassFactory* f = factory();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(module_.can_unload_now(), S_FALSE);  // a caller holds the class object
  IUnknown* a = nullptr;
  IUnknown* b = nullptr;
  ASSERT_EQ(f->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&a)), S_OK);
  ASSERT_EQ(f->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&b)), S_OK);
  EXPECT_EQ(module_.can_unload_now(), S_FALSE);
  a->Release();
  EXPECT_EQ(module_.can_unload_now(), S_FALSE);
  b->Release();
  EXPECT_EQ(module_.can_unload_now(), S_FALSE);  // the class object is still held
  f->Release();
  EXPECT_EQ(module_.can_unload_now(), S_OK);

  f = factory();
  EXPECT_EQ(f->LockServer(TRUE), S_OK);
  EXPECT_EQ(f->LockServer(TRUE), S_OK);
  EXPECT_EQ(f->LockServer(FALSE), S_OK);
  f->Release();
  EXPECT_EQ(module_.can_unload_now(), S_FALSE);  // a lock alone keeps the module
  f = factory();
  EXPECT_EQ(f->LockServer(FALSE), S_OK);
  f->Release();
  EXPECT_EQ(module_.can_unload_now(), S_OK);
}

// The base of each interface of the type library, as the system's marshaller and a type
// library browser resolve it: the automation library's IDispatch.
TEST_F(ComServerTest, TheInterfacesDeriveFromTheAutomationLibrarysIDispatch) {
  ITypeLib* lib = nullptr;
  const std::string narrow = dll_path();
  const std::wstring path(narrow.begin(), narrow.end());
  ASSERT_EQ(LoadTypeLibEx(path.c_str(), REGKIND_NONE, &lib), S_OK);
  const GUID kStdOle = {0x00020430, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  auto expect_base_is_idispatch = [&](ITypeInfo* info, const char* what) {
    HREFTYPE ref = 0;
    ASSERT_EQ(info->GetRefTypeOfImplType(0, &ref), S_OK) << what;
    ITypeInfo* base = nullptr;
    ASSERT_EQ(info->GetRefTypeInfo(ref, &base), S_OK) << what;
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(base->GetTypeAttr(&attr), S_OK);
    EXPECT_TRUE(IsEqualGUID(attr->guid, IID_IDispatch)) << what;
    base->ReleaseTypeAttr(attr);
    ITypeLib* home = nullptr;
    UINT index = 0;
    ASSERT_EQ(base->GetContainingTypeLib(&home, &index), S_OK);
    TLIBATTR* lib_attr = nullptr;
    ASSERT_EQ(home->GetLibAttr(&lib_attr), S_OK);
    EXPECT_TRUE(IsEqualGUID(lib_attr->guid, kStdOle)) << what;
    home->ReleaseTLibAttr(lib_attr);
    home->Release();
    base->Release();
  };
  ITypeInfo* dispatch_view = nullptr;
  ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_IPOSPrinterSO, &dispatch_view), S_OK);
  expect_base_is_idispatch(dispatch_view, "IPOSPrinterSO, dispatch view");
  HREFTYPE ref = 0;
  ITypeInfo* dual = nullptr;
  ASSERT_EQ(dispatch_view->GetRefTypeOfImplType(-1, &ref), S_OK);
  ASSERT_EQ(dispatch_view->GetRefTypeInfo(ref, &dual), S_OK);
  expect_base_is_idispatch(dual, "IPOSPrinterSO");
  ITypeInfo* events = nullptr;
  ASSERT_EQ(lib->GetTypeInfoOfGuid(DIID__IPOSPrinterSOEvents, &events), S_OK);
  expect_base_is_idispatch(events, "_IPOSPrinterSOEvents");
  events->Release();
  dual->Release();
  dispatch_view->Release();
  lib->Release();
}

// Waits for the handle while the calling single-threaded apartment takes its messages, as a
// window's message loop does, so that calls from other apartments come in.
bool pump_until(HANDLE done, DWORD bound_ms) {
  const DWORD end = GetTickCount() + bound_ms;
  for (;;) {
    const DWORD now = GetTickCount();
    if (static_cast<LONG>(end - now) <= 0) return false;
    const DWORD r = MsgWaitForMultipleObjects(1, &done, FALSE, end - now, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) return true;
    if (r != WAIT_OBJECT_0 + 1) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

TEST_F(ComServerTest, IPOSPrinterSOMarshalsToAnotherApartment) {
  IPOSPrinterSO* so = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_POSPrinterSO, nullptr, CLSCTX_INPROC_SERVER, IID_IPOSPrinterSO,
                             reinterpret_cast<void**>(&so)), S_OK);
  IStream* stream = nullptr;
  ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IPOSPrinterSO, so, &stream), S_OK);
  struct Outcome {
    HRESULT unmarshal = E_FAIL, call = E_FAIL, invoke = E_FAIL;
    LONG state = 0, invoked_state = 0;
    bool proxy = false;
  } got;
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread other([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IPOSPrinterSO* remote = nullptr;
    got.unmarshal = CoGetInterfaceAndReleaseStream(stream, IID_IPOSPrinterSO, reinterpret_cast<void**>(&remote));
    if (remote) {
      got.proxy = remote != so;
      got.call = remote->GetPropertyNumber(9, &got.state);  // State
      got.invoked_state = state_by_dispatch(remote, &got.invoke);
      remote->Release();
    }
    CoUninitialize();
    SetEvent(done);
  });
  const bool finished = pump_until(done, 30000);
  other.join();
  CloseHandle(done);
  ASSERT_TRUE(finished);
  EXPECT_EQ(got.unmarshal, S_OK);
  EXPECT_TRUE(got.proxy);
  EXPECT_EQ(got.call, S_OK);
  EXPECT_EQ(got.state, 1);  // closed, as the object says
  EXPECT_EQ(got.invoke, S_OK);
  EXPECT_EQ(got.invoked_state, 1);
  so->Release();
}

// Counts without the arrays they count are refused before the system's dispatch reads them.
TEST_F(ComServerTest, InvokeRefusesMalformedParameters) {
  IDispatch* d = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_POSPrinterSO, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&d)), S_OK);
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = 9;
  VARIANT result;
  VariantInit(&result);
  DISPID named[2] = {0, 1};
  struct Case {
    DISPPARAMS params;
    HRESULT expected;
  };
  for (Case c : {Case{{nullptr, nullptr, 2, 0}, E_INVALIDARG}, Case{{&arg, nullptr, 1, 1}, E_INVALIDARG},
                 Case{{nullptr, nullptr, 0, 1}, E_INVALIDARG}, Case{{&arg, named, 1, 2}, DISP_E_BADPARAMCOUNT}}) {
    EXPECT_EQ(d->Invoke(25, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &c.params, &result, nullptr, nullptr),
              c.expected)
        << c.params.cArgs << " " << c.params.cNamedArgs;
  }
  EXPECT_EQ(d->Invoke(25, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, nullptr, &result, nullptr, nullptr),
            E_INVALIDARG);
  d->Release();
}

// The identifiers the other builds use are the IDL's.
TEST(ComIdentifiers, AreTheIdlsOwn) {
  EXPECT_TRUE(IsEqualGUID(qorvaptr::ids::kIPOSPrinterSO, IID_IPOSPrinterSO));
  EXPECT_TRUE(IsEqualGUID(qorvaptr::ids::kPOSPrinterSO, CLSID_POSPrinterSO));
  EXPECT_TRUE(IsEqualGUID(qorvaptr::ids::kQORVAPTRLib, LIBID_QORVAPTRLib));
  EXPECT_TRUE(IsEqualGUID(qorvaptr::ids::kIPOSPrinterSOEvents, DIID__IPOSPrinterSOEvents));
}

// The method table and the type library describe the same interface: every name, dispatch
// ID, argument type and direction.
TEST_F(ComServerTest, TheMethodTableAgreesWithTheTypeLibrary) {
  ITypeLib* lib = nullptr;
  const std::string narrow = dll_path();
  const std::wstring path(narrow.begin(), narrow.end());
  ASSERT_EQ(LoadTypeLibEx(path.c_str(), REGKIND_NONE, &lib), S_OK);
  ITypeInfo* info = nullptr;
  ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_IPOSPrinterSO, &info), S_OK);
  HREFTYPE ref = 0;
  ITypeInfo* iface = nullptr;
  ASSERT_EQ(info->GetRefTypeOfImplType(-1, &ref), S_OK);
  ASSERT_EQ(info->GetRefTypeInfo(ref, &iface), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(iface->GetTypeAttr(&attr), S_OK);
  ASSERT_EQ(attr->cFuncs, so_methods::kMethodCount);
  iface->ReleaseTypeAttr(attr);

  for (UINT i = 0; i < so_methods::kMethodCount; ++i) {
    const so_methods::Method& m = so_methods::kMethods[i];
    FUNCDESC* fd = nullptr;
    ASSERT_EQ(iface->GetFuncDesc(i, &fd), S_OK);
    EXPECT_EQ(fd->memid, m.dispid) << m.name;
    BSTR names[9] = {};
    UINT got = 0;
    ASSERT_EQ(iface->GetNames(fd->memid, names, 9, &got), S_OK);
    EXPECT_EQ(got, m.arg_count + 1) << m.name;
    EXPECT_EQ(std::wstring(names[0]), std::wstring(m.name, m.name + strlen(m.name)));
    ASSERT_EQ(static_cast<size_t>(fd->cParams), m.arg_count) << m.name;
    for (size_t a = 0; a < m.arg_count; ++a) {
      const so_methods::Arg& arg = m.args[a];
      if (a + 1 < got) {
        EXPECT_EQ(std::wstring(names[a + 1]), std::wstring(arg.name, arg.name + strlen(arg.name)));
      }
      const ELEMDESC& e = fd->lprgelemdescParam[a];
      const TYPEDESC* t = &e.tdesc;
      const bool by_ref = t->vt == VT_PTR;
      EXPECT_EQ(by_ref, arg.dir != so_methods::Dir::In) << m.name << " " << arg.name;
      if (by_ref) t = t->lptdesc;
      VARTYPE want = arg.kind == so_methods::Kind::Long     ? VT_I4
                     : arg.kind == so_methods::Kind::String ? VT_BSTR
                     : arg.kind == so_methods::Kind::Bool   ? VT_BOOL
                                                            : VT_DISPATCH;
      EXPECT_EQ(t->vt, want) << m.name << " " << arg.name;
      const USHORT flags = e.paramdesc.wParamFlags;
      switch (arg.dir) {
        case so_methods::Dir::In: EXPECT_EQ(flags & (PARAMFLAG_FIN | PARAMFLAG_FOUT), PARAMFLAG_FIN); break;
        case so_methods::Dir::InOut: EXPECT_EQ(flags & (PARAMFLAG_FIN | PARAMFLAG_FOUT), PARAMFLAG_FIN | PARAMFLAG_FOUT); break;
        case so_methods::Dir::Out:
        case so_methods::Dir::Result: EXPECT_EQ(flags & (PARAMFLAG_FOUT | PARAMFLAG_FRETVAL), PARAMFLAG_FOUT | PARAMFLAG_FRETVAL); break;
      }
    }
    for (UINT n = 0; n < got; ++n) SysFreeString(names[n]);
    iface->ReleaseFuncDesc(fd);
  }
  iface->Release();
  info->Release();
  lib->Release();
}

}  // namespace

// libQORVAPTR.so: registration by the regsvr program into a registry file of the test's own,
// and the COM contract of its entry points, its object and its dispatch from the method table.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/com.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "so/com/IPOSPrinterSO.h"

namespace {

using platform::RegRoot;

const std::string kClsidKey = "CLSID\\{D2B79A09-A42C-4F08-97B8-96E892A3DF24}";

std::string library_path() {
  std::unique_ptr<char, decltype(&free)> full(realpath(QORVAPTR_LIBRARY, nullptr), &free);
  return full ? full.get() : QORVAPTR_LIBRARY;
}

int regsvr(const std::string& options) {
  const std::string cmd = std::string(REGSVR_PROGRAM) + " /s " + options + " '" + library_path() + "'";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string value(const std::string& key, const std::string& name = "") {
  platform::RegKey k;
  if (platform::RegKey::open(RegRoot::ClassesRoot, key, platform::RegAccess::Read, k) != platform::RegStatus::Ok)
    return "<no key>";
  return k.get_string(name).value_or("<no value>");
}

bool has_key(const std::string& key) {
  platform::RegKey k;
  return platform::RegKey::open(RegRoot::ClassesRoot, key, platform::RegAccess::Read, k) == platform::RegStatus::Ok;
}

class SoModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qorva-com-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("QORVA_REGISTRY", (dir_ + "/registry.reg").c_str(), 1);
    module_ = platform::Module::load(library_path());
    ASSERT_TRUE(module_.is_loaded()) << module_.last_error();
  }
  void TearDown() override {
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  IClassFactory* factory() {
    using Fn = HRESULT (*)(REFCLSID, REFIID, void**);
    auto get = reinterpret_cast<Fn>(module_.symbol("DllGetClassObject"));
    IClassFactory* f = nullptr;
    EXPECT_EQ(get(CLSID_POSPrinterSO, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
    return f;
  }
  HRESULT can_unload() {
    return reinterpret_cast<HRESULT (*)()>(module_.symbol("DllCanUnloadNow"))();
  }
  IDispatch* create_dispatch() {
    IClassFactory* f = factory();
    IDispatch* d = nullptr;
    EXPECT_EQ(f->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&d)), S_OK);
    f->Release();
    return d;
  }

  std::string dir_;
  platform::Module module_;
};

TEST_F(SoModuleTest, RegsvrWritesTheClassesKeysWithTheLibrarysPathAndRemovesThem) {
  ASSERT_EQ(regsvr(""), 0);
  EXPECT_EQ(value("QORVAPTR.POSPrinterSO.1"), "POSPrinterSO Class");
  EXPECT_EQ(value("QORVAPTR.POSPrinterSO.1\\CLSID"), "{D2B79A09-A42C-4F08-97B8-96E892A3DF24}");
  EXPECT_EQ(value("QORVAPTR.POSPrinterSO\\CLSID"), "{D2B79A09-A42C-4F08-97B8-96E892A3DF24}");
  EXPECT_EQ(value("QORVAPTR.POSPrinterSO\\CurVer"), "QORVAPTR.POSPrinterSO.1");
  EXPECT_EQ(value(kClsidKey), "POSPrinterSO Class");
  EXPECT_EQ(value(kClsidKey + "\\ProgID"), "QORVAPTR.POSPrinterSO.1");
  EXPECT_EQ(value(kClsidKey + "\\VersionIndependentProgID"), "QORVAPTR.POSPrinterSO");
  EXPECT_TRUE(has_key(kClsidKey + "\\Programmable"));
  EXPECT_EQ(value(kClsidKey + "\\InprocServer32"), library_path());
  EXPECT_EQ(value(kClsidKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(value(kClsidKey + "\\TypeLib"), "{39AAF31E-C4FF-445F-9145-91CDF6A51AA2}");
  // HKEY_CLASSES_ROOT is HKLM\SOFTWARE\Classes of the registry file.
  platform::RegKey k;
  EXPECT_EQ(platform::RegKey::open(RegRoot::LocalMachine, "SOFTWARE\\Classes\\" + kClsidKey,
                                   platform::RegAccess::Read, k),
            platform::RegStatus::Ok);

  // Registering again replaces the class key whole: a stray subkey goes.
  platform::RegKey stray;
  ASSERT_EQ(platform::RegKey::create(RegRoot::ClassesRoot, kClsidKey + "\\Stray", stray), platform::RegStatus::Ok);
  ASSERT_EQ(regsvr(""), 0);
  EXPECT_FALSE(has_key(kClsidKey + "\\Stray"));

  ASSERT_EQ(regsvr("/u"), 0);
  EXPECT_FALSE(has_key(kClsidKey));
  EXPECT_FALSE(has_key("QORVAPTR.POSPrinterSO"));
  EXPECT_FALSE(has_key("QORVAPTR.POSPrinterSO.1"));
  EXPECT_TRUE(has_key("CLSID"));
  EXPECT_EQ(regsvr("/u"), 0);  // nothing left to remove is no failure
}

TEST_F(SoModuleTest, RegsvrReportsWhatItCannotDo) {
  EXPECT_EQ(std::system((std::string(REGSVR_PROGRAM) + " /s /nonexistent/libnone.so 2>/dev/null").c_str()) >> 8, 2);
  // A library without the entry points.
  EXPECT_EQ(std::system((std::string(REGSVR_PROGRAM) + " /s " + NO_SERVER_LIBRARY + " 2>/dev/null").c_str()) >> 8, 1);
  // A registry that cannot be written.
  const std::string blocked = dir_ + "/not-a-dir";
  ASSERT_EQ(std::system(("touch '" + blocked + "'").c_str()), 0);
  setenv("QORVA_REGISTRY", (blocked + "/registry.reg").c_str(), 1);
  EXPECT_EQ(regsvr("2>/dev/null"), 2);
}

TEST_F(SoModuleTest, ClassObjectObjectAndConnectionPointsKeepTheContract) {
  using Fn = HRESULT (*)(REFCLSID, REFIID, void**);
  auto get = reinterpret_cast<Fn>(module_.symbol("DllGetClassObject"));
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(get(IID_IPOSPrinterSO, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(p, nullptr);

  IClassFactory* f = factory();
  ASSERT_NE(f, nullptr);
  struct Outer : IUnknown {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
  } outer;
  EXPECT_EQ(f->CreateInstance(&outer, IID_IPOSPrinterSO, &p), CLASS_E_NOAGGREGATION);

  IUnknown* u = nullptr;
  ASSERT_EQ(f->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&u)), S_OK);
  void* so = nullptr;
  void* disp = nullptr;
  IConnectionPointContainer* cpc = nullptr;
  EXPECT_EQ(u->QueryInterface(IID_IPOSPrinterSO, &so), S_OK);
  EXPECT_EQ(u->QueryInterface(IID_IDispatch, &disp), S_OK);
  EXPECT_EQ(so, disp);
  ASSERT_EQ(u->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc)), S_OK);
  EXPECT_EQ(u->QueryInterface(IID_IClassFactory, &p), E_NOINTERFACE);
  IConnectionPoint* cp = reinterpret_cast<IConnectionPoint*>(1);
  EXPECT_EQ(cpc->FindConnectionPoint(DIID__IPOSPrinterSOEvents, &cp), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(cp, nullptr);

  EXPECT_EQ(can_unload(), S_FALSE);
  static_cast<IUnknown*>(so)->Release();
  static_cast<IUnknown*>(disp)->Release();
  cpc->Release();
  u->Release();
  EXPECT_EQ(can_unload(), S_FALSE);  // the caller still holds the class object
  f->LockServer(1);
  f->Release();
  EXPECT_EQ(can_unload(), S_FALSE);  // the lock alone keeps the module
  f = factory();
  f->LockServer(0);
  EXPECT_EQ(can_unload(), S_FALSE);
  f->Release();
  EXPECT_EQ(can_unload(), S_OK);
}

TEST_F(SoModuleTest, DispatchWorksFromTheMethodTable) {
  IDispatch* d = create_dispatch();
  ASSERT_NE(d, nullptr);
  struct Name {
    const char16_t* name;
    DISPID id;
  };
  for (const Name& n : {Name{u"PrintNormal", 18}, Name{u"COFreezeEvents", 29}, Name{u"openservice", 1}}) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(n.name)};
    DISPID id = 0;
    EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    EXPECT_EQ(id, n.id);
  }
  LPOLESTR unknown[] = {const_cast<LPOLESTR>(u"Print")};
  DISPID id = 0;
  EXPECT_EQ(d->GetIDsOfNames(IID_NULL, unknown, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNNAME);

  // GetPropertyNumber(State): the out argument is the call's value, or goes where the caller
  // passes it.
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[0].vt = VT_I4;
  args[0].lVal = 9;
  DISPPARAMS params{args, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(d->Invoke(25, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 1);
  LONG out = 0;
  args[1] = args[0];  // arguments go last first
  args[0].vt = VT_BYREF | VT_I4;
  args[0].plVal = &out;
  params.cArgs = 2;
  ASSERT_EQ(d->Invoke(25, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(out, 1);

  // GetPropertyString(ServiceObjectDescription) while closed: a string value, here empty.
  args[0].vt = VT_I4;
  args[0].lVal = 7;
  params.cArgs = 1;
  ASSERT_EQ(d->Invoke(27, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_BSTR);
  VariantClear(&result);

  // As a script host passes them: a variable by reference (a variant holding the index), and
  // the out string into a string the caller held, which the call replaces.
  VARIANT index;
  VariantInit(&index);
  index.vt = VT_I4;
  index.lVal = 7;
  BSTR held = SysAllocString(u"old text");
  args[1].vt = VT_BYREF | VT_VARIANT;
  args[1].pvarVal = &index;
  args[0].vt = VT_BYREF | VT_BSTR;
  args[0].pbstrVal = &held;
  params.cArgs = 2;
  ASSERT_EQ(d->Invoke(27, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(std::u16string(held ? held : u"", SysStringLen(held)), u"");
  SysFreeString(held);
  params.cArgs = 1;

  // What the table refuses.
  uint32_t bad = 99;
  args[0].vt = VT_BSTR;
  args[0].bstrVal = nullptr;
  EXPECT_EQ(d->Invoke(25, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, &bad), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(bad, 0u);
  params.cArgs = 0;
  EXPECT_EQ(d->Invoke(25, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(d->Invoke(30, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
  d->Release();
}

// Counts without the arrays they count are refused before anything is read.
TEST_F(SoModuleTest, InvokeRefusesMalformedParameters) {
  IDispatch* d = create_dispatch();
  ASSERT_NE(d, nullptr);
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = 9;
  VARIANT result;
  VariantInit(&result);
  struct Case {
    DISPPARAMS params;
    HRESULT expected;
  };
  for (const Case& c : {Case{{nullptr, nullptr, 2, 0}, E_INVALIDARG}, Case{{&arg, nullptr, 1, 1}, E_INVALIDARG},
                        Case{{nullptr, nullptr, 0, 1}, E_INVALIDARG}}) {
    DISPPARAMS p = c.params;
    EXPECT_EQ(d->Invoke(25, IID_NULL, 0, DISPATCH_METHOD, &p, &result, nullptr, nullptr), c.expected)
        << p.cArgs << " " << p.cNamedArgs;
  }
  DISPID named[2] = {0, 1};
  DISPPARAMS too_many_names{&arg, named, 1, 2};
  EXPECT_EQ(d->Invoke(25, IID_NULL, 0, DISPATCH_METHOD, &too_many_names, &result, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(d->Invoke(25, IID_NULL, 0, DISPATCH_METHOD, nullptr, &result, nullptr, nullptr), E_INVALIDARG);
  d->Release();
}

}  // namespace

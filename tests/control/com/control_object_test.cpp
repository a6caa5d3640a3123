// The control stand-in's COM object under Wine: its registration (never over another module's
// control), its members by the test utility's dispatch IDs and by name, and a late-bound session
// against the virtual printer, as the printer test utility makes it.
#include <windows.h>
#include <ole2.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/text.h"
#include "tests/control/com/late_bound.h"
#include "tests/control/control_env.h"
#include "testutil/win32/dispatch_channel_win32.h"

namespace {

using namespace std::chrono_literals;
using namespace late_bound;

std::optional<std::string> hkcr(const std::string& key, const std::string& name = "") {
  platform::RegKey k;
  if (platform::RegKey::open(platform::RegRoot::ClassesRoot, key, platform::RegAccess::Read, k) != platform::RegStatus::Ok)
    return std::nullopt;
  return k.get_string(name);
}

DISPID id_of(IDispatch* d, const wchar_t* name) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id = DISPID_UNKNOWN;
  d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  return id;
}

class ControlObjectTest : public control_test::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    if (IsSkipped()) return;
    // A class key left by an earlier run of another control goes, so that this module may
    // register.
    if (auto current = hkcr(kClassKey + "\\InprocServer32"); current && *current != control_dll())
      platform::RegKey::delete_tree(platform::RegRoot::ClassesRoot, kClassKey);
  }
};

TEST_F(ControlObjectTest, RegistersOnlyWhereNoOtherControlIs) {
  // Another module holds the class: registration refuses and changes nothing.
  platform::RegKey::delete_tree(platform::RegRoot::ClassesRoot, kClassKey);
  platform::RegKey::delete_tree(platform::RegRoot::ClassesRoot, "OPOS.POSPrinter");
  {
    platform::RegKey k;
    ASSERT_EQ(platform::RegKey::create(platform::RegRoot::ClassesRoot, kClassKey + "\\InprocServer32", k),
              platform::RegStatus::Ok);
    k.set_string("", "C:\\Program Files\\Other\\PosPrinterControl.ocx");
  }
  EXPECT_EQ(call_entry("DllRegisterServer"), SELFREG_E_CLASS);
  EXPECT_EQ(hkcr(kClassKey + "\\InprocServer32"), "C:\\Program Files\\Other\\PosPrinterControl.ocx");
  EXPECT_FALSE(hkcr("OPOS.POSPrinter\\CLSID"));
  EXPECT_FALSE(hkcr(kClassKey + "\\ProgID"));
  // Nor does removal touch the other control.
  EXPECT_EQ(call_entry("DllUnregisterServer"), S_OK);
  EXPECT_EQ(hkcr(kClassKey + "\\InprocServer32"), "C:\\Program Files\\Other\\PosPrinterControl.ocx");
  platform::RegKey::delete_tree(platform::RegRoot::ClassesRoot, kClassKey);

  // Nothing there: it registers, and again over its own registration.
  ASSERT_EQ(call_entry("DllRegisterServer"), S_OK);
  ASSERT_EQ(call_entry("DllRegisterServer"), S_OK);
  EXPECT_STRCASEEQ(hkcr(kClassKey + "\\InprocServer32").value_or("").c_str(), control_dll().c_str());
  EXPECT_EQ(hkcr(kClassKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(hkcr("OPOS.POSPrinter\\CLSID"), "{CCB90152-B81E-11D2-AB74-0040054C3719}");
  CLSID c{};
  ASSERT_EQ(CLSIDFromProgID(L"OPOS.POSPrinter", &c), S_OK);
  EXPECT_TRUE(IsEqualCLSID(c, kControlClsid));
}

TEST_F(ControlObjectTest, OffersTheMembersByTheTestUtilitysDispatchIdsAndByName) {
  ASSERT_EQ(call_entry("DllRegisterServer"), S_OK);
  IDispatch* d = nullptr;
  ASSERT_EQ(CoCreateInstance(kControlClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&d)),
            S_OK);
  struct Row {
    const wchar_t* name;
    DISPID id;
  };
  for (const Row& r : {Row{L"DeviceEnabled", 17}, Row{L"ResultCode", 22}, Row{L"ResultCodeExtended", 23},
                       Row{L"State", 24}, Row{L"CheckHealth", 31}, Row{L"ClaimDevice", 32}, Row{L"ClearOutput", 34},
                       Row{L"Close", 35}, Row{L"Open", 37}, Row{L"ReleaseDevice", 38}, Row{L"AsyncMode", 50},
                       Row{L"CapRecBarCode", 67}, Row{L"CapRecBitmap", 68}, Row{L"CapRecPapercut", 77},
                       Row{L"CapRecPresent", 78}, Row{L"MapMode", 116}, Row{L"RecLetterQuality", 119},
                       Row{L"RecLineChars", 120}, Row{L"RecLinesToPaperCut", 124}, Row{L"RecLineWidth", 125},
                       Row{L"CutPaper", 162}, Row{L"PrintBarCode", 165}, Row{L"PrintNormal", 168},
                       Row{L"SetBitmap", 171}, Row{L"TransactionPrint", 173}, Row{L"printnormal", 168}})
    EXPECT_EQ(id_of(d, r.name), r.id) << r.name;
  // The rest of the standard members by name; the service object's own methods are not the
  // control's.
  for (const wchar_t* name : {L"DirectIO", L"PrintTwoNormal", L"ValidateData", L"RotatePrint", L"CapTransaction",
                              L"DeviceDescription", L"CharacterSet"})
    EXPECT_NE(id_of(d, name), DISPID_UNKNOWN) << name;
  for (const wchar_t* name : {L"OpenService", L"GetPropertyNumber", L"COFreezeEvents", L"Frobnicate"})
    EXPECT_EQ(id_of(d, name), DISPID_UNKNOWN) << name;
  // Closed: State reads closed, a call reports OPOS_E_CLOSED.
  EXPECT_EQ(get_long(d, 24), 1);
  VARIANT r;
  VariantInit(&r);
  ASSERT_EQ(invoke(d, 32, DISPATCH_METHOD, {i4(100)}, &r), S_OK);
  EXPECT_EQ(r.lVal, 101);
  EXPECT_EQ(invoke(d, 32, DISPATCH_METHOD, {}, &r), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(invoke(d, 9999, DISPATCH_METHOD, {}, &r), DISP_E_MEMBERNOTFOUND);

  // Counts without the arrays they count are refused before anything is read.
  VARIANT arg = i4(100);
  DISPID named[2] = {DISPID_PROPERTYPUT, 0};
  struct Case {
    DISPID id;
    WORD flags;
    DISPPARAMS params;
    HRESULT expected;
  };
  for (Case c : {Case{32, DISPATCH_METHOD, {nullptr, nullptr, 2, 0}, E_INVALIDARG},
                 Case{32, DISPATCH_METHOD, {&arg, nullptr, 1, 1}, E_INVALIDARG},
                 Case{116, DISPATCH_PROPERTYPUT, {&arg, nullptr, 1, 1}, E_INVALIDARG},
                 Case{116, DISPATCH_PROPERTYPUT, {&arg, named, 1, 2}, DISP_E_BADPARAMCOUNT}})
    EXPECT_EQ(d->Invoke(c.id, IID_NULL, LOCALE_USER_DEFAULT, c.flags, &c.params, &r, nullptr, nullptr), c.expected)
        << c.id << " " << c.params.cArgs << " " << c.params.cNamedArgs;
  EXPECT_EQ(d->Invoke(32, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, nullptr, &r, nullptr, nullptr), E_INVALIDARG);
  d->Release();
}

// The module stays loaded while a caller holds its class object, an object or a lock.
TEST_F(ControlObjectTest, CanUnloadOnlyWithoutObjectsLocksOrAHeldClassObject) {
  HMODULE m = LoadLibraryA(control_dll().c_str());
  ASSERT_NE(m, nullptr);
  auto get = reinterpret_cast<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>(
      reinterpret_cast<void*>(GetProcAddress(m, "DllGetClassObject")));
  auto can_unload = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
      reinterpret_cast<void*>(GetProcAddress(m, "DllCanUnloadNow")));
  ASSERT_TRUE(get && can_unload);
  EXPECT_EQ(can_unload(), S_OK);
  IClassFactory* f = nullptr;
  ASSERT_EQ(get(kControlClsid, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
  EXPECT_EQ(can_unload(), S_FALSE);
  IDispatch* d = nullptr;
  ASSERT_EQ(f->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&d)), S_OK);
  EXPECT_EQ(f->LockServer(TRUE), S_OK);
  f->Release();
  EXPECT_EQ(can_unload(), S_FALSE);
  d->Release();
  EXPECT_EQ(can_unload(), S_FALSE);  // the lock
  ASSERT_EQ(get(kControlClsid, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
  EXPECT_EQ(f->LockServer(FALSE), S_OK);
  f->Release();
  EXPECT_EQ(can_unload(), S_OK);
  FreeLibrary(m);
}

TEST_F(ControlObjectTest, ALateBoundSessionAsTheTestUtilityMakesIt) {
  ASSERT_EQ(call_entry("DllRegisterServer"), S_OK);
  IDispatch* d = nullptr;
  ASSERT_EQ(CoCreateInstance(kControlClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&d)),
            S_OK);
  const std::wstring device(control_test::device().begin(), control_test::device().end());
  VARIANT r;
  VariantInit(&r);
  ASSERT_EQ(invoke(d, 37, DISPATCH_METHOD, {bstr(device.c_str())}, &r), S_OK);
  EXPECT_EQ(get_long(d, 22), 0);
  ASSERT_EQ(invoke(d, 32, DISPATCH_METHOD, {i4(100)}, &r), S_OK);
  EXPECT_EQ(get_long(d, 22), 0);
  ASSERT_EQ(invoke(d, 17, DISPATCH_PROPERTYPUT, {vbool(true)}), S_OK);
  EXPECT_EQ(get_long(d, 22), 0);
  ASSERT_EQ(invoke(d, 116, DISPATCH_PROPERTYPUT, {i4(1)}), S_OK);
  VARIANT cap;
  VariantInit(&cap);
  ASSERT_EQ(invoke(d, 78, DISPATCH_PROPERTYGET, {}, &cap), S_OK);
  EXPECT_EQ(cap.vt, VT_BOOL);
  EXPECT_EQ(cap.boolVal, VARIANT_TRUE);
  EXPECT_EQ(get_long(d, 124), 5);
  const size_t before = received_count();
  ASSERT_EQ(invoke(d, 168, DISPATCH_METHOD, {i4(2), bstr(L"abc\n")}, &r), S_OK);
  EXPECT_EQ(r.lVal, 0);
  EXPECT_TRUE(printer_->wait_for_bytes(before + 4, 5s));
  EXPECT_EQ(get_long(d, 24), 2);  // idle once the output is done
  ASSERT_EQ(invoke(d, 38, DISPATCH_METHOD, {}, &r), S_OK);
  ASSERT_EQ(invoke(d, 35, DISPATCH_METHOD, {}, &r), S_OK);
  EXPECT_EQ(get_long(d, 24), 1);
  d->Release();
}

// FailureReason: a string read by name, the control's own words for why its last Open or
// ClaimDevice failed (nothing once one has succeeded), which the test utility's channel reads.
TEST_F(ControlObjectTest, SaysWhyItsLastOpenOrClaimFailed) {
  ASSERT_EQ(call_entry("DllRegisterServer"), S_OK);
  IDispatch* d = nullptr;
  ASSERT_EQ(CoCreateInstance(kControlClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&d)),
            S_OK);
  const DISPID id = id_of(d, L"FailureReason");
  ASSERT_NE(id, DISPID_UNKNOWN);
  EXPECT_EQ(id_of(d, L"failurereason"), id);
  auto reason = [&]() -> std::string {
    VARIANT r;
    VariantInit(&r);
    EXPECT_EQ(invoke(d, id, DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(r.vt, VT_BSTR);
    std::string text = r.vt == VT_BSTR ? platform::wide_to_ansi(std::u16string_view(
                                             reinterpret_cast<const char16_t*>(r.bstrVal), SysStringLen(r.bstrVal)))
                                       : "(not a string)";
    VariantClear(&r);
    return text;
  };
  slipbench::IDispatchChannel channel(d);
  EXPECT_EQ(reason(), "");
  EXPECT_EQ(channel.failure_reason(), "");

  VARIANT r;
  VariantInit(&r);
  ASSERT_EQ(invoke(d, 37, DISPATCH_METHOD, {bstr(L"QorvaNoSuchPrinter")}, &r), S_OK);
  EXPECT_EQ(r.lVal, 104);
  const std::string open_failure = reason();
  EXPECT_EQ(open_failure.rfind("no device entry or logical name QorvaNoSuchPrinter names a service object\n"
                               "the system registry holds the POSPrinter devices ", 0), 0u) << open_failure;
  EXPECT_EQ(channel.failure_reason(), open_failure);
  // It is the control's to say, never the caller's.
  EXPECT_EQ(invoke(d, id, DISPATCH_PROPERTYPUT, {bstr(L"why not")}), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(invoke(d, id, DISPATCH_PROPERTYGET, {i4(1)}, &r), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(reason(), open_failure);

  // The device opens (the reason goes), then its printer gives no identification.
  const std::wstring device(control_test::device().begin(), control_test::device().end());
  ASSERT_EQ(invoke(d, 37, DISPATCH_METHOD, {bstr(device.c_str())}, &r), S_OK);
  ASSERT_EQ(r.lVal, 0);
  EXPECT_EQ(reason(), "");
  printer_->control("id-reply none");
  ASSERT_EQ(invoke(d, 32, DISPATCH_METHOD, {i4(100)}, &r), S_OK);
  EXPECT_NE(r.lVal, 0);
  EXPECT_EQ(reason(), "the printer did not answer the identification request within 500 ms");
  EXPECT_EQ(channel.failure_reason(), "the printer did not answer the identification request within 500 ms");
  ASSERT_EQ(invoke(d, 35, DISPATCH_METHOD, {}, &r), S_OK);
  d->Release();
}

// A control that does not know the name gives the test utility no reason, and is asked nothing
// else for it.
TEST(DispatchChannelTest, AControlWithoutFailureReasonGivesNone) {
  struct NoReasonControl final : IDispatch {
    int invoked = 0;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
      *n = 0;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) override {
      ids[0] = DISPID_UNKNOWN;
      return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
      ++invoked;
      return DISP_E_MEMBERNOTFOUND;
    }
  } control;
  slipbench::IDispatchChannel channel(&control);
  EXPECT_EQ(channel.failure_reason(), "");
  EXPECT_EQ(channel.failure_reason(), "");
  EXPECT_EQ(control.invoked, 0);
}

}  // namespace

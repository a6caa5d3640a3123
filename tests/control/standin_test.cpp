// The control stand-in: finding the device entry, the results of Open and of calls on a closed
// control, the result convention, the members by dispatch ID, and its event sink.
#include <gtest/gtest.h>

#include "control/control_members.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "so/opos/opos.h"
#include "so/opos/property_table.h"
#include "so/registry/device_registry.h"
#include "tests/control/control_env.h"

using namespace opos;
using namespace control_test;
using control::Value;

namespace {

const std::string kClassKey = device_registry::class_key_path(device_registry::kClassPOSPrinter);

platform::RegKey class_key() {
  platform::RegKey key;
  EXPECT_EQ(platform::RegKey::create(platform::RegRoot::LocalMachine, kClassKey, key), platform::RegStatus::Ok);
  return key;
}

class StandInTest : public ControlTest {
 protected:
  void TearDown() override {
    for (const char* name : {"RX10TEST", "RX10NOPORT", "RX10OTHER", "RX10NOPROGID", "RX10VI", "RX10GONE"})
      platform::RegKey::delete_tree(platform::RegRoot::LocalMachine, kClassKey + "\\" + name);
    class_key().delete_value("RX10LOGICAL");
    ControlTest::TearDown();
  }
};

}  // namespace

TEST_F(StandInTest, OpenFailuresAreTheControlsOwnResult) {
  {
    platform::RegKey key;
    class_key().create_subkey("RX10NOPORT", key);
    key.set_string("", "QORVAPTR.POSPrinterSO.1");  // no "Port": the service object cannot open
    class_key().create_subkey("RX10OTHER", key);
    key.set_string("", "Other.ServiceObject.1");
    key.set_string("Port", "COM1");
    class_key().create_subkey("RX10NOPROGID", key);
    key.set_string("Port", "COM1");
  }
  struct Row {
    const char* device;
    LONG result;
  };
  const Row rows[] = {{"RX10NONE", OPOS_E_NOSERVICE}, {"RX10NOPROGID", OPOS_E_NOSERVICE},
                      {"RX10OTHER", OPOS_E_NOSERVICE}, {"RX10NOPORT", OPOS_E_FAILURE},
                      {"", OPOS_E_NOSERVICE}};
  for (const Row& r : rows) {
    EXPECT_EQ(control_->Open(r.device), r.result) << r.device;
    EXPECT_FALSE(control_->is_open());
    EXPECT_EQ(control_->ResultCode(), r.result) << r.device;
    EXPECT_EQ(control_->ResultCodeExtended(), 0);
    EXPECT_EQ(control_->State(), OPOS_S_CLOSED);
  }
  // Reading a property of a closed control keeps the last result; calls and writes report closed.
  EXPECT_EQ(control_->GetNumberProperty(PIDX_RecLineChars), 0);
  EXPECT_EQ(control_->ResultCode(), OPOS_E_NOSERVICE);
  control_->SetNumberProperty(PIDX_MapMode, 1);
  EXPECT_EQ(control_->ResultCode(), OPOS_E_CLOSED);
  EXPECT_EQ(control_->Open("RX10NONE"), OPOS_E_NOSERVICE);
  for (LONG r : {control_->ClaimDevice(100), control_->CheckHealth(1), control_->PrintNormal(2, u"x"),
                 control_->Close(), control_->ValidateData(2, u"x")}) {
    EXPECT_EQ(r, OPOS_E_CLOSED);
    EXPECT_EQ(control_->ResultCode(), OPOS_E_CLOSED);
  }
}

TEST_F(StandInTest, OpenByDeviceOrLogicalNameClaimAndEnableEachReportSuccess) {
  class_key().set_string("RX10LOGICAL", device());
  ASSERT_EQ(control_->Open("RX10LOGICAL"), 0);
  EXPECT_EQ(control_->ResultCode(), 0);
  EXPECT_EQ(control_->State(), OPOS_S_IDLE);
  // The service object was opened with the device name the logical name stands for.
  EXPECT_EQ(control_->GetStringProperty(PIDX_DeviceName), platform::ansi_to_wide(device()));
  // Already open: the control refuses, and its ResultCode says so until the next call, which
  // the service object answers again.
  EXPECT_EQ(control_->Open(device()), OPOS_E_ILLEGAL);
  EXPECT_EQ(control_->ResultCode(), OPOS_E_ILLEGAL);
  EXPECT_EQ(control_->ResultCodeExtended(), 0);
  EXPECT_EQ(control_->State(), OPOS_S_IDLE);  // the open service object is untouched

  EXPECT_EQ(control_->ClaimDevice(100), 0);
  EXPECT_EQ(control_->ResultCode(), 0);
  const control::Property* enabled = control::find_property(17);
  ASSERT_NE(enabled, nullptr);
  EXPECT_EQ(enabled->name, "DeviceEnabled");
  ASSERT_TRUE(control::put_property(*control_, *enabled, Value::of_bool(true)));
  EXPECT_EQ(control_->ResultCode(), 0);
  EXPECT_EQ(control_->GetNumberProperty(PIDX_RecLineWidth), 512);

  // Capabilities that the standard makes Boolean read as such; the others as numbers.
  EXPECT_EQ(control::get_property(*control_, *control::find_property("CapRecBarCode")).kind, Value::Kind::Bool);
  EXPECT_EQ(control::get_property(*control_, *control::find_property("CapCharacterSet")).number, 998);

  EXPECT_EQ(control_->Close(), 0);
  EXPECT_FALSE(control_->is_open());
  EXPECT_EQ(control_->State(), OPOS_S_CLOSED);
  EXPECT_EQ(control_->ResultCode(), 0);
  // The service object is gone and its port free: the device opens and claims again.
  ASSERT_EQ(control_->Open(device()), 0);
  EXPECT_EQ(control_->ClaimDevice(100), 0);
}

// The service object is activated as the standard control activates it: by the ProgID in the
// device entry, through the class keys, from the module registered for the class.
TEST_F(StandInTest, ActivationFollowsTheClassKeysAndSaysWhyItFails) {
  const std::string port = "COM" + std::to_string(printer_->com());
  {
    platform::RegKey key;
    class_key().create_subkey("RX10VI", key);
    key.set_string("", "QORVAPTR.POSPrinterSO");  // version-independent: through CurVer
    key.set_string("Port", port);
    key.set_string("BaudRate", "9600");
    class_key().create_subkey("RX10OTHER", key);
    key.set_string("", "Other.ServiceObject.1");
    key.set_string("Port", port);
    class_key().create_subkey("RX10GONE", key);
    key.set_string("", "Qorva.Gone.1");
    key.set_string("Port", port);
    // A ProgID whose class names a module that is not there.
    platform::RegKey cls;
    ASSERT_EQ(platform::RegKey::create(platform::RegRoot::ClassesRoot, "Qorva.Gone.1\\CLSID", cls), platform::RegStatus::Ok);
    cls.set_string("", "{01234567-89AB-CDEF-0123-456789ABCDEF}");
    ASSERT_EQ(platform::RegKey::create(platform::RegRoot::ClassesRoot,
                                       "CLSID\\{01234567-89AB-CDEF-0123-456789ABCDEF}\\InprocServer32", cls),
              platform::RegStatus::Ok);
    cls.set_string("", "/nonexistent/libQorvaGone.so");
  }
  ASSERT_EQ(control_->Open("RX10VI"), 0);
  EXPECT_TRUE(control_->OpenFailureReason().empty());
  EXPECT_EQ(control_->ClaimDevice(100), 0);
  EXPECT_EQ(control_->Close(), 0);

  EXPECT_EQ(control_->Open("RX10OTHER"), OPOS_E_NOSERVICE);
  EXPECT_EQ(control_->OpenFailureReason(),
            "the service object Other.ServiceObject.1 is not registered (HKEY_CLASSES_ROOT has no class for it)");
  EXPECT_EQ(control_->Open("RX10GONE"), OPOS_E_NOSERVICE);
  EXPECT_EQ(control_->OpenFailureReason().rfind("cannot load the service object's module /nonexistent/libQorvaGone.so", 0), 0u)
      << control_->OpenFailureReason();
  platform::RegKey::delete_tree(platform::RegRoot::ClassesRoot, "Qorva.Gone.1");
  platform::RegKey::delete_tree(platform::RegRoot::ClassesRoot, "CLSID\\{01234567-89AB-CDEF-0123-456789ABCDEF}");
  EXPECT_EQ(control_->Open("RX10NONE"), OPOS_E_NOSERVICE);
  EXPECT_EQ(control_->OpenFailureReason(), "no device entry or logical name RX10NONE names a service object");
}

TEST_F(StandInTest, MembersOfTheTestUtilityByDispatchId) {
  struct Row {
    DISPID id;
    const char* name;
  };
  const Row methods[] = {{31, "CheckHealth"}, {32, "ClaimDevice"}, {34, "ClearOutput"},
                         {35, "Close"},       {37, "Open"},        {38, "ReleaseDevice"},
                         {162, "CutPaper"},   {165, "PrintBarCode"}, {168, "PrintNormal"},
                         {171, "SetBitmap"},  {173, "TransactionPrint"}};
  for (const Row& r : methods) {
    const control::Method* m = control::find_method(r.id);
    ASSERT_NE(m, nullptr) << r.id;
    EXPECT_STREQ(m->name, r.name);
  }
  const Row props[] = {{17, "DeviceEnabled"},      {22, "ResultCode"},    {23, "ResultCodeExtended"},
                       {24, "State"},              {50, "AsyncMode"},     {67, "CapRecBarCode"},
                       {68, "CapRecBitmap"},       {77, "CapRecPapercut"}, {78, "CapRecPresent"},
                       {116, "MapMode"},           {119, "RecLetterQuality"}, {120, "RecLineChars"},
                       {124, "RecLinesToPaperCut"}, {125, "RecLineWidth"}};
  for (const Row& r : props) {
    const control::Property* p = control::find_property(r.id);
    ASSERT_NE(p, nullptr) << r.id;
    EXPECT_EQ(p->name, r.name);
  }

  // A late-bound session as the test utility makes it.
  std::vector<Value> args = {Value::of_string(platform::ansi_to_wide(device()))};
  Value result;
  ASSERT_EQ(control::invoke(*control_, 37, DISPATCH_METHOD, args, &result), S_OK);
  EXPECT_EQ(result.number, 0);
  args.clear();
  ASSERT_EQ(control::invoke(*control_, 24, DISPATCH_PROPERTYGET, args, &result), S_OK);
  EXPECT_EQ(result.number, OPOS_S_IDLE);
  ASSERT_EQ(control::invoke(*control_, 124, DISPATCH_PROPERTYGET, args, &result), S_OK);
  EXPECT_EQ(result.number, 5);
  ASSERT_EQ(control::invoke(*control_, 22, DISPATCH_PROPERTYGET, args, &result), S_OK);
  EXPECT_EQ(result.number, 0);
  EXPECT_EQ(control::invoke(*control_, 37, DISPATCH_METHOD, args, &result), DISP_E_BADPARAMCOUNT);
  args = {Value::of_string(u"x")};
  EXPECT_EQ(control::invoke(*control_, 32, DISPATCH_METHOD, args, &result), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(control::invoke(*control_, 9999, DISPATCH_METHOD, args, &result), DISP_E_MEMBERNOTFOUND);
  args.clear();
  ASSERT_EQ(control::invoke(*control_, 35, DISPATCH_METHOD, args, &result), S_OK);
  EXPECT_EQ(result.number, 0);
}

TEST_F(StandInTest, EveryPropertyOfTheTableHasItsStandardName) {
  for (const auto& p : kNumberProperties) {
    const control::Property* c = control::find_property(p.name);
    ASSERT_NE(c, nullptr) << p.name;
    EXPECT_EQ(c->index, p.index);
    EXPECT_EQ(c->type, p.width == 16 ? control::PropType::Bool : control::PropType::Long) << p.name;
  }
  for (const auto& p : kStringProperties) {
    const control::Property* c = control::find_property(p.name);
    ASSERT_NE(c, nullptr) << p.name;
    EXPECT_EQ(c->type, control::PropType::String);
  }
  // Methods under the standard control's names; the service object's own names are not
  // the control's.
  for (const char* name : {"Open", "Close", "ClaimDevice", "DirectIO", "PrintTwoNormal", "ValidateData"})
    EXPECT_NE(control::find_method(name), nullptr) << name;
  EXPECT_EQ(control::find_method("OpenService"), nullptr);
  EXPECT_TRUE(control::find_method("COFreezeEvents")->service_object_only);
}

TEST_F(StandInTest, EventSinkAnswersTheThreeEventNamesOnly) {
  IDispatch* sink = control_->dispatch();
  struct Row {
    const char16_t* name;
    bool known;
  };
  for (const Row& r : {Row{u"SOStatusUpdate", true}, Row{u"sooutputcomplete", true},
                       Row{u"SODataEvent", false}, Row{u"SOError", true}, Row{u"SODirectIO", false}}) {
    LPOLESTR names[1] = {reinterpret_cast<LPOLESTR>(const_cast<char16_t*>(r.name))};
    DISPID id = 0;
    const HRESULT hr = sink->GetIDsOfNames(IID_NULL, names, 1, 0x800, &id);
    EXPECT_EQ(SUCCEEDED(hr), r.known) << platform::wide_to_ansi(r.name);
  }
  LPOLESTR status_name[1] = {reinterpret_cast<LPOLESTR>(const_cast<char16_t*>(u"SOStatusUpdate"))};
  DISPID status_id = 0;
  ASSERT_EQ(sink->GetIDsOfNames(IID_NULL, status_name, 1, 0x800, &status_id), S_OK);

  VARIANTARG arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = 24;
  DISPPARAMS params = {&arg, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(sink->Invoke(status_id, IID_NULL, 0x400, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(events_, (std::vector<Event>{{"SOStatusUpdate", 24}}));

  params.cArgs = 0;
  EXPECT_EQ(sink->Invoke(status_id, IID_NULL, 0x400, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
  params.cArgs = 1;
  arg.vt = VT_BSTR;
  arg.bstrVal = nullptr;
  EXPECT_EQ(sink->Invoke(status_id, IID_NULL, 0x400, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(sink->Invoke(777, IID_NULL, 0x400, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(events_.size(), 1u);

  // The error event: four arguments, last first, the response by reference; without a
  // handler the control clears, with one it answers what the handler says.
  LPOLESTR error_name[1] = {reinterpret_cast<LPOLESTR>(const_cast<char16_t*>(u"SOError"))};
  DISPID error_id = 0;
  ASSERT_EQ(sink->GetIDsOfNames(IID_NULL, error_name, 1, 0x800, &error_id), S_OK);
  LONG response = 11;
  VARIANTARG args[4];
  for (auto& a : args) VariantInit(&a);
  args[0].vt = VT_BYREF | VT_I4;
  args[0].plVal = &response;
  const int32_t values[] = {0, 1, 7, 111};  // (response), locus, extended, code
  for (int i = 1; i < 4; ++i) {
    args[i].vt = VT_I4;
    args[i].lVal = values[i];
  }
  DISPPARAMS error_params = {args, nullptr, 4, 0};
  EXPECT_EQ(sink->Invoke(error_id, IID_NULL, 0x400, DISPATCH_METHOD, &error_params, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(response, 12);
  std::vector<int32_t> seen;
  control_->set_error_handler([&](int32_t rc, int32_t rce, int32_t locus, int32_t proposed) {
    seen = {rc, rce, locus, proposed};
    return 11;
  });
  response = 12;
  EXPECT_EQ(sink->Invoke(error_id, IID_NULL, 0x400, DISPATCH_METHOD, &error_params, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(response, 11);
  EXPECT_EQ(seen, (std::vector<int32_t>{111, 7, 1, 12}));
  args[0].vt = VT_I4;  // not by reference: the response could not be written back
  EXPECT_EQ(sink->Invoke(error_id, IID_NULL, 0x400, DISPATCH_METHOD, &error_params, &result, nullptr, nullptr),
            DISP_E_TYPEMISMATCH);
  error_params.cArgs = 3;
  EXPECT_EQ(sink->Invoke(error_id, IID_NULL, 0x400, DISPATCH_METHOD, &error_params, &result, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
}

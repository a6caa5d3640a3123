// Event delivery: how the service object calls the control's dispatch interface for
// "SOStatusUpdate" and "SOOutputComplete", and what it does when the control does not answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "so/core/POSPrinterSO.h"
#include "tests/spine/spine_env.h"

#ifndef STDMETHODCALLTYPE
#define STDMETHODCALLTYPE
#endif

namespace {

// A control that records every name lookup and call made on it.
class RecordingControl final : public IDispatch {
 public:
  struct Lookup {
    bool null_iid;
    uint32_t names;
    LCID lcid;
    std::string name;
  };
  struct Call {
    DISPID id;
    bool null_iid;
    LCID lcid;
    WORD flags;
    uint32_t args, named_args;
    VARTYPE vt;
    int32_t value;
    bool has_result, has_excepinfo, has_argerr;
  };

  std::vector<Lookup> lookups;
  std::vector<Call> calls;
  bool knows_names = true;
  HRESULT invoke_result = S_OK;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, uint32_t count, LCID lcid,
                                          DISPID* ids) override {
    const std::string name = platform::wide_to_ansi(platform::wide_view(names[0]));
    lookups.push_back({IsEqualGUID(riid, IID_NULL) != 0, count, lcid, name});
    if (!knows_names) return DISP_E_UNKNOWNNAME;
    ids[0] = name == "SOStatusUpdate" ? 41 : 42;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* excepinfo, uint32_t* argerr) override {
    calls.push_back({id, IsEqualGUID(riid, IID_NULL) != 0, lcid, flags, params->cArgs, params->cNamedArgs,
                     params->rgvarg[0].vt, params->rgvarg[0].lVal, result != nullptr,
                     excepinfo != nullptr, argerr != nullptr});
    if (result) {  // a result the caller must clear
      result->vt = VT_BSTR;
      result->bstrVal = SysAllocString(reinterpret_cast<const OLECHAR*>(u"ignored"));
    }
    return invoke_result;
  }
};

class EventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spine::point_registry_at_scratch();
    spine::write_device("RX10", "COM7");
  }
  void TearDown() override {
    so_.reset();
    spine::clear_registry();
  }
  void open(IDispatch* control) {
    so_ = std::make_unique<CPOSPrinterSO>();
    BStr cls(u"POSPrinter"), name(platform::ansi_to_wide(spine::device_name("RX10")));
    LONG rc = 0;
    ASSERT_EQ(so_->OpenService(cls.get(), name.get(), control, &rc), S_OK);
    ASSERT_EQ(rc, 0);
  }
  std::unique_ptr<CPOSPrinterSO> so_;
};

}  // namespace

TEST_F(EventTest, EachEventLooksItsNameUpAndCallsItWithOneLong) {
  RecordingControl control;
  open(&control);
  so_internals(*so_).fire_status_update(12);
  so_internals(*so_).fire_status_update(26);
  so_internals(*so_).fire_output_complete(0);

  ASSERT_EQ(control.lookups.size(), 3u);  // anew for every event
  const char* names[] = {"SOStatusUpdate", "SOStatusUpdate", "SOOutputComplete"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(control.lookups[i].name, names[i]);
    EXPECT_TRUE(control.lookups[i].null_iid);
    EXPECT_EQ(control.lookups[i].names, 1u);
    EXPECT_EQ(control.lookups[i].lcid, 0x800u);  // the system default locale
  }
  ASSERT_EQ(control.calls.size(), 3u);
  const DISPID ids[] = {41, 41, 42};
  const int32_t values[] = {12, 26, 0};
  for (size_t i = 0; i < 3; ++i) {
    const auto& c = control.calls[i];
    EXPECT_EQ(c.id, ids[i]);
    EXPECT_TRUE(c.null_iid);
    EXPECT_EQ(c.lcid, 0x400u);  // the user default locale
    EXPECT_EQ(c.flags, DISPATCH_METHOD);
    EXPECT_EQ(c.args, 1u);
    EXPECT_EQ(c.named_args, 0u);
    EXPECT_EQ(c.vt, VT_I4);
    EXPECT_EQ(c.value, values[i]);
    EXPECT_TRUE(c.has_result);
    EXPECT_FALSE(c.has_excepinfo);
    EXPECT_FALSE(c.has_argerr);
  }
}

TEST_F(EventTest, AControlThatDoesNotKnowTheNameOrFailsTheCallLosesOnlyTheEvent) {
  RecordingControl control;
  control.knows_names = false;
  open(&control);
  so_internals(*so_).fire_status_update(11);
  EXPECT_EQ(control.lookups.size(), 1u);
  EXPECT_TRUE(control.calls.empty());

  control.knows_names = true;
  control.invoke_result = E_FAIL;
  so_internals(*so_).fire_output_complete(0);
  so_internals(*so_).fire_output_complete(0);
  EXPECT_EQ(control.calls.size(), 2u);
}

// The control stand-in's events under Wine, as a late-bound client (a script host) takes them:
// the event interface found through the object's class information, a sink connected at its
// connection point, and each event the printer gives rise to arriving on the client's thread,
// the error event answered through its by-reference response; with the printer watched
// ("StatusPoll"), the status events of its own asking and the completions of AsyncMode.
#include <windows.h>
#include <ole2.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/thread_post.h"
#include "platform/time.h"
#include "so/registry/device_registry.h"
#include "tests/control/com/late_bound.h"
#include "tests/control/control_env.h"

namespace {

using namespace std::chrono_literals;
using namespace late_bound;

constexpr LONG kClear = 12;  // OPOS_ER_CLEAR

// The client's sink: an IDispatch that answers for the event interface, records each call by
// the name the type information gives its dispatch ID, and answers the error event.
class EventSink final : public IDispatch {
 public:
  struct Call {
    std::wstring name;
    std::vector<LONG> args;  // in the method's order, references followed
    DWORD thread;
    bool by_ref_last;
  };
  std::vector<Call> calls;

  EventSink(IID events, ITypeInfo* info) : events_(events), info_(info) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, events_)) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
    BSTR name = nullptr;
    UINT got = 0;
    info_->GetNames(id, &name, 1, &got);
    Call c{got ? std::wstring(name) : L"?", {}, GetCurrentThreadId(), false};
    SysFreeString(name);
    for (UINT i = p->cArgs; i-- > 0;) {
      const VARIANT& v = p->rgvarg[i];
      c.args.push_back(v.vt == VT_I4 ? v.lVal : v.vt == (VT_BYREF | VT_I4) ? *v.plVal : -999);
    }
    c.by_ref_last = p->cArgs > 0 && p->rgvarg[0].vt == (VT_BYREF | VT_I4);
    if (c.name == L"ErrorEvent" && c.by_ref_last) *p->rgvarg[0].plVal = kClear;
    calls.push_back(c);
    return S_OK;
  }
  ULONG refs = 0;

 private:
  IID events_;
  ITypeInfo* info_;
};

class ControlEventsTest : public control_test::ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    if (IsSkipped()) return;
    platform::RegKey::delete_tree(platform::RegRoot::ClassesRoot, kClassKey);
    ASSERT_EQ(call_entry("DllRegisterServer"), S_OK);
  }

  // Takes this thread's messages, as a window's loop does, until done() or the bound.
  bool take_messages_until(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    for (const auto end = std::chrono::steady_clock::now() + bound; !done();) {
      if (std::chrono::steady_clock::now() >= end) return false;
      platform::wait_taking_messages(10);
    }
    return true;
  }
};

TEST_F(ControlEventsTest, AClientFindsTheEventsThroughTypeInformationAndGetsThemOnItsThread) {
  IDispatch* d = nullptr;
  ASSERT_EQ(CoCreateInstance(kControlClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&d)),
            S_OK);

  // What a script host does: the class from IProvideClassInfo, its default source interface.
  IProvideClassInfo* pci = nullptr;
  ASSERT_EQ(d->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(&pci)), S_OK);
  ITypeInfo* cls = nullptr;
  ASSERT_EQ(pci->GetClassInfo(&cls), S_OK);
  pci->Release();
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(cls->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_COCLASS);
  EXPECT_TRUE(IsEqualCLSID(attr->guid, kControlClsid));
  ITypeInfo* events = nullptr;
  for (UINT i = 0; i < attr->cImplTypes && !events; ++i) {
    INT flags = 0;
    HREFTYPE ref = 0;
    if (SUCCEEDED(cls->GetImplTypeFlags(i, &flags)) && flags == (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE) &&
        SUCCEEDED(cls->GetRefTypeOfImplType(i, &ref)))
      cls->GetRefTypeInfo(ref, &events);
  }
  cls->ReleaseTypeAttr(attr);
  cls->Release();
  ASSERT_NE(events, nullptr);
  ASSERT_EQ(events->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  const IID events_iid = attr->guid;
  events->ReleaseTypeAttr(attr);
  // The standard control's names and dispatch IDs.
  struct Member {
    const wchar_t* name;
    DISPID id;
    UINT params;
  };
  for (const Member& m : {Member{L"DataEvent", 1, 1}, Member{L"DirectIOEvent", 2, 3}, Member{L"ErrorEvent", 3, 4},
                          Member{L"OutputCompleteEvent", 4, 1}, Member{L"StatusUpdateEvent", 5, 1}}) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(m.name)};
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(events->GetIDsOfNames(names, 1, &id), S_OK) << m.name;
    EXPECT_EQ(id, m.id) << m.name;
  }
  // ErrorEvent's last argument, the response, is by reference.
  LPOLESTR error_name[] = {const_cast<LPOLESTR>(L"ErrorEvent")};
  MEMBERID error_id = 0;
  ASSERT_EQ(events->GetIDsOfNames(error_name, 1, &error_id), S_OK);
  UINT index = 0;
  for (; index < 5; ++index) {
    FUNCDESC* fd = nullptr;
    ASSERT_EQ(events->GetFuncDesc(index, &fd), S_OK);
    const bool found = fd->memid == error_id;
    if (found) {
      ASSERT_EQ(fd->cParams, 4);
      EXPECT_EQ(fd->lprgelemdescParam[3].tdesc.vt, VT_PTR);
      EXPECT_EQ(fd->lprgelemdescParam[3].tdesc.lptdesc->vt, VT_I4);
    }
    events->ReleaseFuncDesc(fd);
    if (found) break;
  }
  EXPECT_LT(index, 5u);

  // Connected at the container's point for that interface.
  IConnectionPointContainer* cpc = nullptr;
  ASSERT_EQ(d->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc)), S_OK);
  IConnectionPoint* cp = nullptr;
  ASSERT_EQ(cpc->FindConnectionPoint(events_iid, &cp), S_OK);
  IID got_iid{};
  EXPECT_EQ(cp->GetConnectionInterface(&got_iid), S_OK);
  EXPECT_TRUE(IsEqualIID(got_iid, events_iid));
  // The container lists that one point, and nothing after it.
  IEnumConnectionPoints* all = nullptr;
  ASSERT_EQ(cpc->EnumConnectionPoints(&all), S_OK);
  IConnectionPoint* listed[2] = {};
  ULONG fetched = 0;
  EXPECT_EQ(all->Next(2, listed, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(listed[0], cp);
  listed[0]->Release();
  all->Release();

  EventSink sink(events_iid, events);
  DWORD cookie = 0;
  ASSERT_EQ(cp->Advise(&sink, &cookie), S_OK);
  EXPECT_NE(cookie, 0u);

  const std::wstring device(control_test::device().begin(), control_test::device().end());
  ASSERT_EQ(invoke(d, 37, DISPATCH_METHOD, {bstr(device)}), S_OK);  // Open
  ASSERT_EQ(get_long(d, 22), 0);
  ASSERT_EQ(invoke(d, 32, DISPATCH_METHOD, {i4(1000)}), S_OK);  // ClaimDevice
  ASSERT_EQ(get_long(d, 22), 0);
  ASSERT_EQ(invoke(d, 17, DISPATCH_PROPERTYPUT, {vbool(true)}), S_OK);  // DeviceEnabled

  // The cover opens: StatusUpdateEvent 11 (PTR_SUE_COVER_OPEN).
  printer_->control("status 1E");
  ASSERT_EQ(invoke(d, 31, DISPATCH_METHOD, {i4(1)}), S_OK);  // CheckHealth, internal
  printer_->control("status 16");
  ASSERT_TRUE(take_messages_until([&] { return !sink.calls.empty(); }, 5s));
  EXPECT_EQ(sink.calls[0].name, L"StatusUpdateEvent");
  EXPECT_EQ(sink.calls[0].args, std::vector<LONG>{11});

  // AsyncMode off: OutputCompleteEvent for what was queued.
  ASSERT_EQ(invoke(d, 50, DISPATCH_PROPERTYPUT, {vbool(false)}), S_OK);
  ASSERT_TRUE(take_messages_until([&] { return sink.calls.size() >= 2; }, 5s));
  EXPECT_EQ(sink.calls[1].name, L"OutputCompleteEvent");
  EXPECT_EQ(sink.calls[1].args, std::vector<LONG>{0});

  // The printer stalls under a receipt: the worker's error event reaches the client once it
  // takes its messages, and its answer, clear, drops the output.
  printer_->control("stall-after " + std::to_string(control_test::ControlTest::received_count() + 100));
  std::wstring text;
  for (int i = 0; i < 1000; ++i) text += L"The quick brown fox jumps over the lazy dog 0123\n";
  for (int job = 0; job < 4; ++job) {
    VARIANT rc;
    VariantInit(&rc);
    ASSERT_EQ(invoke(d, 168, DISPATCH_METHOD, {i4(2), bstr(text)}, &rc), S_OK);  // PrintNormal
    ASSERT_EQ(rc.lVal, 0);
  }
  ASSERT_TRUE(take_messages_until([&] { return sink.calls.size() >= 3; }, 60s))
      << "State " << get_long(d, 24) << ", ResultCode " << get_long(d, 22) << ", printer has "
      << received_count() << " bytes";
  const EventSink::Call& error = sink.calls[2];
  EXPECT_EQ(error.name, L"ErrorEvent");
  // OPOS_E_FAILURE at OPOS_EL_OUTPUT, the service object proposing OPOS_ER_RETRY.
  EXPECT_EQ(error.args, (std::vector<LONG>{111, 0, 1, 11}));
  EXPECT_TRUE(error.by_ref_last);
  // The answer, clear, went back: the output is dropped and the object idle again.
  EXPECT_TRUE(take_messages_until([&] { return get_long(d, 24) == 2; }, 10s));
  EXPECT_EQ(get_long(d, 22), 111);
  printer_->control("stall-after none");

  for (const EventSink::Call& c : sink.calls) EXPECT_EQ(c.thread, GetCurrentThreadId()) << c.name;
  const size_t seen = sink.calls.size();
  EXPECT_EQ(cp->Unadvise(cookie), S_OK);
  EXPECT_EQ(cp->Unadvise(cookie), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(invoke(d, 31, DISPATCH_METHOD, {i4(1)}), S_OK);  // no sink: nobody is called
  EXPECT_EQ(sink.calls.size(), seen);

  // Connected again, the printer stalls once more, and the client closes the control without
  // taking its messages: the error event waiting for this thread gets no answer, and Close
  // ends (the output is dropped).
  ASSERT_EQ(cp->Advise(&sink, &cookie), S_OK);
  printer_->control("stall-after " + std::to_string(received_count() + 100));
  for (int job = 0; job < 4; ++job) ASSERT_EQ(invoke(d, 168, DISPATCH_METHOD, {i4(2), bstr(text)}), S_OK);
  bool in_error = false;
  for (platform::Deadline wait(60000); !in_error && !wait.expired(); platform::sleep_ms(10))
    in_error = get_long(d, 24) == 4;  // OPOS_S_ERROR: the event is on its way to this thread
  ASSERT_TRUE(in_error);
  ASSERT_EQ(invoke(d, 35, DISPATCH_METHOD, {}), S_OK);  // Close
  EXPECT_EQ(get_long(d, 24), 1);
  platform::wait_taking_messages(100);  // what was handed to this thread goes nowhere
  EXPECT_EQ(sink.calls.size(), seen);
  printer_->control("stall-after none");

  // Opened again with "StatusPoll" in the device's entry, the object asks the printer for its
  // state by itself: the cover opening gives StatusUpdateEvent 11 (PTR_SUE_COVER_OPEN) and its
  // closing 12 (PTR_SUE_COVER_OK), with no call of the client's.
  {
    platform::RegKey key;
    ASSERT_EQ(platform::RegKey::open(platform::RegRoot::LocalMachine,
                                     device_registry::device_key_path("POSPrinter", control_test::device()),
                                     platform::RegAccess::Write, key),
              platform::RegStatus::Ok);
    ASSERT_EQ(key.set_string(device_registry::kValueStatusPoll, "100"), platform::RegStatus::Ok);
  }
  printer_->control("process-id-reply on");  // the printer confirms each job it has processed
  const size_t opened_at = received_count();
  ASSERT_EQ(invoke(d, 37, DISPATCH_METHOD, {bstr(device)}), S_OK);  // Open
  ASSERT_EQ(get_long(d, 22), 0);
  ASSERT_EQ(invoke(d, 32, DISPATCH_METHOD, {i4(1000)}), S_OK);  // ClaimDevice
  ASSERT_EQ(get_long(d, 22), 0);
  ASSERT_EQ(invoke(d, 17, DISPATCH_PROPERTYPUT, {vbool(true)}), S_OK);  // DeviceEnabled
  // The cover opens once the object has asked the printer (its paper sensor request).
  const sim::Bytes paper_sensor = {0x10, 0x04, 0x04};
  ASSERT_TRUE(take_messages_until([&] {
    const sim::Bytes got = printer_->received();
    return std::search(got.begin() + static_cast<std::ptrdiff_t>(std::min(opened_at, got.size())), got.end(),
                       paper_sensor.begin(), paper_sensor.end()) != got.end();
  }, 5s));
  printer_->control("cover open");
  ASSERT_TRUE(take_messages_until([&] { return sink.calls.size() > seen; }, 5s));
  EXPECT_EQ(sink.calls[seen].name, L"StatusUpdateEvent");
  EXPECT_EQ(sink.calls[seen].args, std::vector<LONG>{11});
  printer_->control("cover closed");
  ASSERT_TRUE(take_messages_until([&] { return sink.calls.size() > seen + 1; }, 5s));
  EXPECT_EQ(sink.calls[seen + 1].name, L"StatusUpdateEvent");
  EXPECT_EQ(sink.calls[seen + 1].args, std::vector<LONG>{12});

  // AsyncMode on: each PrintNormal takes the next OutputID, readable as the call returns, and
  // the completions come in job order.
  LPOLESTR output_id_name[] = {const_cast<LPOLESTR>(L"OutputID")};
  DISPID output_id = DISPID_UNKNOWN;
  ASSERT_EQ(d->GetIDsOfNames(IID_NULL, output_id_name, 1, LOCALE_USER_DEFAULT, &output_id), S_OK);
  ASSERT_EQ(invoke(d, 50, DISPATCH_PROPERTYPUT, {vbool(true)}), S_OK);  // AsyncMode
  const size_t jobs_at = sink.calls.size();
  constexpr LONG kJobs = 3;
  for (LONG job = 1; job <= kJobs; ++job) {
    VARIANT rc;
    VariantInit(&rc);
    ASSERT_EQ(invoke(d, 168, DISPATCH_METHOD, {i4(2), bstr(L"receipt " + std::to_wstring(job) + L"\n")}, &rc),
              S_OK);  // PrintNormal
    ASSERT_EQ(rc.lVal, 0);
    EXPECT_EQ(get_long(d, output_id), job);
  }
  ASSERT_TRUE(take_messages_until([&] { return sink.calls.size() >= jobs_at + kJobs; }, 10s));
  ASSERT_EQ(sink.calls.size(), jobs_at + kJobs);
  for (LONG job = 1; job <= kJobs; ++job) {
    EXPECT_EQ(sink.calls[jobs_at + job - 1].name, L"OutputCompleteEvent") << job;
    EXPECT_EQ(sink.calls[jobs_at + job - 1].args, std::vector<LONG>{job});
  }
  for (size_t i = seen; i < sink.calls.size(); ++i)
    EXPECT_EQ(sink.calls[i].thread, GetCurrentThreadId()) << sink.calls[i].name;
  ASSERT_EQ(invoke(d, 35, DISPATCH_METHOD, {}), S_OK);  // Close
  EXPECT_EQ(cp->Unadvise(cookie), S_OK);
  cp->Release();
  cpc->Release();
  events->Release();
  d->Release();
  EXPECT_EQ(sink.refs, 0u);  // the control let the sink go
}

}  // namespace

// Event delivery: how the service object calls the control's dispatch interface for
// "SOStatusUpdate" and "SOOutputComplete", and what it does when the control does not answer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "platform/thread_post.h"
#include "so/core/POSPrinterSO.h"
#include "tests/support/spine_env.h"

namespace {

// A control that records every name lookup and call made on it.
class RecordingControl final : public spine::StubDispatch {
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
    std::thread::id thread;
  };

  std::vector<Lookup> lookups;
  std::vector<Call> calls;
  bool knows_names = true;
  HRESULT invoke_result = S_OK;

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, uint32_t count, LCID lcid,
                                          DISPID* ids) override {
    const std::string name = platform::wide_to_ansi(platform::wide_view(names[0]));
    lookups.push_back({IsEqualGUID(riid, IID_NULL) != 0, count, lcid, name});
    if (!knows_names) return DISP_E_UNKNOWNNAME;
    ids[0] = name == "SOStatusUpdate" ? 41 : name == "SOError" ? 43 : 42;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* excepinfo, uint32_t* argerr) override {
    // The error event: its first value, and the response written back.
    const bool error = id == 43 && params->cArgs == 4 && params->rgvarg[0].vt == (VT_BYREF | VT_I4);
    calls.push_back({id, IsEqualGUID(riid, IID_NULL) != 0, lcid, flags, params->cArgs, params->cNamedArgs,
                     params->rgvarg[0].vt, error ? params->rgvarg[3].lVal : params->rgvarg[0].lVal,
                     result != nullptr, excepinfo != nullptr, argerr != nullptr, std::this_thread::get_id()});
    if (error) *params->rgvarg[0].plVal = error_response;
    if (result) {  // a result the caller must clear
      result->vt = VT_BSTR;
      result->bstrVal = SysAllocString(reinterpret_cast<const OLECHAR*>(u"ignored"));
    }
    return invoke_result;
  }
  int32_t error_response = 12;  // OPOS_ER_CLEAR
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

// A control whose handler notes how many events it holds at once, and holds each one until a
// second one came in or a bound passed.
class OverlapControl final : public spine::StubDispatch {
 public:
  std::atomic<int> inside{0}, most{0}, calls{0};
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, uint32_t, LCID, DISPID* ids) override {
    ids[0] = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override {
    const int now = ++inside;
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    {
      std::unique_lock lock(m_);
      ++calls;
      cv_.notify_all();
      cv_.wait_for(lock, std::chrono::milliseconds(50), [&] { return inside.load() > 1; });
    }
    --inside;
    return S_OK;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
};

TEST_F(EventTest, EventsRaisedOnSeveralThreadsReachTheControlOneAtATime) {
  OverlapControl control;
  open(&control);
  std::vector<std::thread> raisers;
  for (int t = 0; t < 4; ++t)
    raisers.emplace_back([&, t] {
      for (int i = 0; i < 3; ++i) {
        if (t % 2) so_internals(*so_).fire_status_update(11);
        else so_internals(*so_).fire_error(111, 0, 4, 11);
      }
    });
  for (auto& r : raisers) r.join();
  EXPECT_EQ(control.calls.load(), 12);
  EXPECT_EQ(control.most.load(), 1);
}

TEST_F(EventTest, AfterCloseServiceNoEventReachesTheControl) {
  RecordingControl control;
  open(&control);
  LONG rc = 0;
  ASSERT_EQ(so_->CloseService(&rc), S_OK);
  so_internals(*so_).fire_status_update(11);
  EXPECT_EQ(so_internals(*so_).fire_error(111, 0, 4, 11), std::nullopt);
  EXPECT_TRUE(control.calls.empty());
}

#ifdef _WIN32
namespace {

// Runs body on a thread of its own in a single-threaded apartment, as a POS application's
// window thread is.
template <class Body>
void on_apartment_thread(Body body) {
  std::thread t([&] {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    body();
    CoUninitialize();
  });
  t.join();
}

// Takes the thread's messages until done() or the bound.
template <class Done>
bool take_messages_until(Done done, std::chrono::milliseconds bound) {
  for (const auto end = std::chrono::steady_clock::now() + bound; !done();) {
    if (std::chrono::steady_clock::now() >= end) return false;
    platform::wait_taking_messages(5);
  }
  return true;
}

}  // namespace

TEST_F(EventTest, OnAnApartmentThreadEventsFromOtherThreadsArriveThereInOrderWhenItTakesMessages) {
  RecordingControl control;
  control.error_response = 11;  // OPOS_ER_RETRY
  on_apartment_thread([&] {
    open(&control);
    const std::thread::id mine = std::this_thread::get_id();
    // Raised on another thread: handed over, not delivered while this thread takes no messages.
    std::thread([&] {
      so_internals(*so_).fire_status_update(11);
      so_internals(*so_).fire_output_complete(3);
    }).join();
    EXPECT_TRUE(control.calls.empty());
    // The error event waits for its answer, which comes once this thread takes its messages.
    auto answer = std::async(std::launch::async, [&] { return so_internals(*so_).fire_error(111, 0, 4, 11); });
    EXPECT_TRUE(take_messages_until([&] { return control.calls.size() >= 3; }, std::chrono::seconds(10)));
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answer.get(), std::optional<int32_t>(11));
    // Raised on this thread: delivered at once, after anything handed over before it.
    std::thread([&] { so_internals(*so_).fire_output_complete(4); }).join();
    so_internals(*so_).fire_status_update(12);
    ASSERT_EQ(control.calls.size(), 5u);
    const DISPID ids[] = {41, 42, 43, 42, 41};
    const int32_t values[] = {11, 3, 111, 4, 12};
    for (size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(control.calls[i].id, ids[i]) << i;
      EXPECT_EQ(control.calls[i].value, values[i]) << i;
      EXPECT_EQ(control.calls[i].thread, mine) << i;
    }
    so_.reset();
  });
}

TEST_F(EventTest, CloseServiceWhileAnErrorEventWaitsForItsAnswerEndsWithinItsBound) {
  RecordingControl control;
  on_apartment_thread([&] {
    open(&control);
    auto answer = std::async(std::launch::async, [&] { return so_internals(*so_).fire_error(111, 0, 4, 11); });
    // The event is waiting for this thread, which closes the object instead of taking messages.
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    LONG rc = 0;
    EXPECT_EQ(so_->CloseService(&rc), S_OK);
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(answer.get(), std::nullopt);  // no answer: the worker clears
    platform::wait_taking_messages(50);      // the message left behind goes nowhere
    EXPECT_TRUE(control.calls.empty());
    so_.reset();
  });
}

TEST_F(EventTest, ReleasingTheObjectWhileAnErrorEventWaitsForItsAnswerEndsTheWait) {
  RecordingControl control;
  on_apartment_thread([&] {
    open(&control);
    auto answer = std::async(std::launch::async, [&] { return so_internals(*so_).fire_error(111, 0, 4, 11); });
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // The destruction closes the channel before it stops the threads, so nothing waits for an
    // answer this thread will never give.
    std::thread release([&] {
      ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
      EXPECT_EQ(answer.get(), std::nullopt);
    });
    so_.reset();
    release.join();
    EXPECT_TRUE(control.calls.empty());
  });
}
#endif

// The printer's state as it changes, through the control stand-in against the virtual printer:
// the status polling of a device entry with "StatusPoll", its events and properties, the error
// event's cause, and the output IDs of AsyncMode with their completions.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/thread_post.h"
#include "platform/time.h"
#include "so/opos/opos.h"
#include "so/opos/property_table.h"
#include "so/core/so_internal.h"
#include "so/registry/device_registry.h"
#include "tests/control/control_env.h"

using namespace opos;
using namespace control_test;
using sim::Bytes;

namespace {

const Bytes kOfflineCause = {0x10, 0x04, 0x02};
const Bytes kPaperSensor = {0x10, 0x04, 0x04};
const Bytes kProcessId = {0x1D, 0x28, 0x48};

size_t count_of(const Bytes& hay, const Bytes& needle) {
  size_t n = 0;
  for (auto it = hay.begin(); (it = std::search(it, hay.end(), needle.begin(), needle.end())) != hay.end(); ++it) ++n;
  return n;
}

class StatusTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    if (IsSkipped()) return;
    // The worker raises the events: they are recorded under a lock of their own.
    control_->set_event_handler([this](const std::string& name, int32_t value) {
      std::lock_guard lock(m_);
      seen_.push_back({name, value});
    });
  }
  // "StatusPoll" of the test device's entry.
  void set_status_poll(const std::string& ms) {
    platform::RegKey key;
    ASSERT_EQ(platform::RegKey::open(platform::RegRoot::LocalMachine, device_registry::device_key_path("POSPrinter", device()),
                                     platform::RegAccess::Write, key),
              platform::RegStatus::Ok);
    ASSERT_EQ(key.set_string(device_registry::kValueStatusPoll, ms), platform::RegStatus::Ok);
  }
  std::vector<Event> seen() {
    std::lock_guard lock(m_);
    return seen_;
  }
  size_t seen_count() {
    std::lock_guard lock(m_);
    return seen_.size();
  }
  // Waits until `count` events have come (all of them so far, in order), taking the thread's
  // messages meanwhile: on Windows the events reach the control on this thread when it does.
  bool wait_for_events(size_t count, std::chrono::milliseconds bound = 10s) {
    return take_messages_until([&] { return seen_count() >= count; }, bound);
  }
  template <class Done>
  static bool take_messages_until(Done done, std::chrono::milliseconds bound) {
    for (platform::Deadline d(static_cast<int>(bound.count())); !done();) {
      if (d.expired()) return false;
      platform::wait_taking_messages(5);
    }
    return true;
  }
  // Waits until the printer has been asked for its state `polls` more times (both requests).
  void wait_for_polls(size_t polls) {
    const size_t before = count_of(printer_->received(), kPaperSensor);
    if (!take_messages_until([&] { return count_of(printer_->received(), kPaperSensor) >= before + polls; }, 10s))
      ADD_FAILURE() << "the printer was not asked for its state " << polls << " more times";
  }
  // Changes the printer and waits for the one event it must give.
  void change(const std::string& line, Event expected) {
    const size_t before = seen().size();
    printer_->control(line);
    ASSERT_TRUE(wait_for_events(before + 1)) << line;
    EXPECT_EQ(seen().back(), expected) << line;
  }
  LONG number(int32_t pidx) { return control_->GetNumberProperty(pidx); }

  std::mutex m_;
  std::vector<Event> seen_;
};

Event status(int32_t value) { return {"SOStatusUpdate", value}; }

}  // namespace

// Each change of the printer gives exactly one status event with the standard's code, idle or
// printing, and the properties read what the printer says; PowerState follows the printer once
// PowerNotify was 1 as the device was enabled.
TEST_F(StatusTest, EachChangeOfThePrinterGivesOneStatusEventAndThePropertiesFollow) {
  set_status_poll("100");
  printer_->control("status 16");
  open_and_claim();
  control_->SetNumberProperty(PIDX_PowerNotify, OPOS_PN_ENABLED);
  control_->SetNumberProperty(PIDX_DeviceEnabled, 1);
  ASSERT_TRUE(wait_for_events(1));
  EXPECT_EQ(seen()[0], status(OPOS_SUE_POWER_ONLINE));
  EXPECT_EQ(number(PIDX_PowerState), OPOS_PS_ONLINE);
  EXPECT_EQ(number(PIDX_CoverOpen), 0);

  // Idle.
  change("cover open", status(PTR_SUE_COVER_OPEN));
  EXPECT_EQ(number(PIDX_CoverOpen), 1);
  change("cover closed", status(PTR_SUE_COVER_OK));
  EXPECT_EQ(number(PIDX_CoverOpen), 0);
  change("paper near-end", status(PTR_SUE_REC_NEAREMPTY));
  EXPECT_EQ(number(PIDX_RecNearEnd), 1);
  EXPECT_EQ(number(PIDX_RecEmpty), 0);
  change("paper out", status(PTR_SUE_REC_EMPTY));
  EXPECT_EQ(number(PIDX_RecEmpty), 1);
  change("paper ok", status(PTR_SUE_REC_PAPEROK));
  EXPECT_EQ(number(PIDX_RecEmpty), 0);
  EXPECT_EQ(number(PIDX_RecNearEnd), 0);

  // The printer stops answering, and answers again.
  change("unpowered 1", status(OPOS_SUE_POWER_OFF_OFFLINE));
  EXPECT_EQ(number(PIDX_PowerState), OPOS_PS_OFF_OFFLINE);
  change("unpowered 0", status(OPOS_SUE_POWER_ONLINE));
  EXPECT_EQ(number(PIDX_PowerState), OPOS_PS_ONLINE);

  // While it prints, line after line.
  for (const auto& [line, expected] : {std::pair{"cover open", status(PTR_SUE_COVER_OPEN)},
                                       std::pair{"cover closed", status(PTR_SUE_COVER_OK)}}) {
    const size_t before = seen_count();
    printer_->control(line);
    EXPECT_TRUE(take_messages_until([&] {
      control_->PrintNormal(PTR_S_RECEIPT, u"a line of the receipt\n");
      return seen_count() > before;
    }, 10s)) << line;
    EXPECT_EQ(seen().back(), expected) << line;
  }

  // Several polls later, nothing more: one event per change.
  wait_for_polls(3);
  const std::vector<Event> expected = {
      status(OPOS_SUE_POWER_ONLINE), status(PTR_SUE_COVER_OPEN),      status(PTR_SUE_COVER_OK),
      status(PTR_SUE_REC_NEAREMPTY), status(PTR_SUE_REC_EMPTY),       status(PTR_SUE_REC_PAPEROK),
      status(OPOS_SUE_POWER_OFF_OFFLINE), status(OPOS_SUE_POWER_ONLINE), status(PTR_SUE_COVER_OPEN),
      status(PTR_SUE_COVER_OK)};
  EXPECT_EQ(seen(), expected);
  EXPECT_EQ(control_->Close(), 0);
}

// A transaction's close asks the printer for its process ID on its own; the reply that printer
// sends while the object polls is nobody's status: the printer stays online.
TEST_F(StatusTest, TheReplyToATransactionsOwnRequestIsNotReadAsTheStatus) {
  set_status_poll("100");
  printer_->control("process-id-reply on");
  open_and_claim();
  control_->SetNumberProperty(PIDX_PowerNotify, OPOS_PN_ENABLED);
  control_->SetNumberProperty(PIDX_DeviceEnabled, 1);
  ASSERT_TRUE(wait_for_events(1));
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(control_->TransactionPrint(PTR_S_RECEIPT, PTR_TP_TRANSACTION), 0);
    EXPECT_EQ(control_->PrintNormal(PTR_S_RECEIPT, u"in a transaction\n"), 0);
    EXPECT_EQ(control_->TransactionPrint(PTR_S_RECEIPT, PTR_TP_NORMAL), 0);
    wait_for_polls(1);
  }
  wait_for_polls(2);
  EXPECT_EQ(seen(), std::vector<Event>{status(OPOS_SUE_POWER_ONLINE)});
  EXPECT_EQ(number(PIDX_PowerState), OPOS_PS_ONLINE);
  EXPECT_EQ(control_->Close(), 0);
}

// Without "StatusPoll" the line carries exactly what it always has.
TEST_F(StatusTest, WithoutStatusPollThePrinterIsNeverAsked) {
  open_and_claim();
  control_->SetNumberProperty(PIDX_PowerNotify, OPOS_PN_ENABLED);
  control_->SetNumberProperty(PIDX_DeviceEnabled, 1);
  control_->SetNumberProperty(PIDX_AsyncMode, 1);
  EXPECT_EQ(control_->CutPaper(100), 0);
  // The cut's completion comes when the printer has taken its last byte; time for a poll
  // that should not be there.
  EXPECT_TRUE(wait_for_events(1));
  platform::wait_taking_messages(3 * SoInternals::kMinStatusPollMs);
  EXPECT_EQ(control_->Close(), 0);
  const Bytes got = printer_->received_at_least(12);
  // The claim's three requests, the full cut, the reset of CloseService.
  EXPECT_EQ(got, (Bytes{0x1B, 0x3D, 0x01, 0x1D, 0x49, 0x42, 0x1B, 0x40, 0x1B, 0x69, 0x1B, 0x40}));
  // The cut's completion came when the printer had taken its last byte.
  EXPECT_EQ(seen(), (std::vector<Event>{{"SOOutputComplete", 1}}));
}

// The paper runs out during a receipt: the error event names the cause, and a retry once the
// paper is back prints every byte once.
TEST_F(StatusTest, AnErrorWhileThePaperIsOutCarriesItsCauseAndARetryPrintsEveryByteOnce) {
  set_status_poll("100");
  std::mutex m;
  std::vector<std::pair<int32_t, int32_t>> errors;
  control_->set_error_handler([&](int32_t rc, int32_t rce, int32_t, int32_t) -> int32_t {
    {
      std::lock_guard lock(m);
      errors.emplace_back(rc, rce);
    }
    printer_->control("paper ok");
    printer_->control("stall-after none");
    return OPOS_ER_RETRY;
  });
  open_and_claim();
  control_->SetNumberProperty(PIDX_DeviceEnabled, 1);
  change("paper out", status(PTR_SUE_REC_EMPTY));
  printer_->control("stall-after " + std::to_string(received_count() + 2000));
  // Far more than the line's buffers hold, in calls of their own.
  std::vector<Bytes> bodies;
  for (int call = 0; call < 10; ++call) {
    std::string narrow;
    for (int i = 0; i < 1500; ++i) narrow += "call " + std::to_string(call) + ", line of a long receipt\n";
    EXPECT_EQ(control_->PrintNormal(PTR_S_RECEIPT, std::u16string(narrow.begin(), narrow.end())), 0);
    bodies.emplace_back(narrow.begin(), narrow.end());
  }
  // CloseService would drop what a stalled printer does not take: the error comes first.
  take_messages_until([&] {
    std::lock_guard lock(m);
    return !errors.empty();
  }, 60s);
  EXPECT_EQ(control_->Close(), 0);
  {
    std::lock_guard lock(m);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], (std::pair<int32_t, int32_t>{OPOS_E_EXTENDED, OPOS_EPTR_REC_EMPTY}));
  }
  // Each call's text once, in call order.
  const Bytes got = printer_->received_at_least(10 * bodies[0].size());
  auto from = got.begin();
  for (const Bytes& body : bodies) {
    const auto at = std::search(from, got.end(), body.begin(), body.end());
    ASSERT_NE(at, got.end());
    EXPECT_EQ(std::search(at + 1, got.end(), body.begin(), body.end()), got.end());
    from = at + static_cast<std::ptrdiff_t>(body.size());
  }
}

// AsyncMode 1: each call that queues output takes the next OutputID, readable when it returns,
// and its completion comes in job order once the printer has the job, confirmed by the printer
// where it answers the process ID request.
TEST_F(StatusTest, OutputIdsAndTheirCompletionsInJobOrder) {
  for (const char* reply : {"process-id-reply on", "process-id-reply none"}) {
    SCOPED_TRACE(reply);
    set_status_poll("100");
    printer_->control(reply);
    {
      std::lock_guard lock(m_);
      seen_.clear();
    }
    open_and_claim();
    control_->SetNumberProperty(PIDX_AsyncMode, 1);
    const size_t before = received_count();
    constexpr int kCalls = 5;
    for (int i = 1; i <= kCalls; ++i) {
      EXPECT_EQ(control_->PrintNormal(PTR_S_RECEIPT, u"receipt " + std::u16string(1, char16_t(u'0' + i)) + u"\n"), 0);
      EXPECT_EQ(number(PIDX_OutputID), i);
    }
    // A transaction's close takes one number for the whole transaction.
    EXPECT_EQ(control_->TransactionPrint(PTR_S_RECEIPT, PTR_TP_TRANSACTION), 0);
    EXPECT_EQ(number(PIDX_OutputID), kCalls + 1);
    EXPECT_EQ(control_->PrintNormal(PTR_S_RECEIPT, u"inside\n"), 0);
    EXPECT_EQ(number(PIDX_OutputID), kCalls + 1);  // collected, not queued
    EXPECT_EQ(control_->TransactionPrint(PTR_S_RECEIPT, PTR_TP_NORMAL), 0);
    EXPECT_EQ(number(PIDX_OutputID), kCalls + 2);
    ASSERT_TRUE(wait_for_events(kCalls + 2));
    std::vector<Event> expected;
    for (int i = 1; i <= kCalls + 2; ++i) expected.push_back({"SOOutputComplete", i});
    EXPECT_EQ(seen(), expected);
    EXPECT_EQ(control_->Close(), 0);
    // A printer that answers confirms every job; one that does not is asked once. (The
    // transaction's close sends a request of its own.)
    const size_t expected_asks = (std::string(reply) == "process-id-reply on" ? size_t{kCalls + 2} : 1u) + 1;
    size_t asked = 0;
    take_messages_until([&] {
      const Bytes got = printer_->received();
      asked = count_of(Bytes(got.begin() + static_cast<std::ptrdiff_t>(before), got.end()), kProcessId);
      return asked >= expected_asks;
    }, 5s);
    EXPECT_EQ(asked, expected_asks);
  }
}

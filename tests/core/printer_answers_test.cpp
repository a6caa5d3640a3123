// What the printer sends back while the object polls its state and confirms output IDs
// ("StatusPoll" on), read from a recording link that answers as a printer does: the real-time
// status requests at once, a process ID request only once everything before it is printed. A
// transaction's own process ID request is then answered in the middle of the object's later
// requests, and its reply must not be taken for theirs.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/registry.h"
#include "so/command_set.h"
#include "so/opos/opos.h"
#include "so/opos/property_table.h"
#include "platform/time.h"
#include "so/registry/device_registry.h"
#include "tests/support/recording_link.h"
#include "tests/support/spine_env.h"

using namespace opos;
using testlink::Bytes;
using testlink::LinkRecord;

namespace {

// The request a transaction's close puts into its own job, ID 30 30 30 31, and its reply.
const Bytes kTransactionRequest = {0x1D, 0x28, 0x48, 0x06, 0x00, 0x30, 0x30, 0x30, 0x30, 0x30, 0x31};
const Bytes kTransactionReply = {0x37, 0x22, 0x30, 0x30, 0x30, 0x31, 0x00};

bool contains(const Bytes& hay, const Bytes& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// The process ID request for an output ID (its last four decimal digits).
Bytes process_id_request(int id) {
  Bytes request(std::begin(command_set::kProcessIdRequestHead), std::end(command_set::kProcessIdRequestHead));
  for (int div : {1000, 100, 10, 1}) request.push_back(static_cast<uint8_t>('0' + id / div % 10));
  return request;
}

class PrinterAnswersTest : public testlink::RecordedObjectTest {
 protected:
  void add_entry_values(const std::string& key_path) override {
    platform::RegKey key;
    ASSERT_EQ(platform::RegKey::open(platform::RegRoot::LocalMachine, key_path, platform::RegAccess::Write, key),
              platform::RegStatus::Ok);
    ASSERT_EQ(key.set_string(device_registry::kValueStatusPoll, "100"), platform::RegStatus::Ok);
  }

  void SetUp() override {
    RecordedObjectTest::SetUp();
    if (HasFatalFailure()) return;
    // The transactions' replies the printer still owes go out before the reply to the next
    // process ID request, since that request was printed after them.
    auto owed_from = std::make_shared<size_t>(0);
    record_->set_answer([record = record_.get(), owed_from](const Bytes& request) {
      std::optional<Bytes> reply = LinkRecord::answer_as_ready_printer(request);
      if (!reply || request.size() != kTransactionRequest.size() || !contains(request, {0x1D, 0x28, 0x48})) return reply;
      const std::vector<Bytes> jobs = record->jobs();
      Bytes out;
      for (; *owed_from < jobs.size(); ++*owed_from)
        if (contains(jobs[*owed_from], kTransactionRequest)) out.insert(out.end(), kTransactionReply.begin(), kTransactionReply.end());
      out.insert(out.end(), reply->begin(), reply->end());
      return std::optional<Bytes>(out);
    });
    ASSERT_EQ(so_->SetPropertyNumber(PIDX_DeviceEnabled, 1), S_OK);
    ASSERT_EQ(so_->SetPropertyNumber(PIDX_AsyncMode, 1), S_OK);
  }

  LONG print(const char16_t* text) {
    BStr data(text);
    LONG rc = 0;
    return so_->PrintNormal(PTR_S_RECEIPT, data.get(), &rc);
  }
  LONG transaction(LONG control) {
    LONG rc = 0;
    return so_->TransactionPrint(PTR_S_RECEIPT, control, &rc);
  }
  LONG output_id() {
    LONG id = -1;
    so_->GetPropertyNumber(PIDX_OutputID, &id);
    return id;
  }
  // The process ID requests the object asked, in order (a job read back, the transaction's
  // among them, is no request of the object's own).
  std::vector<Bytes> confirmations_asked() {
    std::vector<Bytes> asked;
    for (const LinkRecord::Exchange& e : record_->exchanges())
      if (e.request.size() == kTransactionRequest.size() && contains(e.request, {0x1D, 0x28, 0x48})) asked.push_back(e.request);
    return asked;
  }
};

// A receipt printed as a transaction between two plain jobs: each output ID is confirmed by
// its own reply, the transaction's reply read before it is passed over, and no confirmation is
// reported missing.
TEST_F(PrinterAnswersTest, ATransactionsOwnReplyIsNotTheConfirmationOfTheOutputIdAfterIt) {
  spine::TraceCapture trace;
  EXPECT_EQ(print(u"before\n"), OPOS_SUCCESS);
  EXPECT_EQ(transaction(PTR_TP_TRANSACTION), OPOS_SUCCESS);
  EXPECT_EQ(print(u"in the transaction\n"), OPOS_SUCCESS);
  EXPECT_EQ(transaction(PTR_TP_NORMAL), OPOS_SUCCESS);
  EXPECT_EQ(print(u"after\n"), OPOS_SUCCESS);
  const LONG last = output_id();
  ASSERT_GE(last, 3);
  std::vector<Bytes> expected;
  for (int id = 1; id <= last; ++id) expected.push_back(process_id_request(id));
  for (platform::Deadline d(10000); confirmations_asked().size() < expected.size() && !d.expired();)
    platform::sleep_ms(10);
  EXPECT_EQ(confirmations_asked(), expected);
  // The queue is empty and every confirmation answered.
  take_jobs();
  EXPECT_EQ(trace.count_starting("Queue_Thread(): no process ID reply"), 0u);
  EXPECT_EQ(trace.count_starting("Queue_Thread(): no answer to the status requests"), 0u);
}

}  // namespace

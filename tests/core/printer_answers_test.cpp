// What the printer sends back while the object polls its state and confirms output IDs
// ("StatusPoll" on), read from a recording link that answers as a printer does: the real-time
// status requests at once, a process ID request only once everything before it is printed. A
// transaction's own process ID request is then answered in the middle of the object's later
// requests, and its reply must not be taken for theirs.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/registry.h"
#include "so/command_set.h"
#include "so/core/so_internal.h"
#include "so/link/printer_answers.h"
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

Bytes cat_bytes(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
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
    // request that comes after them: a process ID request (printed after them), or a status
    // query that comes just as the printer has printed up to them.
    auto owed_from = std::make_shared<size_t>(0);
    record_->set_answer([this, record = record_.get(), owed_from](const Bytes& request) {
      std::optional<Bytes> reply = LinkRecord::answer_as_ready_printer(request);
      if (!reply || !owes_before_(request)) return reply;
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

  // Which requests the owed replies come before.
  std::function<bool(const Bytes&)> owes_before_ = [](const Bytes& request) {
    return request.size() == kTransactionRequest.size() && contains(request, {0x1D, 0x28, 0x48});
  };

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

// The drawer query's answer is the status byte that comes after a transaction's reply, not
// the reply's first byte (which would read as no answer, drawer state 0).
TEST_F(PrinterAnswersTest, ADrawerQueryReadsTheStatusPastATransactionsReply) {
  owes_before_ = [](const Bytes& request) { return request == Bytes{0x10, 0x04, 0x01}; };
  EXPECT_EQ(transaction(PTR_TP_TRANSACTION), OPOS_SUCCESS);
  EXPECT_EQ(print(u"in the transaction\n"), OPOS_SUCCESS);
  EXPECT_EQ(transaction(PTR_TP_NORMAL), OPOS_SUCCESS);
  const ByteSeq query(std::begin(command_set::kStatusQuery), std::end(command_set::kStatusQuery));
  EXPECT_EQ(so_internals(*so_).query_drawer(query, 5000), command_set::kStatusReady);
  // The reply was read whole: the next query reads the next status.
  EXPECT_EQ(so_internals(*so_).query_drawer(query, 5000), command_set::kStatusReady);
}

// A status query on any link reads the first answer that is no process ID reply; a byte of
// another shape is still the answer (the health check tells what it means).
TEST(PrinterAnswers, AStatusQueryReadsTheFirstAnswerThatIsNoProcessIdReply) {
  struct Row {
    Bytes reply;
    std::optional<uint8_t> status;
  } rows[] = {
      {{0x16}, 0x16},
      {cat_bytes(kTransactionReply, {0x16}), 0x16},
      {cat_bytes(kTransactionReply, cat_bytes(kTransactionReply, {0x12})), 0x12},
      {{0x55}, 0x55},
      {kTransactionReply, std::nullopt},
      {{0x37, 0x22, 0x30}, std::nullopt},  // cut short: no answer, not its digit
      {{}, std::nullopt},
  };
  for (const Row& row : rows) {
    auto record = std::make_shared<LinkRecord>();
    record->set_answer([&](const Bytes&) { return row.reply.empty() ? std::nullopt : std::optional<Bytes>(row.reply); });
    testlink::RecordingLink link(record);
    ASSERT_TRUE(link.OpenLink());
    EXPECT_EQ(link.QueryStatus(300), row.status) << ::testing::PrintToString(row.reply);
  }
}

}  // namespace

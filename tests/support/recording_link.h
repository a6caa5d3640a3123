// RecordingLink: a printer link for the object's tests that keeps what the object sends instead
// of sending it anywhere: the bytes of each job, in the order the worker wrote them, and each
// exchange asked (its request and the reply it got). It answers as a ready printer of the
// family would (the identification reply, a ready status, no offline cause, paper present, the
// process ID reply); a test may answer otherwise.
//
// The object builds its link from the device entry in OpenService (make_printer_link); a
// ScopedLinkFactory makes that, and every other link built while it lives, a RecordingLink on
// one LinkRecord, which the test reads:
//   auto record = std::make_shared<testlink::LinkRecord>();
//   testlink::ScopedLinkFactory links(record);
//   ... OpenService, ClaimDevice, PrintNormal ...
//   ASSERT_TRUE(record->wait_for_jobs(3, 5000));
//   EXPECT_EQ(record->jobs()[2], expected);
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "so/core/POSPrinterSO.h"
#include "so/link/printer_link.h"

namespace testlink {

using Bytes = std::vector<uint8_t>;

// What the links of one test wrote and asked. Any thread may call every member.
class LinkRecord {
 public:
  struct Exchange {
    Bytes request;
    Bytes reply;
    bool operator==(const Exchange&) const = default;
  };
  // The reply to a request (none: the printer does not answer). The default is the ready
  // printer's, see answer_as_ready_printer. What goes beyond the bytes read stays on the link's
  // input until a read takes it or the next request drops it, as on a line.
  using Answer = std::function<std::optional<Bytes>(const Bytes& request)>;
  static std::optional<Bytes> answer_as_ready_printer(const Bytes& request);

  void set_answer(Answer answer);

  // Each job's bytes as the link was given them, in order (a job the worker wrote in one run with
  // others is still a job of its own).
  std::vector<Bytes> jobs() const;
  // Every exchange in the order asked: the identification request, status queries, the replies
  // to a job that is a request (the drawer query).
  std::vector<Exchange> exchanges() const;
  // Waits until the links have written n jobs or more, no longer than bound_ms; true when they have.
  bool wait_for_jobs(size_t n, int bound_ms) const;
  // Forgets the jobs and exchanges so far.
  void forget();
  // How many links were built on this record.
  int links_built() const;

  // ---- the links' side -------------------------------------------------------------------
  void add_job(const uint8_t* bytes, size_t n);
  // The whole answer to a request; the exchange is recorded with the reply_cap bytes read of it.
  std::optional<Bytes> ask(const Bytes& request, size_t reply_cap);
  void link_built();

 private:
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  Answer answer_ = answer_as_ready_printer;
  std::vector<Bytes> jobs_;
  std::vector<Exchange> exchanges_;
  int links_built_ = 0;
};

class RecordingLink final : public PrinterLink {
 public:
  explicit RecordingLink(std::shared_ptr<LinkRecord> record);

  bool OpenLink() override;
  bool Close() override;
  bool Reopen() override;
  bool IsOpen() const override { return open_; }
  WriterGuard WriterLock() override { return WriterGuard(writer_); }
  WriterGuard WriterLockWithin(int bound_ms) override { return lock_within(writer_, bound_ms); }
  bool WriteJob(const uint8_t* bytes, size_t n, const std::atomic<bool>* abort = nullptr) override;
  size_t WriteGather(const Piece* pieces, size_t count, const std::atomic<bool>* abort, const TakenFn& taken,
                     Delivery delivery = Delivery::Confirmed) override;
  std::vector<uint8_t> Exchange(const uint8_t* request, size_t n, size_t reply_cap, int bound_ms) override;
  bool CarriesRawStatus() const override { return true; }
  void DiscardInput() override;
  size_t ReadReply(uint8_t* buffer, size_t n, int bound_ms) override;
  int64_t ByteTimeUs() const override { return 0; }

 private:
  // Appends `more` to what the printer sent and not read yet, and takes up to n bytes of it.
  Bytes take_input(Bytes more, size_t n);

  std::shared_ptr<LinkRecord> record_;
  WriterMutex writer_;
  std::atomic<bool> open_{false};
  std::mutex m_;
  Bytes last_job_;  // a job that may be a request: ReadReply answers it
  Bytes input_;     // what the printer sent beyond what was read: a line keeps it until read
};

// While it lives, every link a device entry names is a RecordingLink on `record`.
class ScopedLinkFactory {
 public:
  explicit ScopedLinkFactory(std::shared_ptr<LinkRecord> record);
  ~ScopedLinkFactory();
  ScopedLinkFactory(const ScopedLinkFactory&) = delete;
  ScopedLinkFactory& operator=(const ScopedLinkFactory&) = delete;

 private:
  PrinterLinkFactory previous_;
};

// A test with a service object opened and claimed on a device entry of its own whose link is a
// RecordingLink: what the object's methods send is read from record_.
class RecordedObjectTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The jobs queued since the last call (or since the claim), in order, once the worker has
  // written them all: a drawer query queued behind them is answered only after they are
  // written, and its own job is left out.
  std::vector<Bytes> take_jobs();
  // Called with the device entry's key path before the object opens it: a fixture adds the
  // values it needs.
  virtual void add_entry_values(const std::string& key_path) { (void)key_path; }

  std::shared_ptr<LinkRecord> record_ = std::make_shared<LinkRecord>();
  std::unique_ptr<ScopedLinkFactory> links_;
  std::unique_ptr<CPOSPrinterSO> so_;
};

}  // namespace testlink

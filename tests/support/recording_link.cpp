#include "tests/support/recording_link.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

#include "platform/text.h"
#include "so/command_set.h"
#include "tests/support/spine_env.h"

namespace testlink {

namespace {

bool starts_with(const Bytes& b, const uint8_t* head, size_t n) {
  return b.size() >= n && std::equal(head, head + n, b.begin());
}
template <size_t N>
bool is(const Bytes& b, const uint8_t (&bytes)[N]) {
  return b.size() == N && starts_with(b, bytes, N);
}

}  // namespace

std::optional<Bytes> LinkRecord::answer_as_ready_printer(const Bytes& request) {
  using namespace command_set;
  if (is(request, kIdentify)) return Bytes(std::begin(kIdentificationReply), std::end(kIdentificationReply));
  if (is(request, kStatusQuery)) return Bytes{kStatusReady};
  // No offline cause, paper present: the real-time replies with no bit of a cause set.
  if (is(request, kOfflineCauseQuery) || is(request, kPaperSensorQuery)) return Bytes{0x12};
  // The process ID reply carries the request's four digits back.
  if (request.size() == sizeof kProcessIdRequestHead + 4 &&
      starts_with(request, kProcessIdRequestHead, sizeof kProcessIdRequestHead)) {
    Bytes reply(std::begin(kProcessIdReplyHead), std::end(kProcessIdReplyHead));
    reply.insert(reply.end(), request.end() - 4, request.end());
    reply.push_back(0x00);
    return reply;
  }
  return std::nullopt;
}

void LinkRecord::set_answer(Answer answer) {
  std::lock_guard lock(m_);
  answer_ = std::move(answer);
}

std::vector<Bytes> LinkRecord::jobs() const {
  std::lock_guard lock(m_);
  return jobs_;
}

std::vector<LinkRecord::Exchange> LinkRecord::exchanges() const {
  std::lock_guard lock(m_);
  return exchanges_;
}

bool LinkRecord::wait_for_jobs(size_t n, int bound_ms) const {
  std::unique_lock lock(m_);
  return cv_.wait_for(lock, std::chrono::milliseconds(bound_ms), [&] { return jobs_.size() >= n; });
}

void LinkRecord::forget() {
  std::lock_guard lock(m_);
  jobs_.clear();
  exchanges_.clear();
}

int LinkRecord::links_built() const {
  std::lock_guard lock(m_);
  return links_built_;
}

void LinkRecord::add_job(const uint8_t* bytes, size_t n) {
  {
    std::lock_guard lock(m_);
    jobs_.emplace_back(bytes, bytes + n);
  }
  cv_.notify_all();
}

std::optional<Bytes> LinkRecord::ask(const Bytes& request, size_t reply_cap) {
  Answer answer;
  {
    std::lock_guard lock(m_);
    answer = answer_;
  }
  const std::optional<Bytes> reply = answer ? answer(request) : std::nullopt;
  Bytes got = reply.value_or(Bytes{});
  if (got.size() > reply_cap) got.resize(reply_cap);
  std::lock_guard lock(m_);
  exchanges_.push_back({request, std::move(got)});
  return reply;
}

void LinkRecord::link_built() {
  std::lock_guard lock(m_);
  ++links_built_;
}

RecordingLink::RecordingLink(std::shared_ptr<LinkRecord> record) : record_(std::move(record)) {
  record_->link_built();
}

bool RecordingLink::OpenLink() {
  open_ = true;
  return true;
}

bool RecordingLink::Close() {
  auto writer = WriterLock();
  open_ = false;
  return true;
}

bool RecordingLink::Reopen() {
  open_ = true;
  return true;
}

bool RecordingLink::WriteJob(const uint8_t* bytes, size_t n, const std::atomic<bool>* abort) {
  auto writer = WriterLock();
  if (!open_ || (abort && *abort)) return false;
  {
    std::lock_guard lock(m_);
    last_job_.assign(bytes, bytes + n);
  }
  record_->add_job(bytes, n);
  return true;
}

size_t RecordingLink::WriteGather(const Piece* pieces, size_t count, const std::atomic<bool>* abort,
                                  const TakenFn& taken, Delivery) {
  auto writer = WriterLock();
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) {
    if (!WriteJob(pieces[i].data, pieces[i].size, abort)) break;
    if (taken) taken(pieces[i].size);
    total += pieces[i].size;
  }
  return total;
}

std::vector<uint8_t> RecordingLink::Exchange(const uint8_t* request, size_t n, size_t reply_cap, int) {
  auto writer = WriterLockWithin(kCallerLockWaitMs);
  if (!writer.owns_lock() || !open_) return {};
  DiscardInput();  // as every link does before a request
  Bytes reply = record_->ask(Bytes(request, request + n), reply_cap).value_or(Bytes{});
  std::lock_guard lock(m_);
  return take_input(std::move(reply), reply_cap);
}

void RecordingLink::DiscardInput() {
  std::lock_guard lock(m_);
  input_.clear();
}

Bytes RecordingLink::take_input(Bytes more, size_t n) {
  input_.insert(input_.end(), more.begin(), more.end());
  const size_t taken = std::min(n, input_.size());
  Bytes out(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(taken));
  input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(taken));
  return out;
}

size_t RecordingLink::ReadReply(uint8_t* buffer, size_t n, int) {
  Bytes request;
  {
    std::lock_guard lock(m_);
    request = std::exchange(last_job_, Bytes{});
  }
  // What the printer answered beyond what an earlier read took comes first.
  Bytes reply = request.empty() ? Bytes{} : record_->ask(request, n).value_or(Bytes{});
  std::lock_guard lock(m_);
  const Bytes got = take_input(std::move(reply), n);
  std::copy(got.begin(), got.end(), buffer);
  return got.size();
}

ScopedLinkFactory::ScopedLinkFactory(std::shared_ptr<LinkRecord> record)
    : previous_(set_printer_link_factory([record](const device_registry::PrinterEntry&) -> std::unique_ptr<PrinterLink> {
        return std::make_unique<RecordingLink>(record);
      })) {}

ScopedLinkFactory::~ScopedLinkFactory() { set_printer_link_factory(std::move(previous_)); }

void RecordedObjectTest::SetUp() {
  spine::point_registry_at_scratch();
  // The port is never opened: the link is the record's.
  spine::write_device("Recorded", "COM1");
  add_entry_values(device_registry::device_key_path("POSPrinter", spine::device_name("Recorded")));
  links_ = std::make_unique<ScopedLinkFactory>(record_);
  so_ = std::make_unique<CPOSPrinterSO>();
  BStr cls(u"POSPrinter"), name(platform::ansi_to_wide(spine::device_name("Recorded")));
  LONG rc = -1;
  so_->OpenService(cls.get(), name.get(), nullptr, &rc);
  ASSERT_EQ(rc, 0);
  so_->ClaimDevice(1000, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(record_->links_built(), 1);
  take_jobs();  // the claim's own
}

void RecordedObjectTest::TearDown() {
  if (so_) {
    LONG rc = 0;
    so_->CloseService(&rc);
  }
  so_.reset();
  links_.reset();
  spine::clear_registry();
}

std::vector<Bytes> RecordedObjectTest::take_jobs() {
  const ByteSeq query(std::begin(command_set::kStatusQuery), std::end(command_set::kStatusQuery));
  // The ready printer's status byte, read back as the drawer's state.
  EXPECT_EQ(so_internals(*so_).query_drawer(query, 5000), command_set::kStatusReady)
      << "the worker answered no drawer query";
  std::vector<Bytes> jobs = record_->jobs();
  record_->forget();
  if (jobs.empty() || jobs.back() != query) {
    ADD_FAILURE() << "the drawer query is not the last job written";
    return jobs;
  }
  jobs.pop_back();
  return jobs;
}

}  // namespace testlink

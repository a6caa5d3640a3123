// How the service object's bytes reach the printer: send_to_queue and its relatives on the
// callers' side, write_to_port and read_status_byte on the object's link.
#include <chrono>

#include "so/core/POSPrinterSO.h"

bool SoInternals::join_transaction(const uint8_t* bytes, size_t n) {
  SoSessionState& ps = session_;
  std::lock_guard lock(ps.mutex);
  SO_TRACE(trace(), "CPOSPrinterSO::send_to_queue(),write_to_buffer_flag = %d",
           ps.write_to_buffer_flag);
  if (ps.write_to_buffer_flag != 1) return false;
  ps.transaction_buffer.insert(ps.transaction_buffer.end(), bytes, bytes + n);
  return true;
}

void SoInternals::send_to_queue(const ByteSeq& bytes) {
  if (!join_transaction(bytes.data(), bytes.size())) push_job(bytes.data(), bytes.size());
}

void SoInternals::send_job_to_queue(QueueJob job) {
  if (!join_transaction(job.data.get(), static_cast<size_t>(job.length))) push_job(std::move(job));
}

void SoInternals::queue_job(const ByteSeq& bytes) { push_job(bytes.data(), bytes.size()); }

void SoInternals::push_job(const uint8_t* bytes, size_t n) { push_job(QueueJob::copy_of(bytes, n)); }

void SoInternals::push_job(QueueJob job) {
  SO_TRACE(trace(), "CPOSPrinterSO::send_to_queue(): pBuffer = \n%s",
           FormatHexDump(job.data.get(), static_cast<size_t>(job.length)).c_str());
  if (job.is_drawer_query()) {
    // Numbered and queued in one step, so that the numbers follow the order of the queue.
    std::lock_guard lock(response_mutex_);
    ++drawer_jobs_queued_;
    queue_.push(std::move(job));
    return;
  }
  queue_.push(std::move(job));
}

void SoInternals::answer_drawer_query(int32_t status) {
  {
    std::lock_guard lock(response_mutex_);
    drawer_status_ = status;
    ++response_count_;
  }
  response_cv_.notify_all();
}

int32_t SoInternals::query_drawer(const ByteSeq& query, int timeout_ms) {
  uint64_t ticket;
  {
    std::lock_guard lock(response_mutex_);
    if (!worker_alive_) return 0;  // nobody would write the query
    ticket = drawer_jobs_queued_ + 1;
  }
  push_job(query.data(), query.size());
  std::unique_lock lock(response_mutex_);
  // A query that is not a drawer query job is never answered: wait for nothing.
  if (drawer_jobs_queued_ < ticket) return 0;
  bool answered = response_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    return response_count_ >= ticket || !worker_alive_;
  });
  return answered && response_count_ >= ticket ? drawer_status_.load() : 0;
}

std::shared_ptr<PrinterLink> SoInternals::shared_link() const {
  std::lock_guard lock(link_mutex_);
  return link_;
}

bool SoInternals::write_to_port(const uint8_t* bytes, size_t n) {
  const std::shared_ptr<PrinterLink> link = shared_link();
  auto writer = link->WriterLock();
  return link->WriteJob(bytes, n, &abort_output_);
}

size_t SoInternals::write_direct(const uint8_t* bytes, size_t n) {
  const std::shared_ptr<PrinterLink> link = shared_link();
  auto writer = link->WriterLock();
  return link->WriteJob(bytes, n) ? n : 0;
}

std::optional<uint8_t> SoInternals::read_status_byte(int reply_bound_ms) {
  return shared_link()->QueryStatus(reply_bound_ms);
}

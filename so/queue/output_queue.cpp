// The output queue: a locked first-in first-out list of jobs with a wake-up for the worker.
#include "so/queue/output_queue.h"

#include <chrono>
#include <algorithm>
#include <cstring>

QueueJob QueueJob::copy_of(const uint8_t* bytes, size_t n) {
  QueueJob job;
  job.data = std::make_unique<uint8_t[]>(n > 0 ? n : 1);
  if (n > 0) std::memcpy(job.data.get(), bytes, n);
  job.length = static_cast<int32_t>(n);
  return job;
}

bool QueueJob::is_drawer_query() const {
  return length >= 3 && data[0] == 0x10 && data[1] == 0x04 && data[2] == 0x01;
}

bool OutputQueue::push(QueueJob job) {
  bool wake;
  {
    std::lock_guard lock(m_);
    const size_t n = static_cast<size_t>(job.length);
    if (n > kMaxQueuedBytes || bytes_ + busy_bytes_ > kMaxQueuedBytes - n) return false;
    bytes_ += n;
    jobs_.push_back(std::move(job));
    wake = worker_waiting_;
    worker_waiting_ = false;  // one wake-up is enough until it waits again
  }
  if (wake) cv_.notify_one();
  return true;
}

bool OutputQueue::take_all(std::deque<QueueJob>& out) {
  out.clear();
  std::unique_lock lock(m_);
  while (jobs_.empty() && !stopped_) {
    worker_waiting_ = true;
    cv_.wait(lock);
  }
  worker_waiting_ = false;
  if (jobs_.empty()) return false;
  out.swap(jobs_);
  busy_ = true;
  busy_bytes_ += bytes_;
  bytes_ = 0;
  return true;
}

void OutputQueue::written(size_t n) {
  {
    std::lock_guard lock(m_);
    busy_bytes_ -= std::min(n, busy_bytes_);
  }
  written_total_.fetch_add(n, std::memory_order_relaxed);
}

void OutputQueue::batch_done() { job_done(); }

bool OutputQueue::stopped() const {
  std::lock_guard lock(m_);
  return stopped_;
}

std::optional<QueueJob> OutputQueue::pop(size_t* queued_before) {
  std::unique_lock lock(m_);
  while (jobs_.empty() && !stopped_) {
    worker_waiting_ = true;
    cv_.wait(lock);
  }
  worker_waiting_ = false;
  if (jobs_.empty()) return std::nullopt;
  if (queued_before) *queued_before = jobs_.size();
  QueueJob job = std::move(jobs_.front());
  jobs_.pop_front();
  bytes_ -= static_cast<size_t>(job.length);
  busy_ = true;
  busy_bytes_ = static_cast<size_t>(job.length);
  return job;
}

void OutputQueue::stop() {
  {
    std::lock_guard lock(m_);
    stopped_ = true;
  }
  cv_.notify_all();
}

bool OutputQueue::wait_drained(int timeout_ms) {
  std::unique_lock lock(m_);
  return drained_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                              [&] { return jobs_.empty() && !busy_; });
}

void OutputQueue::job_done() {
  {
    std::lock_guard lock(m_);
    busy_ = false;
    busy_bytes_ = 0;
  }
  drained_cv_.notify_all();
}

size_t OutputQueue::size() const {
  std::lock_guard lock(m_);
  return jobs_.size();
}

size_t OutputQueue::queued_bytes() const {
  std::lock_guard lock(m_);
  return bytes_ + busy_bytes_;
}

void OutputQueue::clear() {
  {
    std::lock_guard lock(m_);
    jobs_.clear();
    bytes_ = 0;
  }
  drained_cv_.notify_all();
}

void OutputQueue::clear_into(std::deque<QueueJob>& out) {
  {
    std::lock_guard lock(m_);
    for (QueueJob& j : jobs_) out.push_back(std::move(j));
    jobs_.clear();
    bytes_ = 0;
  }
  drained_cv_.notify_all();
}

void OutputQueue::restart() {
  std::lock_guard lock(m_);
  stopped_ = false;
}

// The output queue: a locked first-in first-out list of jobs with a wake-up for the worker.
#include "so/queue/output_queue.h"

#include <chrono>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <thread>

#include "so/command_set.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// One step of a busy wait: tells the processor that this is a spin loop.
inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

// Spinning, for the lock or for the next job, pays only where the worker and a caller run at
// the same time: on a machine with one processor it only keeps the other from running.
bool several_processors() {
  static const bool yes = std::thread::hardware_concurrency() != 1;
  return yes;
}

// The queue's lock as the callers take it: the worker holds it only for a swap or a short
// append, so a caller that finds it taken tries again for a moment before it sleeps (a sleep
// and a wake-up cost far more than the wait).
std::unique_lock<std::mutex> lock_soon(std::mutex& m) {
  std::unique_lock<std::mutex> lock(m, std::try_to_lock);
  if (lock.owns_lock()) return lock;
  const int tries = several_processors() ? 100 : 0;
  for (int i = 0; i < tries && !lock.owns_lock(); ++i) {
    spin_pause();
    lock.try_lock();
  }
  if (!lock.owns_lock()) lock.lock();
  return lock;
}

}  // namespace

QueueJob::QueueJob(JobBlock block, size_t n)
    : data(std::move(block.data)), capacity(block.capacity), length(static_cast<int32_t>(n)) {
  // The drawer's state is asked with the status query; the job that begins with it is one.
  drawer_query_ = n >= sizeof command_set::kStatusQuery &&
                  std::equal(std::begin(command_set::kStatusQuery), std::end(command_set::kStatusQuery), data.get());
}

QueueJob::QueueJob(PackedRef block, const uint8_t* at, size_t n)
    : packed(std::move(block)), length(static_cast<int32_t>(n)), packed_at_(at) {
  drawer_query_ = n >= sizeof command_set::kStatusQuery &&
                  std::equal(std::begin(command_set::kStatusQuery), std::end(command_set::kStatusQuery), at);
}

bool OutputQueue::packs(const uint8_t* bytes, size_t n) {
  return n > 0 && n <= kMaxPackedJobBytes &&
         !(n >= sizeof command_set::kStatusQuery &&
           std::equal(std::begin(command_set::kStatusQuery), std::end(command_set::kStatusQuery), bytes));
}

QueueJob OutputQueue::copy_job(const uint8_t* bytes, size_t n) {
  if (!packs(bytes, n)) return QueueJob::copy_of(bytes, n);
  const std::unique_lock<std::mutex> lock = lock_soon(m_);
  return pack_locked(bytes, n);
}

QueueJob OutputQueue::pack_locked(const uint8_t* bytes, size_t n) {
  PackedBlock* block = packing_.get();
  // A block whose jobs have all gone is filled again from its start: its memory is the one
  // likeliest to be in the cache. (Only the packer holds it then: nothing reads its bytes.)
  if (block && block->refs.load(std::memory_order_acquire) == 1) block->used = 0;
  if (!block || PackedBlock::kBytes - block->used < n) {
    packing_ = PackedRef(new PackedBlock);
    block = packing_.get();
  }
  uint8_t* at = block->bytes + block->used;
  std::memcpy(at, bytes, n);
  block->used += n;
  block->refs.fetch_add(1, std::memory_order_relaxed);
  return QueueJob(PackedRef(block), at, n);
}

QueueJob QueueJob::copy_of(const uint8_t* bytes, size_t n) {
  JobBlock block;
  block.capacity = n > 0 ? n : 1;
  block.data.reset(new uint8_t[block.capacity]);
  if (n > 0) std::memcpy(block.data.get(), bytes, n);
  return QueueJob(std::move(block), n);
}

template <class Make>
bool OutputQueue::push_made(size_t n, size_t extra, Make make) {
  bool wake, behind;
  {
    const std::unique_lock<std::mutex> lock = lock_soon(m_);
    // taken_bytes_ bounds busy_bytes_ from above: only near the cap is the worker's own count
    // read (its line is the worker's, and reading it costs the caller a transfer).
    if (n > kMaxQueuedBytes) return false;
    if (bytes_ + taken_bytes_ > kMaxQueuedBytes - n &&
        bytes_ + busy_bytes_.load(std::memory_order_relaxed) > kMaxQueuedBytes - n)
      return false;
    // What the job holds beyond its bytes has a cap of its own: the memory at both caps is
    // bounded, however short the jobs.
    if (extra_ + taken_extra_ > kMaxOverheadBytes - extra) return false;
    extra_ += extra;
    bytes_ += n;
    jobs_.push_back(make());
    wake = worker_waiting_;
    worker_waiting_ = false;  // one wake-up is enough until it waits again
    behind = bytes_ > kMaxQueuedBytes / 4 || extra_ > kMaxOverheadBytes / 4;
  }
  // A quarter of a cap not yet taken: the worker may be waiting for this caller's processor
  // (the two share one, or the machine is busy), and a caller that keeps it would only reach
  // the cap.
  if (behind) std::this_thread::yield();
  // Counted once the lock is free, so that a lingering worker does not wait for it.
  pushed_bytes_.fetch_add(n > 0 ? n : 1, std::memory_order_release);
  if (wake) cv_.notify_one();
  return true;
}

bool OutputQueue::push(QueueJob job) {
  const size_t extra = overhead(job);
  return push_made(static_cast<size_t>(job.length), extra, [&] { return std::move(job); });
}

bool OutputQueue::push_copy(const uint8_t* bytes, size_t n, uint64_t tag) {
  if (!packs(bytes, n)) {
    QueueJob job = QueueJob::copy_of(bytes, n);
    job.tag = tag;
    return push(std::move(job));
  }
  // The copy is made under the queue's lock, once the caps have let the job in: one lock for
  // the packing and the queueing.
  return push_made(n, kJobEntryBytes, [&] {
    QueueJob job = pack_locked(bytes, n);
    job.tag = tag;
    return job;
  });
}

bool OutputQueue::take_all(JobBatch& out) { return take_all(out, 0) == Take::Jobs; }

OutputQueue::Take OutputQueue::take_all(JobBatch& out, int idle_ms) {
  out.clear();  // its storage goes to the queue in the swap below
  {
    // Look for more without the lock for a moment (pushed_bytes_ moves with every push), so
    // that a caller printing line after line finds the worker awake and need not wake it. Once
    // jobs have come (pushed while the last batch was written, or now), let the caller finish
    // its run of calls (until it has pushed nothing for kQuietUs, within kGatherUs and
    // kGatherBytes) and take them together: the lock changes hands once per run, not per call.
    using clock = std::chrono::steady_clock;
    const uint64_t at_take = seen_at_take_;  // (kept in a register: the loop reads no line of the callers')
    uint64_t seen = pushed_bytes_.load(std::memory_order_acquire);
    const auto start = clock::now();
    bool came = seen != at_take;
    auto gather_until = start + std::chrono::microseconds(kGatherUs);
    auto until = start + std::chrono::microseconds(!several_processors() ? 0 : came ? kQuietUs : kLingerUs);
    auto next_look = start;
    // Large jobs are taken at once: their blocks come back sooner, and the next ones are built
    // in memory that is still in the cache.
    while (seen - at_take < kGatherBytes) {
      spin_pause();
      const auto t = clock::now();
      if (t >= until) break;
      // A look at the counter every kLookNs, not at every turn: each look takes its line from
      // the caller that pushed last, which that caller's next push must take back.
      if (t < next_look) continue;
      next_look = t + std::chrono::nanoseconds(kLookNs);
      const uint64_t now_seen = pushed_bytes_.load(std::memory_order_acquire);
      if (now_seen == seen) continue;
      seen = now_seen;
      if (!came) gather_until = t + std::chrono::microseconds(kGatherUs);
      came = true;
      until = std::min(t + std::chrono::microseconds(kQuietUs), gather_until);
    }
  }
  std::unique_lock lock(m_);
  const auto idle_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(idle_ms);
  while (jobs_.empty() && !stopped_) {
    worker_waiting_ = true;
    if (idle_ms <= 0) {
      cv_.wait(lock);
    } else if (cv_.wait_until(lock, idle_end) == std::cv_status::timeout && jobs_.empty() && !stopped_) {
      worker_waiting_ = false;
      return Take::Idle;
    }
  }
  worker_waiting_ = false;
  if (jobs_.empty()) return Take::Stopped;
  out.swap(jobs_);
  // (A push counts its bytes after it lets the lock go: the next take may find the count moved
  // for jobs already taken, and then merely lingers a shorter while.)
  seen_at_take_ = pushed_bytes_.load(std::memory_order_acquire);
  busy_ = true;
  const size_t busy = busy_bytes_.load(std::memory_order_relaxed) + bytes_;
  busy_bytes_.store(busy, std::memory_order_relaxed);
  taken_bytes_ = busy;
  bytes_ = 0;
  taken_extra_ += extra_;
  extra_ = 0;
  return Take::Jobs;
}

void OutputQueue::written(size_t n) {
  if (n == 0) return;
  // Only the worker changes busy_bytes_: no lock is needed to count down.
  const size_t busy = busy_bytes_.load(std::memory_order_relaxed);
  busy_bytes_.store(busy - std::min(n, busy), std::memory_order_relaxed);
  written_total_.fetch_add(n, std::memory_order_relaxed);
}

void OutputQueue::batch_done() {
  JobBatch none;
  batch_done(none);
}

void OutputQueue::batch_done(JobBatch& batch) {
  // The blocks to keep are gathered before the lock is taken, so that the callers wait for
  // no more than a swap (or a short append) of them.
  returning_.clear();
  size_t returning_bytes = 0;
  for (QueueJob& job : batch) {
    if (!keeps(job, returning_.size(), returning_bytes)) continue;
    returning_bytes += job.capacity;
    returning_.push_back(JobBlock{std::move(job.data), job.capacity});
  }
  {
    std::lock_guard lock(m_);
    busy_ = false;
    busy_bytes_.store(0, std::memory_order_relaxed);
    taken_bytes_ = 0;
    taken_extra_ = 0;
    if (kept_.empty()) {
      kept_.swap(returning_);
      kept_bytes_ = returning_bytes;
    } else {
      for (JobBlock& block : returning_) {
        if (kept_.size() >= kMaxKeptBlocks || kept_bytes_ + block.capacity > kMaxKeptBytes) break;
        kept_bytes_ += block.capacity;
        kept_.push_back(std::move(block));
      }
    }
  }
  drained_cv_.notify_all();
  // The blocks not kept are freed here, outside the lock.
  returning_.clear();
  batch.clear();
}

void OutputQueue::keep_locked(QueueJob& job) {
  if (!keeps(job, kept_.size(), kept_bytes_)) return;
  kept_bytes_ += job.capacity;
  kept_.push_back(JobBlock{std::move(job.data), job.capacity});
}

size_t OutputQueue::kept_blocks() const {
  std::lock_guard lock(m_);
  return kept_.size();
}

void OutputQueue::keep_block(QueueJob job) {
  if (!reusable(job)) return;
  std::lock_guard lock(m_);
  keep_locked(job);
}

JobBlock OutputQueue::take_block(size_t at_least) {
  {
    const std::unique_lock<std::mutex> lock = lock_soon(m_);
    // The newest first: it is the likeliest to be in the cache still. A few are looked at,
    // not all: receipt lines fit the newest, and a large job may have a block of its own.
    const size_t oldest = kept_.size() > kBlocksLookedAt ? kept_.size() - kBlocksLookedAt : 0;
    for (size_t i = kept_.size(); i-- > oldest;) {
      if (kept_[i].capacity >= at_least) {
        JobBlock block = std::move(kept_[i]);
        kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(i));
        kept_bytes_ -= block.capacity;
        return block;
      }
    }
  }
  JobBlock block;
  block.capacity = std::max(at_least, kMinBlockBytes);
  block.data.reset(new uint8_t[block.capacity]);
  return block;
}

bool OutputQueue::stopped() const {
  std::lock_guard lock(m_);
  return stopped_;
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

size_t OutputQueue::size() const {
  std::lock_guard lock(m_);
  return jobs_.size();
}

size_t OutputQueue::queued_bytes() const {
  std::lock_guard lock(m_);
  return bytes_ + busy_bytes_.load(std::memory_order_relaxed);
}

void OutputQueue::clear() {
  {
    std::lock_guard lock(m_);
    jobs_.clear();
    bytes_ = 0;
    extra_ = 0;
  }
  drained_cv_.notify_all();
}

void OutputQueue::clear_into(JobBatch& out) {
  {
    std::lock_guard lock(m_);
    for (QueueJob& j : jobs_) out.push_back(std::move(j));
    jobs_.clear();
    bytes_ = 0;
    taken_extra_ += extra_;  // the worker's now, until its batch is done
    extra_ = 0;
  }
  drained_cv_.notify_all();
}

void OutputQueue::restart() {
  std::lock_guard lock(m_);
  stopped_ = false;
}

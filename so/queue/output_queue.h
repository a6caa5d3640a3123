// The output queue: jobs handed over by send_to_queue and written, in call order and each in one
// piece, by Queue_Thread. Guarded by its own lock; no limit on how many jobs wait, but one on
// the bytes they hold (kMaxQueuedBytes), and every job queued is handed to the worker exactly
// once. The worker takes every waiting job at once, and a push wakes it only when it waits:
// after a batch it looks for more for a short while before it sleeps, so that the lines of a
// receipt printed one call each cost their callers no wake-up. The blocks of written jobs come
// back to the queue, and the next jobs are built in them, so that a run of print calls does
// not go through the allocator on two threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

using ByteSeq = std::vector<uint8_t>;

// A heap block for a job's bytes, and how many bytes it holds room for.
struct JobBlock {
  std::unique_ptr<uint8_t[]> data;
  size_t capacity = 0;
};

// A block that many short jobs share, their bytes one after another: one allocation for
// hundreds of receipt lines, where a block of each line's own would cost the caller an
// allocation and the worker a free for every line, and the worker writes a run of them from
// one piece of memory. It goes when the last job in it goes.
struct PackedBlock {
  static constexpr size_t kBytes = 64u << 10;
  std::atomic<uint32_t> refs{1};
  size_t used = 0;  // the packer's, under its lock
  uint8_t bytes[kBytes];
};

// One counted reference to a PackedBlock; the last one frees it, on whichever thread.
class PackedRef {
 public:
  PackedRef() = default;
  explicit PackedRef(PackedBlock* block) : block_(block) {}  // takes over one reference
  PackedRef(PackedRef&& o) noexcept : block_(o.block_) { o.block_ = nullptr; }
  PackedRef& operator=(PackedRef&& o) noexcept {
    if (this != &o) {
      reset();
      block_ = o.block_;
      o.block_ = nullptr;
    }
    return *this;
  }
  PackedRef(const PackedRef&) = delete;
  PackedRef& operator=(const PackedRef&) = delete;
  ~PackedRef() { reset(); }
  void reset() {
    if (block_ && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
    block_ = nullptr;
  }
  PackedBlock* get() const { return block_; }

 private:
  PackedBlock* block_ = nullptr;
};

// (The members are laid out without holes: the worker walks long runs of jobs.)
struct QueueJob {
  std::unique_ptr<uint8_t[]> data;  // length bytes, in a block of capacity bytes
  size_t capacity = 0;  // 0: not known (the block is not reused)
  uint64_t tag = 0;     // what the worker's job_complete hook is told; 0: nothing to tell
  PackedRef packed;     // a packed job's block (its bytes are there, data is empty)
  int32_t length = 0;

  QueueJob() = default;
  // The first length bytes of the block are the job.
  QueueJob(JobBlock block, size_t length);
  // The n bytes at `at`, in the packed block `block` refers to.
  QueueJob(PackedRef block, const uint8_t* at, size_t n);

  static QueueJob copy_of(const uint8_t* bytes, size_t n);
  // The job's bytes, wherever they are held.
  const uint8_t* bytes() const { return packed_at_ ? packed_at_ : data.get(); }
  // Lets go of the bytes (a written job whose block is not kept).
  void release() {
    data.reset();
    packed.reset();
    packed_at_ = nullptr;
  }
  // A drawer status query: at least three bytes, starting 10 04 01.
  bool is_drawer_query() const { return drawer_query_; }

 private:
  bool drawer_query_ = false;
  const uint8_t* packed_at_ = nullptr;
};

// The jobs the worker takes at once. A vector, so that the queue and the worker hand their
// storage back and forth instead of allocating it anew for every batch.
using JobBatch = std::vector<QueueJob>;

class OutputQueue {
 public:
  // The bytes that may wait to be written, the job being written included: far more than any
  // run of receipts (a printer prints some 10 KB a second), far less than would hurt the
  // application's memory when the printer has stopped taking bytes.
  static constexpr size_t kMaxQueuedBytes = 32u << 20;
  // What the waiting jobs hold beyond their bytes (the rest of each job's block, its entry in
  // the queue) may not pass this either: at both caps the queue holds at most 48 MB, however
  // short its jobs (line jobs in blocks of kMinBlockBytes reach this one first).
  static constexpr size_t kMaxOverheadBytes = 16u << 20;
  // A job's entry in the queue: the entry, room for the list's growth, the allocator's header.
  static constexpr size_t kJobEntryBytes = 2 * sizeof(QueueJob) + 16;
  static size_t overhead(const QueueJob& job) {
    const size_t n = static_cast<size_t>(job.length);
    return kJobEntryBytes + (job.capacity > n ? job.capacity - n : 0);
  }
  // Blocks kept for reuse: at most this many (the lines of a few dozen receipts: as many as
  // are on their way to the worker while callers print), each of at most kMaxKeptBlockBytes
  // (a whole 99,999-character text job fits), together at most kMaxKeptBytes.
  static constexpr size_t kMaxKeptBlocks = 1024;
  static constexpr size_t kMaxKeptBlockBytes = 128u << 10;
  static constexpr size_t kMaxKeptBytes = 1u << 20;
  static constexpr size_t kMinBlockBytes = 256;
  static constexpr size_t kBlocksLookedAt = 8;  // by take_block, the newest first
  // How long the worker looks for more jobs after a batch before it sleeps: far longer than
  // the gap between two print calls of one receipt, far shorter than anything a person sees.
  static constexpr int kLingerUs = 50;
  // Jobs that come while it lingers are taken once the callers have pushed none for kQuietUs,
  // kGatherUs after the first of them, or once they hold kGatherBytes, whichever is soonest.
  static constexpr int kQuietUs = 3;
  static constexpr int kGatherUs = 20;
  static constexpr size_t kGatherBytes = 16u << 10;
  static constexpr int kLookNs = 1000;  // how often the lingering worker looks

  // A job holding a copy of n bytes: packed with others (PackedBlock) where packs() says so,
  // else in a block of its own. Any thread.
  QueueJob copy_job(const uint8_t* bytes, size_t n);
  static constexpr size_t kMaxPackedJobBytes = 1024;
  // Short jobs are packed; a drawer query is not, so that it is numbered as it is queued.
  static bool packs(const uint8_t* bytes, size_t n);

  // False, and nothing queued, when the job would take the bytes waiting past kMaxQueuedBytes.
  bool push(QueueJob job);
  // push(copy_job(bytes, n)) with the job's tag, the copy made under the queue's lock once the
  // caps have let the job in.
  bool push_copy(const uint8_t* bytes, size_t n, uint64_t tag);
  // Blocks until jobs are there or stop() was called, then moves every waiting job, in order,
  // into out (which it clears first); false once stopped and empty. The jobs stay counted as
  // not written (queued_bytes) until written() or batch_done() says otherwise.
  bool take_all(JobBatch& out);
  // The same, waiting no longer than idle_ms for a first job when idle_ms > 0: Jobs when out
  // holds jobs, Idle when none came within idle_ms, Stopped once stopped and empty.
  enum class Take { Jobs, Idle, Stopped };
  Take take_all(JobBatch& out, int idle_ms);
  // The worker has written n more bytes of the jobs it took (CloseService's progress).
  // Called by the worker only.
  void written(size_t n);
  // The worker is done with everything it took (written or dropped). The blocks of the jobs
  // in batch, which it empties, are kept for the next jobs (a few, of a moderate size).
  void batch_done(JobBatch& batch);
  void batch_done();
  // A kept block of at least `at_least` bytes, or a new one of that size (and no smaller than
  // kMinBlockBytes, so that it suits the next short job too).
  JobBlock take_block(size_t at_least);
  size_t kept_blocks() const;  // how many blocks wait to be built in again
  // A job that was not queued after all (its bytes went elsewhere): its block is kept as
  // batch_done keeps one.
  void keep_block(QueueJob job);
  // Whether batch_done keeps the job's block for reuse.
  static bool reusable(const QueueJob& job) {
    return job.data && job.capacity >= kMinBlockBytes && job.capacity <= kMaxKeptBlockBytes;
  }
  // Whether the job's block may join `blocks` kept blocks of `bytes` bytes in all.
  static bool keeps(const QueueJob& job, size_t blocks, size_t bytes) {
    return reusable(job) && blocks < kMaxKeptBlocks && bytes + job.capacity <= kMaxKeptBytes;
  }
  // Bytes written by the worker since the queue was made; CloseService watches it move.
  uint64_t written_total() const { return written_total_.load(std::memory_order_relaxed); }
  // Lets the worker finish what is queued, then take_all() says Stopped.
  // Wakes a worker that waits.
  void stop();
  bool stopped() const;
  // Waits until the queue is empty and the worker has finished the jobs it took, or until
  // timeout_ms passes; true when drained.
  bool wait_drained(int timeout_ms);
  size_t size() const;
  // Bytes still to be written: the jobs waiting and the whole of the job the worker is
  // writing (a long job in progress must not be cut short by a bound that leaves it out).
  size_t queued_bytes() const;
  void clear();
  // Moves the waiting jobs, in order, to the end of out (the worker clearing the output).
  void clear_into(JobBatch& out);
  void restart();  // accept jobs again after stop()
  // The worker gave up a job while the queue was stopping; take_dropped() tells it once.
  void note_dropped() { dropped_.store(true); }
  bool take_dropped() { return dropped_.exchange(false); }

 private:
  // What callers and the worker share under the lock.
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::condition_variable drained_cv_;
  JobBatch jobs_;
  size_t bytes_ = 0;
  bool stopped_ = false;
  bool busy_ = false;
  bool worker_waiting_ = false;  // the worker sleeps in take_all()
  std::vector<JobBlock> kept_;
  size_t kept_bytes_ = 0;
  std::atomic<bool> dropped_{false};
  size_t taken_bytes_ = 0;  // busy_bytes_ when the worker took its jobs: never less than it
  size_t extra_ = 0;        // overhead() of the waiting jobs
  size_t taken_extra_ = 0;  // overhead() of the jobs the worker holds
  void keep_locked(QueueJob& job);  // keeps the job's block when there is room

  // The worker's own, and counted by the worker as it writes, without the lock: a cache line
  // of their own, so that the worker does not take the lock's line away from the callers.
  // busy_bytes_ is the bytes of the jobs taken and not yet written, changed by the worker only
  // (take_all, written, batch_done) and read by the callers' cap check and
  // queued_bytes(). returning_ holds the blocks of a batch on their way back (gathered outside
  // the lock); seen_at_take_ is pushed_bytes_ when the worker last took jobs.
  alignas(64) std::atomic<size_t> busy_bytes_{0};
  std::atomic<uint64_t> written_total_{0};
  uint64_t seen_at_take_ = 0;
  std::vector<JobBlock> returning_;
  // Bytes ever pushed (an empty job counting one), what the lingering worker watches: a line
  // of its own too.
  alignas(64) std::atomic<uint64_t> pushed_bytes_{0};

  // The block short jobs are copied into now, under the lock (m_); the worker only lets go of
  // the jobs' references.
  PackedRef packing_;
  QueueJob pack_locked(const uint8_t* bytes, size_t n);
  template <class Make>
  bool push_made(size_t n, size_t extra, Make make);
};

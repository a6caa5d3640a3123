// The output queue: jobs handed over by send_to_queue and written, in call order and each in one
// piece, by Queue_Thread. Guarded by its own lock; no limit on how many jobs wait, but one on
// the bytes they hold (kMaxQueuedBytes), and every job queued is handed to the worker exactly
// once. The worker takes every waiting job at once, and a push wakes it only when it waits.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

using ByteSeq = std::vector<uint8_t>;

struct QueueJob {
  std::unique_ptr<uint8_t[]> data;  // exactly length bytes
  int32_t length = 0;

  static QueueJob copy_of(const uint8_t* bytes, size_t n);
  // A drawer status query: at least three bytes, starting 10 04 01.
  bool is_drawer_query() const;
};

class OutputQueue {
 public:
  // The bytes that may wait to be written, the job being written included: far more than any
  // run of receipts (a printer prints some 10 KB a second), far less than would hurt the
  // application's memory when the printer has stopped taking bytes.
  static constexpr size_t kMaxQueuedBytes = 32u << 20;

  // False, and nothing queued, when the job would take the bytes waiting past kMaxQueuedBytes.
  bool push(QueueJob job);
  // Blocks until jobs are there or stop() was called, then moves every waiting job, in order,
  // into out (which it clears first); false once stopped and empty. The jobs stay counted as
  // not written (queued_bytes) until written() or batch_done() says otherwise.
  bool take_all(std::deque<QueueJob>& out);
  // The worker has written n more bytes of the jobs it took (CloseService's progress).
  void written(size_t n);
  // The worker is done with everything it took (written or dropped).
  void batch_done();
  // Bytes written by the worker since the queue was made; CloseService watches it move.
  uint64_t written_total() const { return written_total_.load(std::memory_order_relaxed); }
  // Blocks until a job is there or stop() was called; nullopt once stopped and empty. When
  // queued_before is given it receives the number of jobs waiting before this one was taken.
  std::optional<QueueJob> pop(size_t* queued_before = nullptr);
  // Lets the worker finish what is queued, then pop() returns nullopt.
  // Wakes a worker that waits.
  void stop();
  bool stopped() const;
  // Waits until the queue is empty and the worker has finished the job it took, or until
  // timeout_ms passes; true when drained.
  bool wait_drained(int timeout_ms);
  void job_done();  // the worker finished the job it popped
  size_t size() const;
  // Bytes still to be written: the jobs waiting and the whole of the job the worker is
  // writing (a long job in progress must not be cut short by a bound that leaves it out).
  size_t queued_bytes() const;
  void clear();
  // Moves the waiting jobs, in order, to the end of out (the worker clearing the output).
  void clear_into(std::deque<QueueJob>& out);
  void restart();  // accept jobs again after stop()

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::condition_variable drained_cv_;
  std::deque<QueueJob> jobs_;
  size_t bytes_ = 0;
  bool stopped_ = false;
  bool busy_ = false;
  bool worker_waiting_ = false;  // the worker sleeps in pop() or take_all()
  size_t busy_bytes_ = 0;  // bytes of the jobs taken and not yet written
  std::atomic<uint64_t> written_total_{0};
};

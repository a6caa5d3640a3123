// The output queue: jobs handed over by send_to_queue and written, in call order and each in one
// piece, by Queue_Thread. Guarded by its own lock; no limit on how many jobs wait, and every
// job queued is handed to the worker exactly once.
#pragma once

#include <condition_variable>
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
  void push(QueueJob job);
  // Blocks until a job is there or stop() was called; nullopt once stopped and empty. When
  // queued_before is given it receives the number of jobs waiting before this one was taken.
  std::optional<QueueJob> pop(size_t* queued_before = nullptr);
  // Lets the worker finish what is queued, then pop() returns nullopt.
  void stop();
  // Waits until the queue is empty and the worker has finished the job it took, or until
  // timeout_ms passes; true when drained.
  bool wait_drained(int timeout_ms);
  void job_done();  // the worker finished the job it popped
  size_t size() const;
  // Bytes still to be written: the jobs waiting and the whole of the job the worker is
  // writing (a long job in progress must not be cut short by a bound that leaves it out).
  size_t queued_bytes() const;
  void clear();
  void restart();  // accept jobs again after stop()

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::condition_variable drained_cv_;
  std::deque<QueueJob> jobs_;
  size_t bytes_ = 0;
  bool stopped_ = false;
  bool busy_ = false;
  size_t busy_bytes_ = 0;  // length of the job taken and not yet done
};

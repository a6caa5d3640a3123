// The drawer query's rendezvous: the caller that queued a drawer status query waits here for
// the answer the worker reads from the printer. Private to one service object (no named kernel
// object, so two processes never take each other's answers).
//
// Drawer query jobs are numbered as they are queued, under the rendezvous's lock, so that the
// numbers follow the queue's order; the worker answers them in that order, and each answer goes
// to the waiter of that number only: a late answer to an earlier query never satisfies a later
// one. A waiter gives up at its bound, or at once when the worker ends.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

class DrawerRendezvous {
 public:
  // The caller's thread, as it starts the worker (after the queue was emptied, so that no
  // query queued before is answered) and after it has joined the worker.
  void worker_started();
  void worker_stopped();
  bool worker_alive() const;

  // Any thread queuing a drawer query job: `push` queues it (true when queued) and runs under
  // the lock. Returns the job's number, or 0 when it was not queued. With `awaited` the answer
  // is kept for wait() to take.
  template <class Push>
  uint64_t queue_query(Push&& push, bool awaited = false) {
    std::lock_guard lock(m_);
    if (!push()) return 0;
    const uint64_t number = ++queued_;
    if (awaited) answers_.emplace(number, std::nullopt);
    return number;
  }

  // The caller that queued query `number` with `awaited`: waits up to timeout_ms for its
  // answer; 0 when none came (time-out, the worker ended).
  int32_t wait(uint64_t number, int timeout_ms);

  // The worker, for each drawer query job in queue order (0 for one it could not ask).
  void answer(int32_t status);

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  uint64_t queued_ = 0;    // drawer query jobs numbered so far
  uint64_t answered_ = 0;  // how many of them the worker has answered
  bool worker_alive_ = false;
  // The answers awaited, by number: none until the worker answers.
  std::map<uint64_t, std::optional<int32_t>> answers_;
};

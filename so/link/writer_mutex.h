// WriterMutex: a link's one-writer lock. Recursive (a holder may take it again, as the
// operations that write take it themselves), and fair: whoever waits is served in the order
// of arrival, so that a caller waiting between two of the worker's jobs or drawer queries gets
// its turn before the worker's next one, and a wait with a bound (try_lock_for) either gets
// its turn within the bound or leaves the line of waiters.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

class WriterMutex {
 public:
  void lock() {
    std::unique_lock l(m_);
    if (take_at_once()) return;
    const uint64_t ticket = next_ticket_++;
    waiting_.push_back(ticket);
    cv_.wait(l, [&] { return depth_ == 0 && waiting_.front() == ticket; });
    waiting_.pop_front();
    own();
  }

  bool try_lock() {
    std::unique_lock l(m_);
    return take_at_once();
  }

  template <class Rep, class Period>
  bool try_lock_for(const std::chrono::duration<Rep, Period>& bound) {
    std::unique_lock l(m_);
    if (take_at_once()) return true;
    const uint64_t ticket = next_ticket_++;
    waiting_.push_back(ticket);
    const bool turn =
        cv_.wait_for(l, bound, [&] { return depth_ == 0 && waiting_.front() == ticket; });
    if (turn) {
      waiting_.pop_front();
      own();
      return true;
    }
    // Out of the line: the one behind may be first now.
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
      if (*it == ticket) {
        waiting_.erase(it);
        break;
      }
    }
    l.unlock();
    cv_.notify_all();
    return false;
  }

  void unlock() {
    {
      std::lock_guard l(m_);
      if (--depth_ > 0) return;
      owner_ = std::thread::id();
      if (waiting_.empty()) return;
    }
    cv_.notify_all();
  }

 private:
  // With m_ held: true when this thread holds the lock already (once more), or it is free and
  // nobody waits for it.
  bool take_at_once() {
    const std::thread::id me = std::this_thread::get_id();
    if (depth_ > 0 && owner_ == me) {
      ++depth_;
      return true;
    }
    if (depth_ == 0 && waiting_.empty()) {
      own();
      return true;
    }
    return false;
  }
  void own() {
    owner_ = std::this_thread::get_id();
    depth_ = 1;
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::thread::id owner_;
  int depth_ = 0;
  uint64_t next_ticket_ = 0;
  std::deque<uint64_t> waiting_;  // tickets in order of arrival
};

// A test's stand-in for a worker in the middle of a long job: a thread of its own that holds a
// link's writer lock until released.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "so/link/printer_link.h"

namespace testlink {

// Holds the link's writer lock on a thread of its own, as the worker does for a long job,
// until release().
class HeldLine {
 public:
  explicit HeldLine(PrinterLink& link) {
    thread_ = std::thread([this, &link] {
      auto writer = link.WriterLock();
      std::unique_lock lock(m_);
      held_ = true;
      cv_.notify_all();
      cv_.wait(lock, [this] { return released_; });
    });
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return held_; });
  }
  ~HeldLine() { release(); }
  void release() {
    {
      std::lock_guard lock(m_);
      released_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool held_ = false, released_ = false;
  std::thread thread_;
};

}  // namespace testlink

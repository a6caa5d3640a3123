#include "so/queue/drawer_rendezvous.h"

#include <chrono>

void DrawerRendezvous::worker_started() {
  std::lock_guard lock(m_);
  answered_ = queued_;
  worker_alive_ = true;
}

void DrawerRendezvous::worker_stopped() {
  {
    std::lock_guard lock(m_);
    worker_alive_ = false;
  }
  cv_.notify_all();
}

bool DrawerRendezvous::worker_alive() const {
  std::lock_guard lock(m_);
  return worker_alive_;
}

void DrawerRendezvous::answer(int32_t status) {
  {
    std::lock_guard lock(m_);
    ++answered_;
    if (const auto it = answers_.find(answered_); it != answers_.end()) it->second = status;
  }
  cv_.notify_all();
}

int32_t DrawerRendezvous::wait(uint64_t number, int timeout_ms) {
  std::unique_lock lock(m_);
  const auto it = answers_.find(number);
  if (it == answers_.end()) return 0;  // not queued to be awaited
  cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
               [&] { return it->second.has_value() || answered_ >= number || !worker_alive_; });
  const int32_t status = it->second.value_or(0);
  answers_.erase(it);
  return status;
}

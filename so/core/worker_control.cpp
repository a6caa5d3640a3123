#include "so/core/worker_control.h"

#include <cstdint>

#include "platform/time.h"
#include "so/trace/trace.h"

void WorkerControl::start(QueueWorkerSide* so) {
  if (thread_.joinable()) return;
  abort_ = false;
  queue_.clear();
  queue_.restart();
  drawer_.worker_started();
  thread_ = std::thread(Queue_Thread, so);
}

bool WorkerControl::stop(bool drain, TraceLog* trace) {
  if (!thread_.joinable()) return true;
  bool whole = true;
  if (drain) {
    queue_.stop();
    // However much is queued, the wait goes on only while the printer takes bytes.
    // The stillness is measured from the last byte that moved, not in windows of its length.
    constexpr int kLookMs = 100;
    uint64_t seen = queue_.written_total();
    platform::Deadline still(kDrainStillMs);
    while (!queue_.wait_drained(kLookMs)) {
      const uint64_t now = queue_.written_total();
      if (now != seen) {
        seen = now;
        still = platform::Deadline(kDrainStillMs);
      } else if (still.expired()) {
        SO_TRACE(trace, "CPOSPrinterSO::CloseService(): no output written for %d ms, %d bytes dropped",
                 kDrainStillMs, static_cast<int>(queue_.queued_bytes()));
        whole = false;
        abort_ = true;
        queue_.clear();
        break;
      }
    }
  } else {
    abort_ = true;
    queue_.clear();
    queue_.stop();
  }
  thread_.join();
  // The worker's own word for a job it gave up while the queue was stopping.
  if (queue_.take_dropped()) whole = false;
  queue_.clear();
  drawer_.worker_stopped();
  return whole || !drain;
}

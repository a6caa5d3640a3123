// The object's worker and what it shares with its callers: the output queue, the drawer
// query's rendezvous, the abort flag, and the thread itself. The calling thread starts and
// stops the worker (OpenService, CloseService, the destruction); the worker reaches its object
// through QueueWorkerSide.
#pragma once

#include <atomic>
#include <thread>

#include "so/queue/drawer_rendezvous.h"
#include "so/queue/output_queue.h"
#include "so/queue/queue_thread.h"

class TraceLog;

class WorkerControl {
 public:
  WorkerControl() = default;
  WorkerControl(const WorkerControl&) = delete;
  WorkerControl& operator=(const WorkerControl&) = delete;

  // CloseService lets the worker write what is queued for as long as the output moves: it
  // gives up when no byte has been written for kDrainStillMs.
  static constexpr int kDrainStillMs = 5000;

  // Its own lock: callers push, the worker takes.
  OutputQueue& queue() { return queue_; }
  const OutputQueue& queue() const { return queue_; }
  DrawerRendezvous& drawer() { return drawer_; }
  const std::atomic<bool>& abort_flag() const { return abort_; }

  // The calling thread's only.
  bool running() const { return thread_.joinable(); }
  // Starts Queue_Thread on an empty queue (what was queued while none ran is dropped, and no
  // drawer query queued before is answered). Nothing when it runs.
  void start(QueueWorkerSide* so);
  // Stops and joins the worker. With drain, what is queued is written first, as long as the
  // printer takes bytes; false when that gave up output the printer did not take (the trace,
  // through trace, says how much). Without drain, the job in progress stops between bytes and
  // the rest is dropped.
  bool stop(bool drain, TraceLog* trace);

 private:
  OutputQueue queue_;
  DrawerRendezvous drawer_;
  // Set by the calling thread to make a job in progress stop between bytes (a shutdown past
  // its bound, the destruction); read by the worker.
  std::atomic<bool> abort_{false};
  std::thread thread_;
};

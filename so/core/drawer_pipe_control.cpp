// The drawer pipe server's start and stop on the object's side: one server thread per object,
// started by OpenService when the registry enables the pipe, stopped and joined by CloseService
// and the destruction.
#include "so/core/so_internal.h"
#include "so/pipe/pipe_thread.h"

#include <chrono>

void SoInternals::PipeStateDeleter::operator()(DrawerPipeState* p) const { delete p; }

DrawerPipeState& SoInternals::pipe_state() { return *pipe_; }

void SoInternals::start_pipe() {
  if (pipe_thread_.joinable()) return;  // at most one server per object
  pipe_.reset(new DrawerPipeState);
  // Set here rather than in the thread, so that a stop_pipe() right after this call is never
  // undone by the thread starting late.
  pipe_run_flag_ = 1;
  pipe_thread_ = std::thread(Pipe_Thread, static_cast<DrawerPipeSide*>(this));
}

void SoInternals::stop_pipe() {
  pipe_run_flag_ = 0;
  if (pipe_) {
    {
      std::unique_lock lock(pipe_->mutex);
      pipe_->stopping = true;
      // A query being served gets its answer first (the worker still runs): its wait for the
      // printer has a bound of its own.
      pipe_->wake.wait_for(lock, std::chrono::milliseconds(drawer_pipe::kReplyBoundMs + 1000),
                           [this] { return !pipe_->serving; });
    }
    pipe_->wake.notify_all();
    // Wakes the wait for a client and a read in progress; every later call on the server
    // fails, so no client is served from here on.
    pipe_->server.stop();
  }
  if (pipe_thread_.joinable()) pipe_thread_.join();
  pipe_.reset();
}

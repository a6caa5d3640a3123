// The drawer command pipe server: Pipe_Thread serves one client at a time on the drawer pipe
// and ProcessPipeMessage turns each message into printer output (see drawer_protocol.h). The
// server reaches its service object through DrawerPipeSide alone; DrawerPipeControl starts and
// stops it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/pipe.h"
#include "so/pipe/drawer_protocol.h"

class TraceLog;
struct DrawerPipeState;

namespace drawer_pipe {

// How long a query waits for the printer's answer, the jobs queued before it included. The
// client gets 00 when it passes (a transaction holds the printer's output back, the worker has
// stopped, the printer is silent).
inline constexpr int kReplyBoundMs = 2000;
// Pause between two looks at the pipe name while another server holds it.
inline constexpr int kBusyRetryMs = 1000;
// Pause after the pipe could not be created.
inline constexpr int kCreateRetryMs = 5000;
// How long a connected client may keep the server for itself without a drawer command: one that
// sends nothing, or only bytes that are no command, for so long is disconnected, so that the
// clients waiting behind it are served. The time runs over the whole session and only a drawer
// command starts it again; a junk byte now and then does not.
inline constexpr int kClientIdleMs = 2000;
// How long a query's answer may wait for the client to take it: a client that does not read its
// replies fills the pipe, and is disconnected rather than holding the server in the write.
inline constexpr int kReplyWriteMs = 1000;

}  // namespace drawer_pipe

// Everything the server of one service object keeps: the pipe instance it serves and what
// DrawerPipeControl::stop() uses to wake it from a pause.
struct DrawerPipeState {
  platform::PipeServer server;
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;  // under mutex
  bool serving = false;   // under mutex: a message is being handled (a query waits for its answer)

  // Waits up to ms, or until DrawerPipeControl::stop(). False when stopped.
  bool pause(int ms) {
    std::unique_lock lock(mutex);
    wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
    return !stopping;
  }
};

// What Pipe_Thread and ProcessPipeMessage use of their object. Called on the server's thread.
class DrawerPipeSide {
 public:
  virtual TraceLog* trace() const = 0;
  // False once CloseService or the destruction has asked the server to stop.
  virtual bool pipe_running() const = 0;
  virtual DrawerPipeState& pipe_state() = 0;
  // Queues bytes as a job of their own, never into a transaction.
  virtual void queue_job(const std::vector<uint8_t>& bytes) = 0;
  // Queues a drawer query and waits up to timeout_ms for its answer (0 when none).
  virtual int32_t query_drawer(const std::vector<uint8_t>& query, int timeout_ms) = 0;

 protected:
  ~DrawerPipeSide() = default;
};

void Pipe_Thread(DrawerPipeSide* so);

// The server's thread and its state, for the object: started by OpenService when the registry
// enables the pipe, stopped and joined by CloseService and the destruction, all on the thread
// that calls the object. At most one server per object.
class DrawerPipeControl {
 public:
  DrawerPipeControl() = default;
  ~DrawerPipeControl() { stop(); }
  DrawerPipeControl(const DrawerPipeControl&) = delete;
  DrawerPipeControl& operator=(const DrawerPipeControl&) = delete;

  void start(DrawerPipeSide* so);
  // Asks the server to stop, lets a query it is serving get its answer (within its bound),
  // wakes it and joins it.
  void stop();
  bool started() const { return thread_.joinable(); }
  // The run flag: written by the calling thread (start, stop), read by the server.
  bool running() const { return run_.load(); }
  DrawerPipeState& state() { return *state_; }

 private:
  std::thread thread_;
  std::atomic<bool> run_{false};
  std::unique_ptr<DrawerPipeState> state_;  // made by start(), gone after stop()
};

// Handles one message read from the pipe: a drawer command goes to the printer as a job of its
// own, never into an open transaction; a query's one-byte answer is written back to the client
// on `pipe`, and a client that does not take it in time is disconnected (with a trace line).
// Anything else is ignored.
void ProcessPipeMessage(DrawerPipeSide* so, platform::PipeServer& pipe, const uint8_t* bytes,
                        size_t count);

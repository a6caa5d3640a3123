// The drawer command pipe server. The companion cash drawer service object opens the drawer on
// the printer, and asks for its state, by writing short messages to this pipe; the server hands
// them to the printer through the output queue and writes a query's answer back.
#include "so/pipe/pipe_thread.h"

#include <algorithm>
#include <cstring>

#include "platform/time.h"
#include "so/trace/trace.h"

namespace {

std::string last_error_text(const platform::PipeServer& server) {
  return MapSystemErrorCode(static_cast<uint32_t>(server.last_error()));
}

// True when some other server already holds the pipe name: a client can connect to it, or
// finds every instance of it busy.
bool name_served_elsewhere() { return platform::pipe_name_served(drawer_pipe::kPipeName); }

}  // namespace

void Pipe_Thread(DrawerPipeSide* so) {
  DrawerPipeState& state = so->pipe_state();
  platform::PipeServer& server = state.server;
  // The trace log is asked for at each line: OpenService may replace it while the thread runs.
  SO_TRACE(so->trace(), "Pipe_Thread()");
  // A refused socket directory is said in the trace as well as on standard error.
  platform::set_pipe_notice_sink([](const std::string& line) { TraceLog::Write(nullptr, "%s", line.c_str()); });
  // So are the connections the server closes for their silence while it waits.
  server.set_notice([so](const std::string& line) {
    SO_TRACE(so->trace(), "Pipe_Thread(): %s.", line.c_str());
  });

  // The receive buffer; every read is one message.
  uint8_t buffer[drawer_pipe::kBufferSize];
  bool have_instance = false;
  bool busy_spell = false;  // the name was served elsewhere on the last turn

  while (so->pipe_running()) {
    if (!have_instance) {
      if (!busy_spell) SO_TRACE(so->trace(), "Pipe_Thread(): Opening pipe");
      if (name_served_elsewhere()) {
        // Another server holds the name. Look again at a slow pace until it lets go, telling
        // the trace once per spell rather than on every turn.
        if (!busy_spell)
          SO_TRACE(so->trace(),
                   "Pipe_Thread(): Pipe is served by another process; retrying every %d ms.",
                   drawer_pipe::kBusyRetryMs);
        busy_spell = true;
        state.pause(drawer_pipe::kBusyRetryMs);
        continue;
      }
      busy_spell = false;

      SO_TRACE(so->trace(), "Pipe_Thread(): Creating pipe");
      if (!server.create(drawer_pipe::kPipeName, drawer_pipe::kBufferSize)) {
        SO_TRACE(so->trace(), "Error creating pipe. Error: %s", last_error_text(server).c_str());
        // A name created first by another process is never shared with it.
        if (platform::PipeServer::is_name_taken(server.last_error()))
          SO_TRACE(so->trace(),
                   "Pipe_Thread(): Pipe name is taken by another process; serving nothing until it is free.");
        state.pause(drawer_pipe::kCreateRetryMs);
        continue;
      }
      have_instance = true;
      SO_TRACE(so->trace(), "Pipe_Thread(): Pipe created.");
    }
    SO_TRACE(so->trace(), "Pipe_Thread(): Pipe opened.");
    SO_TRACE(so->trace(), "Pipe_Thread(): Waiting for pipe connection.");

    platform::PipeWait waited = server.wait_for_client(drawer_pipe::kClientIdleMs);
    if (waited != platform::PipeWait::Connected) {
      if (waited == platform::PipeWait::Error)
        SO_TRACE(so->trace(), "Pipe_Thread(): Error Waiting for pipe connection. Error: %s",
                 last_error_text(server).c_str());
      server.close();
      have_instance = false;
      continue;
    }
    SO_TRACE(so->trace(), "Pipe_Thread(): Pipe connected.");

    // Serve this client until it goes away (or DrawerPipeControl::stop() ends the read), as
    // long as it keeps sending drawer commands.
    platform::Deadline idle(drawer_pipe::kClientIdleMs);
    for (;;) {
      SO_TRACE(so->trace(), "Pipe_Thread(): Clearing szBuffer.");
      std::memset(buffer, 0, sizeof buffer);
      SO_TRACE(so->trace(), "Pipe_Thread(): Reading from pipe.");
      long n = idle.expired() ? -1 : server.read(buffer, sizeof buffer, std::max(1, idle.remaining_ms()));
      if (n <= 0) {
        if (idle.expired() || platform::PipeServer::is_time_out(server.last_error()))
          SO_TRACE(so->trace(),
                   "Pipe_Thread(): Client sent no drawer command for %d ms; disconnected.",
                   drawer_pipe::kClientIdleMs);
        else
          SO_TRACE(so->trace(), "Pipe_Thread(): Error reading from pipe. Error: %s",
                   last_error_text(server).c_str());
        break;
      }
      SO_TRACE(so->trace(), "Pipe_Thread(): Read from pipe. szBuffer = %.*s", static_cast<int>(n),
               reinterpret_cast<const char*>(buffer));
      {
        // Once CloseService has begun, a message read now is not served; one being served
        // when it began is answered before the server stops (DrawerPipeControl::stop waits for it).
        std::lock_guard lock(state.mutex);
        if (state.stopping) break;
        state.serving = true;
      }
      if (drawer_pipe::classify(buffer, static_cast<size_t>(n)) != drawer_pipe::Command::None)
        idle = platform::Deadline(drawer_pipe::kClientIdleMs);
      ProcessPipeMessage(so, server, buffer, static_cast<size_t>(n));
      {
        std::lock_guard lock(state.mutex);
        state.serving = false;
      }
      state.wake.notify_all();
    }
    // The same instance waits for the next client. Closing it instead would leave a moment
    // with no instance of the name, in which a client's connect fails at once, and would drop
    // a client already waiting for its turn together with the message it has written.
    server.disconnect();
  }
  server.close();
}

void DrawerPipeControl::start(DrawerPipeSide* so) {
  if (thread_.joinable()) return;  // at most one server per object
  state_ = std::make_unique<DrawerPipeState>();
  // Set here rather than in the thread, so that a stop() right after this call is never
  // undone by the thread starting late.
  run_ = true;
  thread_ = std::thread(Pipe_Thread, so);
}

void DrawerPipeControl::stop() {
  run_ = false;
  if (state_) {
    {
      std::unique_lock lock(state_->mutex);
      state_->stopping = true;
      // A query being served gets its answer first (the worker still runs): its wait for the
      // printer has a bound of its own.
      state_->wake.wait_for(lock, std::chrono::milliseconds(drawer_pipe::kReplyBoundMs + 1000),
                            [this] { return !state_->serving; });
    }
    state_->wake.notify_all();
    // Wakes the wait for a client and a read in progress; every later call on the server
    // fails, so no client is served from here on.
    state_->server.stop();
  }
  if (thread_.joinable()) thread_.join();
  state_.reset();
}

void ProcessPipeMessage(DrawerPipeSide* so, platform::PipeServer& pipe, const uint8_t* bytes,
                        size_t count) {
  SO_TRACE(so->trace(), "ProcessPipeMessage():");
  SO_TRACE(so->trace(), "ProcessPipeMessage(): %.*s", static_cast<int>(count),
           reinterpret_cast<const char*>(bytes));

  switch (drawer_pipe::classify(bytes, count)) {
    case drawer_pipe::Command::OpenDrawer: {
      SO_TRACE(so->trace(), "ProcessPipeMessage(): Got COMMAND_OPEN_DRAWER");
      // The whole message, trailing commands included, is one job.
      so->queue_job(std::vector<uint8_t>(bytes, bytes + count));
      break;
    }
    case drawer_pipe::Command::QueryDrawer: {
      SO_TRACE(so->trace(), "ProcessPipeMessage(): Got COMMAND_QUERY_DRAWER");
      int32_t status = so->query_drawer(std::vector<uint8_t>(bytes, bytes + count), drawer_pipe::kReplyBoundMs);
      // The trace's fixed text, thread name included, as every trace of this message reads.
      SO_TRACE(so->trace(), "Queue_Thread(): Writing back to pipe");
      const uint8_t reply = static_cast<uint8_t>(status & 0xFF);
      if (!pipe.write(&reply, 1, drawer_pipe::kReplyWriteMs)) {
        SO_TRACE(so->trace(), "Queue_Thread(): Error writing back to pipe. Error: %s",
                 last_error_text(pipe).c_str());
        if (platform::PipeServer::is_time_out(pipe.last_error())) {
          SO_TRACE(so->trace(),
                   "Pipe_Thread(): Client took no reply for %d ms: it does not read them; disconnected.",
                   drawer_pipe::kReplyWriteMs);
          pipe.disconnect();
        }
      }
      break;
    }
    case drawer_pipe::Command::None:
      break;
  }
}

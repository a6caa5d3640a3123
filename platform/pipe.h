// Local named pipes: a byte-stream server that serves one client at a time, and a client.
// Windows: CreateNamedPipeA / ConnectNamedPipe (overlapped, so that stop() can wake a wait) and
// CreateFileA for the client. Linux: a Unix domain socket standing for the pipe name, in the
// directory $QORVA_PIPE_DIR (default /run/qorva for root, else $XDG_RUNTIME_DIR/qorva, else
// ~/.qorva; made for owner and group when missing), the socket readable and writable by owner
// and group only. Server and client use a directory only when it belongs to this user or root
// and no one else can write to it, and say why on standard error (and to the notice sink) when
// they refuse one; a stale socket file left by a crashed server is replaced,
// and a name that a live server listens on cannot be created again (create() fails with
// EADDRINUSE). The file is named after the pipe name without "\\.\pipe\", each backslash
// written as '_' and any other unsafe byte as %XX: the drawer pipe is
// "Global_{719967F0-DCC6-49b5-9C61-DE91175C3187}". Neither end keeps message boundaries.
// One client at a time: on Windows the name has a single instance (created with
// FILE_FLAG_FIRST_PIPE_INSTANCE, so that a name another process made first is noticed, and with
// a security descriptor that admits this user, SYSTEM and the Administrators only; with one
// instance allowed no one else can add a server of their own beside it), and further clients
// find it busy and wait for it (connect's time-out). On Linux they wait in the socket's listen
// queue, or among the connections the server holds while it waits (wait_for_client), until the
// served client is disconnected; a client still waiting when the instance is closed is dropped.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

enum class PipeWait {
  Connected,  // a client is connected to this instance
  Stopped,    // stop() was called
  Error,      // the wait failed; last_error() tells why
};

class PipeServer {
 public:
  PipeServer();
  ~PipeServer();
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  // Creates a listening instance of the pipe name. False when it cannot (another process
  // serves the name and admits no further instance, no rights); last_error() tells why (a
  // Win32 error code, or errno). buffer_size sizes the pipe's buffers on Windows; a socket
  // keeps its own.
  bool create(const std::string& pipe_name, size_t buffer_size = 1024);
  // Blocks until a client connects or stop() is called. With silent_ms >= 0 the client served
  // is the first that speaks: on Linux the server takes every connection waiting (up to
  // kMaxWaitingClients, making room by closing the one silent longest), serves the first that
  // has sent bytes, and closes one that has sent nothing for silent_ms, so that connections
  // that never speak cannot keep a real client waiting behind them. On Windows, with its one
  // instance, the connected client is served at once and its silence is read()'s to bound.
  PipeWait wait_for_client(int silent_ms = -1);
  static constexpr int kMaxWaitingClients = 64;
  // Blocks until bytes arrive, for at most timeout_ms (negative: for ever); returns the count
  // (1..n), 0 when the client has gone, -1 on an error, after stop() or when the time passed
  // without a byte (last_error() is then the system's time-out code).
  long read(void* buf, size_t n, int timeout_ms = -1);
  // Writes all n bytes, waiting at most timeout_ms (negative: for ever) for room; false when
  // the client has gone or does not take them in time (last_error() is then the system's
  // time-out code).
  bool write(const void* buf, size_t n, int timeout_ms = -1);
  // Ends the connection to the current client; the instance can wait for the next one.
  void disconnect();
  // Closes the instance (the name is free again once no instance exists).
  void close();
  // Wakes wait_for_client() and read() from any thread; they return Stopped / -1, and so do all
  // later calls. Safe to call more than once.
  void stop();

  int last_error() const;
  // Whether an error of create() means that the name is another server's (it exists and this
  // process may not serve it).
  static bool is_name_taken(int error);
  // Whether an error of read() or write() is the end of its time limit.
  static bool is_time_out(int error);
  // Lines about clients the server closed on its own (silent ones, while others waited): for
  // the owner's trace. Called on the thread that waits; empty: none.
  void set_notice(std::function<void(const std::string& line)> notice);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

class PipeClient {
 public:
  PipeClient();
  ~PipeClient();
  PipeClient(const PipeClient&) = delete;
  PipeClient& operator=(const PipeClient&) = delete;

  // Connects to a serving instance; waits up to timeout_ms for one to be free. False when the
  // name is not served.
  bool connect(const std::string& pipe_name, int timeout_ms);
  bool write(const void* buf, size_t n);
  // Waits up to timeout_ms (negative: for ever) for bytes; returns the count, 0 on time-out or
  // when the server has gone, -1 on an error.
  long read(void* buf, size_t n, int timeout_ms);
  void close();
  bool is_connected() const;

  // Whether the server at the other end runs as this process's user or as the system (SYSTEM
  // on Windows, through GetNamedPipeServerProcessId and the process's token; root on Linux,
  // through the socket's peer credentials). False, with *why saying who it is or that it
  // cannot be told, otherwise: such a server could be anyone's, answering in the printer's
  // name.
  bool server_is_trusted(std::string* why) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Whether some server serves the name now: a client can connect to it, or every instance is
// busy. A look connects for a moment, as a client would.
bool pipe_name_served(const std::string& pipe_name);

// The lookup of the user that runs the server at the other end of a connected client (a
// security identifier as text on Windows, "S-1-5-...", a decimal uid on Linux); nothing when
// it cannot be told. For tests, where every process runs as one user: null restores the
// system's lookup.
using PipeServerUserLookup = std::optional<std::string> (*)(const PipeClient& client);
void set_pipe_server_user_lookup(PipeServerUserLookup lookup);

// Where a pipe name lives on Linux (the socket path); on Windows the name itself.
std::string pipe_path(const std::string& pipe_name);

// Receives, besides standard error, the line that names a refused socket directory and the
// reason ("pipe directory PATH refused: REASON"), so that a host can put it in its trace.
// Empty: standard error only. Process-wide; the sink may be called from any thread. Windows'
// named pipes live in no directory of ours, so there it is never called.
void set_pipe_notice_sink(std::function<void(const std::string& line)> sink);

}  // namespace platform

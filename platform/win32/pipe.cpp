// Named pipes on Windows: CreateNamedPipeA instances served with overlapped I/O, so that every
// wait (for a client, for bytes, for a write to drain) also watches the stop event and stop()
// can end it from another thread; the client opens the name with CreateFileA.
//
// The server's name has one instance, the first (FILE_FLAG_FIRST_PIPE_INSTANCE: a name that
// another process created first makes create() fail), with one instance allowed, so that no
// other process can add a server of its own beside ours, and with a DACL that lets this user,
// SYSTEM and the Administrators read and write and no one create instances. Without it a pipe
// gets the default descriptor of its creator's token, and anyone allowed by that could open
// the drawer or answer its clients.
#include "platform/handle.h"
#include <windows.h>
#include <sddl.h>

#include <atomic>
#include <climits>

#include "platform/pipe.h"
#include "platform/time.h"

namespace platform {

namespace {

using Handle = platform::KernelHandle;

enum class Io { Done, Stopped, TimedOut, Failed };

// Waits for an overlapped operation that returned ERROR_IO_PENDING. On stop or time-out the
// operation is cancelled and waited for, so that the OVERLAPPED and buffer may go out of scope;
// bytes that arrived just before the cancel still count as done.
Io finish(HANDLE h, OVERLAPPED& ov, HANDLE stop, DWORD timeout, DWORD& bytes, DWORD& err) {
  HANDLE events[2] = {ov.hEvent, stop};
  const DWORD n = stop ? 2 : 1;
  const DWORD w = WaitForMultipleObjects(n, events, FALSE, timeout);
  if (w == WAIT_OBJECT_0) {
    if (GetOverlappedResult(h, &ov, &bytes, FALSE)) return Io::Done;
    err = GetLastError();
    return Io::Failed;
  }
  CancelIo(h);
  if (GetOverlappedResult(h, &ov, &bytes, TRUE)) return Io::Done;
  err = GetLastError();
  if (w == WAIT_OBJECT_0 + 1) return Io::Stopped;
  if (w == WAIT_TIMEOUT) return Io::TimedOut;
  return Io::Failed;
}

OVERLAPPED overlapped_with(HANDLE event) {
  OVERLAPPED ov = {};
  ov.hEvent = event;
  return ov;
}

// Reads what is there, up to n bytes: 1..n, 0 when the other end has gone or on time-out
// (timed_out tells), -1 on an error or stop.
long read_pipe(HANDLE pipe, HANDLE io_event, HANDLE stop, void* buf, size_t n, DWORD timeout,
               DWORD& err, bool& gone) {
  const DWORD want = n > MAXDWORD ? MAXDWORD : static_cast<DWORD>(n);
  OVERLAPPED ov = overlapped_with(io_event);
  DWORD got = 0;
  if (!ReadFile(pipe, buf, want, &got, &ov)) {
    const DWORD e = GetLastError();
    if (e != ERROR_IO_PENDING) {
      err = e;
      gone = e == ERROR_BROKEN_PIPE || e == ERROR_PIPE_NOT_CONNECTED;
      return gone ? 0 : -1;
    }
    switch (finish(pipe, ov, stop, timeout, got, err)) {
      case Io::Done: break;
      case Io::TimedOut: return 0;
      case Io::Stopped: return -1;
      case Io::Failed:
        gone = err == ERROR_BROKEN_PIPE || err == ERROR_PIPE_NOT_CONNECTED;
        return gone ? 0 : -1;
    }
  } else if (got == 0) {
    // Completed at once without bytes: the pipe delivered end of data.
    gone = true;
    return 0;
  }
  return static_cast<long>(got);
}

bool write_pipe(HANDLE pipe, HANDLE io_event, HANDLE stop, const void* buf, size_t n,
                DWORD timeout, DWORD& err) {
  const auto* p = static_cast<const unsigned char*>(buf);
  while (n > 0) {
    const DWORD chunk = n > MAXDWORD ? MAXDWORD : static_cast<DWORD>(n);
    OVERLAPPED ov = overlapped_with(io_event);
    DWORD put = 0;
    if (!WriteFile(pipe, p, chunk, &put, &ov)) {
      const DWORD e = GetLastError();
      if (e != ERROR_IO_PENDING) {
        err = e;
        return false;
      }
      switch (finish(pipe, ov, stop, timeout, put, err)) {
        case Io::Done: break;
        case Io::TimedOut:
          if (put > 0) break;  // some went before the cancel: go on with the rest
          err = ERROR_TIMEOUT;  // the other end takes nothing: it does not read
          return false;
        default: return false;
      }
    }
    if (put == 0) {
      err = ERROR_NO_DATA;
      return false;
    }
    p += put;
    n -= put;
  }
  return true;
}

// The user that runs a process, as a security identifier in text ("S-1-5-21-..."); nothing when
// it cannot be told.
std::optional<std::string> user_of_process(HANDLE process) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return std::nullopt;
  Handle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return std::nullopt;
  std::string buf(size, '\0');
  if (!GetTokenInformation(token.get(), TokenUser, buf.data(), size, &size)) return std::nullopt;
  LPSTR text = nullptr;
  if (!ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &text))
    return std::nullopt;
  std::string sid(text);
  LocalFree(text);
  return sid;
}

constexpr const char kSystemSid[] = "S-1-5-18";

// The security descriptor of the server's pipe: read and write (FILE_GENERIC_READ |
// FILE_GENERIC_WRITE without FILE_CREATE_PIPE_INSTANCE) for this process's user, SYSTEM and
// the built-in Administrators, protected from inherited entries, no one else. Null when this
// process's user cannot be told; the pipe is then not created.
PSECURITY_DESCRIPTOR make_pipe_descriptor() {
  const std::optional<std::string> me = user_of_process(GetCurrentProcess());
  if (!me) return nullptr;
  const std::string rights = "0x12019b";
  const std::string sddl = "D:P(A;;" + rights + ";;;" + *me + ")(A;;" + rights + ";;;SY)(A;;" +
                           rights + ";;;BA)";
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                            nullptr))
    return nullptr;
  return sd;
}

std::atomic<PipeServerUserLookup> g_user_lookup{nullptr};

}  // namespace

std::string pipe_path(const std::string& pipe_name) { return pipe_name; }

// ---- server ---------------------------------------------------------------------------------

struct PipeServer::Impl {
  Handle pipe;
  std::function<void(const std::string&)> notice;  // nothing is closed on the server's own here
  Handle stop_event{CreateEventA(nullptr, TRUE, FALSE, nullptr)};  // manual reset: stays set
  Handle io_event{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  std::atomic<bool> stopped{false};
  bool connected = false;
  DWORD err = 0;
};

PipeServer::PipeServer() : impl_(std::make_unique<Impl>()) {}
PipeServer::~PipeServer() { close(); }

bool PipeServer::create(const std::string& pipe_name, size_t buffer_size) {
  Impl& m = *impl_;
  if (m.stopped) {
    m.err = ERROR_OPERATION_ABORTED;
    return false;
  }
  close();
  const DWORD size = buffer_size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(buffer_size);
  PSECURITY_DESCRIPTOR sd = make_pipe_descriptor();
  if (!sd) {
    m.err = GetLastError() ? GetLastError() : ERROR_ACCESS_DENIED;
    return false;
  }
  SECURITY_ATTRIBUTES sa = {sizeof sa, sd, FALSE};
  HANDLE h = CreateNamedPipeA(
      pipe_name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, size, size, 0, &sa);
  const DWORD created = GetLastError();
  LocalFree(sd);
  if (h == INVALID_HANDLE_VALUE) {
    m.err = created;
    return false;
  }
  m.pipe = Handle(h);
  return true;
}

PipeWait PipeServer::wait_for_client(int /*silent_ms: one instance, read() bounds silence*/) {
  Impl& m = *impl_;
  if (m.stopped) return PipeWait::Stopped;
  if (!m.pipe.valid()) {
    m.err = ERROR_INVALID_HANDLE;
    return PipeWait::Error;
  }
  if (m.connected) return PipeWait::Connected;
  OVERLAPPED ov = overlapped_with(m.io_event.get());
  if (!ConnectNamedPipe(m.pipe.get(), &ov)) {
    DWORD e = GetLastError();
    if (e == ERROR_PIPE_CONNECTED) {
      // The client came between create() and this call: it is connected all the same.
      m.connected = true;
      return PipeWait::Connected;
    }
    if (e == ERROR_NO_DATA) {
      // A client came and went before this call (a look at whether the name is served): no
      // error, the instance is made ready for the next one.
      DisconnectNamedPipe(m.pipe.get());
      ov = overlapped_with(m.io_event.get());
      if (ConnectNamedPipe(m.pipe.get(), &ov)) {
        m.connected = true;
        return PipeWait::Connected;
      }
      e = GetLastError();
      if (e == ERROR_PIPE_CONNECTED) {
        m.connected = true;
        return PipeWait::Connected;
      }
    }
    if (e != ERROR_IO_PENDING) {
      m.err = e;
      return PipeWait::Error;
    }
    DWORD unused = 0;
    switch (finish(m.pipe.get(), ov, m.stop_event.get(), INFINITE, unused, m.err)) {
      case Io::Done: break;
      case Io::Stopped: return PipeWait::Stopped;
      default: return PipeWait::Error;
    }
  }
  m.connected = true;
  return PipeWait::Connected;
}

long PipeServer::read(void* buf, size_t n, int timeout_ms) {
  Impl& m = *impl_;
  if (m.stopped) {
    m.err = ERROR_OPERATION_ABORTED;
    return -1;
  }
  if (!m.pipe.valid() || !m.connected) {
    m.err = ERROR_PIPE_NOT_CONNECTED;
    return -1;
  }
  if (n == 0) return 0;
  bool gone = false;
  const long r = read_pipe(m.pipe.get(), m.io_event.get(), m.stop_event.get(), buf, n,
                           timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms), m.err, gone);
  if (r < 0 && m.stopped) m.err = ERROR_OPERATION_ABORTED;
  if (r == 0 && !gone) {
    m.err = ERROR_TIMEOUT;  // no byte within the bound
    return -1;
  }
  return r;
}

bool PipeServer::write(const void* buf, size_t n, int timeout_ms) {
  Impl& m = *impl_;
  if (m.stopped || !m.pipe.valid() || !m.connected) {
    m.err = m.stopped ? ERROR_OPERATION_ABORTED : ERROR_PIPE_NOT_CONNECTED;
    return false;
  }
  return write_pipe(m.pipe.get(), m.io_event.get(), m.stop_event.get(), buf, n,
                    timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms), m.err);
}

void PipeServer::disconnect() {
  Impl& m = *impl_;
  if (m.pipe.valid() && m.connected) DisconnectNamedPipe(m.pipe.get());
  m.connected = false;
}

void PipeServer::close() {
  Impl& m = *impl_;
  m.pipe.reset();
  m.connected = false;
}

void PipeServer::stop() {
  Impl& m = *impl_;
  m.stopped = true;
  if (m.stop_event.valid()) SetEvent(m.stop_event.get());
}

int PipeServer::last_error() const { return static_cast<int>(impl_->err); }

// FILE_FLAG_FIRST_PIPE_INSTANCE refuses a name that exists with access denied; a name whose
// instances are all taken says busy.
bool PipeServer::is_name_taken(int error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY;
}

bool PipeServer::is_time_out(int error) { return error == ERROR_TIMEOUT; }

void PipeServer::set_notice(std::function<void(const std::string& line)> notice) {
  impl_->notice = std::move(notice);
}

// ---- client ---------------------------------------------------------------------------------

struct PipeClient::Impl {
  Handle pipe;
  Handle io_event{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  bool connected = false;
  DWORD err = 0;
};

PipeClient::PipeClient() : impl_(std::make_unique<Impl>()) {}
PipeClient::~PipeClient() = default;

bool PipeClient::connect(const std::string& pipe_name, int timeout_ms) {
  Impl& m = *impl_;
  close();
  Deadline deadline(timeout_ms > 0 ? timeout_ms : 0);
  for (;;) {
    HANDLE h = CreateFileA(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      m.pipe = Handle(h);
      m.connected = true;
      return true;
    }
    m.err = GetLastError();
    // Every instance is serving a client: wait for one to be free, up to the time-out. A name
    // that no instance exists for fails at once.
    if (m.err != ERROR_PIPE_BUSY || deadline.expired()) return false;
    if (!WaitNamedPipeA(pipe_name.c_str(), static_cast<DWORD>(std::max(1, deadline.remaining_ms())))) {
      m.err = GetLastError();
      if (m.err != ERROR_SEM_TIMEOUT || deadline.expired()) return false;
    }
  }
}

bool PipeClient::write(const void* buf, size_t n) {
  Impl& m = *impl_;
  if (!m.connected) return false;
  if (write_pipe(m.pipe.get(), m.io_event.get(), nullptr, buf, n, INFINITE, m.err)) return true;
  m.connected = false;
  return false;
}

long PipeClient::read(void* buf, size_t n, int timeout_ms) {
  Impl& m = *impl_;
  if (!m.pipe.valid()) return -1;
  if (!m.connected || n == 0) return 0;
  bool gone = false;
  const DWORD timeout = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
  const long r = read_pipe(m.pipe.get(), m.io_event.get(), nullptr, buf, n, timeout, m.err, gone);
  if (gone) m.connected = false;
  return r;
}

void PipeClient::close() {
  impl_->pipe.reset();
  impl_->connected = false;
}

bool PipeClient::is_connected() const { return impl_->connected; }

namespace {

// The user of the process that serves the pipe at the other end.
std::optional<std::string> server_user(HANDLE pipe) {
  ULONG pid = 0;
  if (!pipe || !GetNamedPipeServerProcessId(pipe, &pid)) return std::nullopt;
  Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process.valid()) return std::nullopt;
  return user_of_process(process.get());
}

}  // namespace

bool PipeClient::server_is_trusted(std::string* why) const {
  const PipeServerUserLookup lookup = g_user_lookup.load();
  const std::optional<std::string> user = lookup ? lookup(*this) : server_user(impl_->pipe.get());
  const std::optional<std::string> me = user_of_process(GetCurrentProcess());
  if (user && ((me && *user == *me) || *user == kSystemSid)) return true;
  if (why)
    *why = user ? "the server runs as " + *user + ", neither as this user (" + me.value_or("unknown") +
                      ") nor as SYSTEM"
                : "cannot tell which user runs the server";
  return false;
}

void set_pipe_server_user_lookup(PipeServerUserLookup lookup) { g_user_lookup.store(lookup); }

bool pipe_name_served(const std::string& pipe_name) {
  for (int look = 0; look < 2; ++look) {
    Handle h(CreateFileA(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, 0, nullptr));
    if (h.valid()) return true;
    if (GetLastError() != ERROR_PIPE_BUSY) return false;
    // Busy: a server between two clients is usually back at once; busy or not, it is there.
    if (!WaitNamedPipeA(pipe_name.c_str(), 50)) return true;
  }
  return true;
}

// No directory is checked on Windows: nothing is ever refused, so the sink is never called.
void set_pipe_notice_sink(std::function<void(const std::string& line)>) {}

}  // namespace platform

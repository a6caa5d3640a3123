// Named pipes outside Windows: a Unix domain stream socket stands for the pipe name. Like a
// byte-mode pipe it keeps no message boundaries: a read returns what has arrived, up to the
// buffer's size. stop() wakes the blocking calls through an eventfd that every wait polls.
//
// Where a name lives: the directory $QORVA_PIPE_DIR, else /run/qorva for root, else
// $XDG_RUNTIME_DIR/qorva, else ~/.qorva (made with mode 0750 when missing), and in it a file
// named after the pipe name without its "\\.\pipe\" prefix, each backslash turned into '_'
// and every byte other than letters, digits and . - { } written as %XX (so '_' itself is %5F
// and no two names meet): the drawer pipe
// "\\.\pipe\Global\{719967F0-DCC6-49b5-9C61-DE91175C3187}" is, for root,
// /run/qorva/Global_{719967F0-DCC6-49b5-9C61-DE91175C3187}. Server and client both use a
// directory only when it belongs to this user or root and no one else may write to it: whoever
// can write there could put a socket of their own in place of the server's and answer its
// clients. Others entering it is harmless, since the socket itself is for owner and group.
//
// One client at a time: the listening socket stays bound from create() to close() and a client
// is accepted only inside wait_for_client(). A client that connects while another is served
// waits in the listen queue (as long as the system allows, SOMAXCONN), its bytes kept, until the
// server disconnects the first and waits again. Asked to serve the first that speaks, the
// server takes every waiting connection into a list of its own and serves whichever sends bytes
// first, closing those that stay silent too long, and, when the list is full, the one silent
// longest: a crowd of connections that never speak costs a real client no more than the time
// to accept them. close() drops the clients still waiting: one that connects just as a served
// client leaves and the server closes its instance sees its connection end unanswered (on
// Windows such a client finds the instance busy or gone) and must connect again to the next
// instance.
#include "platform/handle.h"
#include "platform/pipe.h"
#include "platform/posix/poll_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/time.h"

namespace platform {

namespace {

constexpr int kListenBacklog = SOMAXCONN;

using Fd = platform::UniqueFd;

std::string home_dir() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  passwd entry;
  passwd* found = nullptr;
  char buf[4096];
  if (::getpwuid_r(::geteuid(), &entry, buf, sizeof buf, &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

// The same for server and client, so that both find one socket.
std::string pipe_dir() {
  const char* d = std::getenv("QORVA_PIPE_DIR");
  if (d && *d) return d;
  if (::geteuid() == 0) return "/run/qorva";
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return std::string(runtime) + "/qorva";
  const std::string home = home_dir();
  if (!home.empty()) return (home == "/" ? std::string() : home) + "/.qorva";
  // No home either: a directory of this user's own in /tmp, which the checks below refuse when
  // another user made it first.
  return "/tmp/qorva-" + std::to_string(::geteuid());
}

std::mutex g_notice_mutex;
std::function<void(const std::string&)> g_notice_sink;

// A directory that is not used says why, on standard error and to the installed sink.
void refuse(const std::string& dir, const std::string& reason) {
  const std::string line = "pipe directory " + dir + " refused: " + reason;
  std::fprintf(stderr, "%s\n", line.c_str());
  std::lock_guard<std::mutex> lock(g_notice_mutex);
  if (g_notice_sink) g_notice_sink(line);
}

// Whether the sockets may live in an existing directory (st from lstat): a directory, not a
// link to one, owned by this user or root, and writable by no one else. Sets err (ENOTDIR or
// EACCES) and reports the refusal otherwise.
bool usable_dir(const std::string& dir, const struct stat& st, int& err) {
  char why[160];
  if (!S_ISDIR(st.st_mode)) {
    err = ENOTDIR;
    refuse(dir, S_ISLNK(st.st_mode) ? "it is a symbolic link, not a directory"
                                    : "it is not a directory");
    return false;
  }
  const uid_t me = ::geteuid();
  if (st.st_uid != me && st.st_uid != 0) {
    err = EACCES;
    std::snprintf(why, sizeof why, "it belongs to user %u, neither to this user (%u) nor to root",
                  static_cast<unsigned>(st.st_uid), static_cast<unsigned>(me));
    refuse(dir, why);
    return false;
  }
  if ((st.st_mode & 0022) != 0) {
    err = EACCES;
    std::snprintf(why, sizeof why, "%s can write to it (mode %04o)",
                  (st.st_mode & 0002) ? "every user" : "its group",
                  static_cast<unsigned>(st.st_mode & 07777));
    refuse(dir, why);
    return false;
  }
  return true;
}

std::string safe_file_name(const std::string& pipe_name) {
  std::string rest = pipe_name;
  static const char kPrefix[] = "\\\\.\\pipe\\";
  const size_t plen = sizeof kPrefix - 1;
  if (rest.size() >= plen && strncasecmp(rest.c_str(), kPrefix, plen) == 0) rest.erase(0, plen);
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : rest) {
    if (c == '\\') {
      out += '_';
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '-' || c == '{' || c == '}') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (out.empty() || out == "." || out == "..") out = "%2E" + out;  // never the directory itself
  return out;
}

// Makes the directory for the sockets if it is missing (owner and group may enter it), and
// checks an existing one. An existing directory is never re-moded: it may be a shared one the
// caller pointed at.
bool ensure_dir(const std::string& dir, int& err) {
  bool made = true;
  if (::mkdir(dir.c_str(), 0750) != 0) {
    if (errno != EEXIST) {
      err = errno;
      return false;
    }
    made = false;
  }
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) {
    err = errno;
    return false;
  }
  if (!usable_dir(dir, st, err)) return false;
  // The umask may have narrowed the mode of the one just made (it never widens it).
  if (made && (st.st_mode & 07777) != 0750) ::chmod(dir.c_str(), 0750);
  return true;
}

bool make_address(const std::string& path, sockaddr_un& addr, int& err) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    err = ENAMETOOLONG;
    return false;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Waits until fd is ready for `events` or the stop event fires. 1: ready, 0: stopped or timed
// out (see `stopped`), -1: error.
int wait_ready(int fd, short events, int stop_fd, int timeout_ms, bool& stopped, int& err) {
  pollfd p[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
  const nfds_t n = stop_fd >= 0 ? 2 : 1;
  for (;;) {
    const int r = poll_wait(p, n, timeout_ms);
    if (r < 0) {
      err = errno;
      return -1;
    }
    if (r == 0) return 0;
    if (n == 2 && (p[1].revents & POLLIN)) {
      stopped = true;
      return 0;
    }
    if (p[0].revents) return 1;
  }
}

bool send_all(int fd, const void* buf, size_t n, int stop_fd, const std::atomic<bool>* stop,
              int timeout_ms, int& err) {
  const auto* p = static_cast<const unsigned char*>(buf);
  const Deadline deadline(timeout_ms < 0 ? 0 : timeout_ms);
  while (n > 0) {
    if (stop && stop->load()) {
      err = ECANCELED;
      return false;
    }
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w > 0) {
      p += w;
      n -= static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      bool stopped = false;
      const int wait = timeout_ms < 0 ? -1 : deadline.remaining_ms();
      const int r = wait_ready(fd, POLLOUT, stop_fd, wait, stopped, err);
      if (r < 0) return false;
      if (stopped) {
        err = ECANCELED;
        return false;
      }
      if (r == 0) {
        err = ETIMEDOUT;  // the other end takes nothing: it does not read
        return false;
      }
      continue;
    }
    err = w < 0 ? errno : EPIPE;
    return false;
  }
  return true;
}

}  // namespace

std::string pipe_path(const std::string& pipe_name) {
  return pipe_dir() + "/" + safe_file_name(pipe_name);
}

void set_pipe_notice_sink(std::function<void(const std::string& line)> sink) {
  std::lock_guard<std::mutex> lock(g_notice_mutex);
  g_notice_sink = std::move(sink);
}

// ---- server ---------------------------------------------------------------------------------

struct PipeServer::Impl {
  // A connection accepted while no client was served, waiting to speak.
  struct Waiting {
    Fd fd;
    Clock::time_point since;
  };

  Fd listener;
  Fd client;
  std::deque<Waiting> waiting;  // oldest first
  std::function<void(const std::string&)> notice;
  Fd stop_event{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  std::atomic<bool> stopped{false};
  std::string path;  // the socket file this instance made
  dev_t dev = 0;     // and its identity, so that close() never removes another server's
  ino_t ino = 0;
  int err = 0;

  bool bind_listener(const sockaddr_un& addr) {
    Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!s.valid()) {
      err = errno;
      return false;
    }
    if (::bind(s.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      err = errno;
      return false;
    }
    ::chmod(addr.sun_path, 0660);
    if (::listen(s.get(), kListenBacklog) != 0) {
      err = errno;
      ::unlink(addr.sun_path);
      return false;
    }
    struct stat st;
    if (::stat(addr.sun_path, &st) == 0) {
      dev = st.st_dev;
      ino = st.st_ino;
    }
    listener = std::move(s);
    return true;
  }

  // A socket file that nobody listens on any more was left by a server that died (or has just
  // gone). A live server accepts the probe into its queue, even while it serves a client.
  static bool is_stale(const sockaddr_un& addr) {
    Fd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!probe.valid()) return false;
    const int r = ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    return r != 0 && (errno == ECONNREFUSED || errno == ENOENT);
  }

  // What a waiting connection has done: sent bytes, left (or failed), or nothing yet.
  enum class Said { Spoke, Left, Nothing };
  static Said said(int fd) {
    unsigned char b;
    const ssize_t n = ::recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) return Said::Spoke;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return Said::Nothing;
    return Said::Left;
  }

  // The first waiting connection that has spoken becomes the client; those that left are
  // closed on the way. True when one was found.
  bool serve_first_speaker() {
    for (auto it = waiting.begin(); it != waiting.end();) {
      switch (said(it->fd.get())) {
        case Said::Spoke:
          client = std::move(it->fd);
          waiting.erase(it);
          return true;
        case Said::Left: it = waiting.erase(it); break;
        case Said::Nothing: ++it; break;
      }
    }
    return false;
  }

  void tell(const std::string& line) const {
    if (notice) notice(line);
  }
};

PipeServer::PipeServer() : impl_(std::make_unique<Impl>()) {}
PipeServer::~PipeServer() { close(); }

bool PipeServer::create(const std::string& pipe_name, size_t /*buffer_size*/) {
  Impl& m = *impl_;
  if (m.stopped) {
    m.err = ECANCELED;
    return false;
  }
  close();
  const std::string path = pipe_path(pipe_name);
  sockaddr_un addr;
  if (!ensure_dir(pipe_dir(), m.err) || !make_address(path, addr, m.err)) return false;
  if (!m.bind_listener(addr)) {
    if (m.err != EADDRINUSE) return false;
    // A live server keeps the name: the caller paces its retries. A dead one's file is replaced.
    if (!Impl::is_stale(addr)) return false;
    ::unlink(path.c_str());
    if (!m.bind_listener(addr)) return false;
  }
  m.path = path;
  return true;
}

PipeWait PipeServer::wait_for_client(int silent_ms) {
  Impl& m = *impl_;
  if (m.stopped) return PipeWait::Stopped;
  if (m.client.valid()) return PipeWait::Connected;  // as ERROR_PIPE_CONNECTED: already served
  if (!m.listener.valid()) {
    m.err = EBADF;
    return PipeWait::Error;
  }
  if (silent_ms < 0) {
    for (;;) {
      bool stopped = false;
      const int r = wait_ready(m.listener.get(), POLLIN, m.stop_event.get(), -1, stopped, m.err);
      if (stopped) return PipeWait::Stopped;
      if (r < 0) return PipeWait::Error;
      const int c = ::accept4(m.listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (c >= 0) {
        m.client = Fd(c);
        return PipeWait::Connected;
      }
      // A client that gave up between the wake-up and the accept is no error.
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
      m.err = errno;
      return PipeWait::Error;
    }
  }

  // Serve the first that speaks. What was closed on the way is told once, when the wait ends.
  size_t crowded_out = 0, timed_out = 0;
  auto tell_closed = [&] {
    if (crowded_out)
      m.tell(std::to_string(crowded_out) + " waiting connection(s) that had sent nothing closed to make room for " +
             std::to_string(kMaxWaitingClients) + " newer ones");
    if (timed_out)
      m.tell(std::to_string(timed_out) + " connection(s) closed for sending nothing within " +
             std::to_string(silent_ms) + " ms");
  };
  const auto silence = std::chrono::milliseconds(silent_ms);
  for (;;) {
    // Take what the listen queue holds. When the list is full, a speaker among it ends the
    // taking (the rest stay queued); else the one silent longest makes room.
    for (;;) {
      const int c = ::accept4(m.listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (c < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        m.err = errno;
        tell_closed();
        return PipeWait::Error;
      }
      m.waiting.push_back({Fd(c), Clock::now()});
      if (m.waiting.size() <= static_cast<size_t>(kMaxWaitingClients)) continue;
      if (m.serve_first_speaker()) {
        tell_closed();
        return PipeWait::Connected;
      }
      if (m.waiting.size() > static_cast<size_t>(kMaxWaitingClients)) {
        m.waiting.pop_front();
        ++crowded_out;
      }
    }
    if (m.serve_first_speaker()) {
      tell_closed();
      return PipeWait::Connected;
    }
    // Close the ones silent too long; wait for the next byte, connection, deadline or stop.
    const auto now = Clock::now();
    int wait_ms = -1;
    for (auto it = m.waiting.begin(); it != m.waiting.end();) {
      const auto left = it->since + silence - now;
      if (left <= Clock::duration::zero()) {
        it = m.waiting.erase(it);
        ++timed_out;
        continue;
      }
      const int ms = static_cast<int>(
          std::chrono::ceil<std::chrono::milliseconds>(left).count());
      wait_ms = wait_ms < 0 ? ms : std::min(wait_ms, ms);
      ++it;
    }
    std::vector<pollfd> fds;
    fds.reserve(m.waiting.size() + 2);
    fds.push_back({m.stop_event.get(), POLLIN, 0});
    fds.push_back({m.listener.get(), POLLIN, 0});
    for (const auto& w : m.waiting) fds.push_back({w.fd.get(), POLLIN, 0});
    const int r = ::poll(fds.data(), fds.size(), wait_ms);
    if (r < 0 && errno != EINTR) {
      m.err = errno;
      tell_closed();
      return PipeWait::Error;
    }
    if (fds[0].revents & POLLIN) {
      tell_closed();
      return PipeWait::Stopped;
    }
  }
}

long PipeServer::read(void* buf, size_t n, int timeout_ms) {
  Impl& m = *impl_;
  if (m.stopped) {
    m.err = ECANCELED;
    return -1;
  }
  if (!m.client.valid()) {
    m.err = ENOTCONN;
    return -1;
  }
  if (n == 0) return 0;
  for (;;) {
    bool stopped = false;
    const int r = wait_ready(m.client.get(), POLLIN, m.stop_event.get(), timeout_ms, stopped, m.err);
    if (stopped) {
      m.err = ECANCELED;
      return -1;
    }
    if (r < 0) return -1;
    if (r == 0) {
      m.err = ETIMEDOUT;
      return -1;
    }
    const ssize_t got = ::recv(m.client.get(), buf, n, MSG_DONTWAIT);
    if (got >= 0) {
      if (got == 0) m.err = EPIPE;  // the client closed its end: the broken pipe of Windows
      return static_cast<long>(got);
    }
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    m.err = errno;
    return errno == ECONNRESET ? 0 : -1;
  }
}

bool PipeServer::write(const void* buf, size_t n, int timeout_ms) {
  Impl& m = *impl_;
  if (m.stopped || !m.client.valid()) {
    m.err = m.stopped ? ECANCELED : ENOTCONN;
    return false;
  }
  return send_all(m.client.get(), buf, n, m.stop_event.get(), &m.stopped, timeout_ms, m.err);
}

void PipeServer::disconnect() { impl_->client.reset(); }

void PipeServer::close() {
  Impl& m = *impl_;
  m.client.reset();
  m.waiting.clear();
  if (!m.listener.valid()) return;
  m.listener.reset();
  // Remove the socket file only while it is still ours: a server that replaced it keeps it.
  struct stat st;
  if (!m.path.empty() && ::stat(m.path.c_str(), &st) == 0 && st.st_dev == m.dev &&
      st.st_ino == m.ino)
    ::unlink(m.path.c_str());
  m.path.clear();
}

void PipeServer::stop() {
  Impl& m = *impl_;
  m.stopped = true;
  const uint64_t one = 1;
  if (m.stop_event.valid()) (void)!::write(m.stop_event.get(), &one, sizeof one);
}

int PipeServer::last_error() const { return impl_->err; }

bool PipeServer::is_name_taken(int error) { return error == EADDRINUSE; }

bool PipeServer::is_time_out(int error) { return error == ETIMEDOUT; }

void PipeServer::set_notice(std::function<void(const std::string& line)> notice) {
  impl_->notice = std::move(notice);
}

// ---- client ---------------------------------------------------------------------------------

struct PipeClient::Impl {
  Fd fd;
  bool connected = false;
  int err = 0;
};

PipeClient::PipeClient() : impl_(std::make_unique<Impl>()) {}
PipeClient::~PipeClient() = default;

bool PipeClient::connect(const std::string& pipe_name, int timeout_ms) {
  Impl& m = *impl_;
  close();
  // A socket found in a directory that others may write to could be anyone's.
  const std::string dir = pipe_dir();
  struct stat st;
  if (::lstat(dir.c_str(), &st) == 0 && !usable_dir(dir, st, m.err)) return false;
  sockaddr_un addr;
  if (!make_address(pipe_path(pipe_name), addr, m.err)) return false;
  Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s.valid()) {
    m.err = errno;
    return false;
  }
  // A full listen queue (every instance busy) is waited out up to the time-out; a name that no
  // server listens on fails at once.
  Deadline deadline(timeout_ms > 0 ? timeout_ms : 0);
  for (;;) {
    if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EAGAIN || deadline.expired()) {
      m.err = errno;
      return false;
    }
    sleep_ms(std::min(10, std::max(1, deadline.remaining_ms())));
  }
  m.fd = std::move(s);
  m.connected = true;
  return true;
}

bool PipeClient::write(const void* buf, size_t n) {
  Impl& m = *impl_;
  if (!m.connected) return false;
  if (send_all(m.fd.get(), buf, n, -1, nullptr, -1, m.err)) return true;
  m.connected = false;
  return false;
}

long PipeClient::read(void* buf, size_t n, int timeout_ms) {
  Impl& m = *impl_;
  if (!m.connected) return m.fd.valid() ? 0 : -1;
  if (n == 0) return 0;
  Deadline deadline(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    bool stopped = false;
    const int wait = timeout_ms < 0 ? -1 : deadline.remaining_ms();
    const int r = wait_ready(m.fd.get(), POLLIN, -1, wait, stopped, m.err);
    if (r < 0) return -1;
    if (r == 0) return 0;  // timed out
    const ssize_t got = ::recv(m.fd.get(), buf, n, MSG_DONTWAIT);
    if (got > 0) return static_cast<long>(got);
    if (got == 0 || errno == ECONNRESET) {  // the server has gone
      m.connected = false;
      return 0;
    }
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    m.err = errno;
    return -1;
  }
}

void PipeClient::close() {
  impl_->fd.reset();
  impl_->connected = false;
}

bool PipeClient::is_connected() const { return impl_->connected; }

namespace {

std::atomic<PipeServerUserLookup> g_user_lookup{nullptr};

// The uid of the process at the other end of the socket.
std::optional<std::string> peer_user(int fd) {
  ucred cred;
  socklen_t len = sizeof cred;
  if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
  return std::to_string(cred.uid);
}

}  // namespace

bool PipeClient::server_is_trusted(std::string* why) const {
  const PipeServerUserLookup lookup = g_user_lookup.load();
  const std::optional<std::string> user = lookup ? lookup(*this) : peer_user(impl_->fd.get());
  const std::string me = std::to_string(::geteuid());
  if (user && (*user == me || *user == "0")) return true;
  if (why)
    *why = user ? "the server runs as uid " + *user + ", neither as this user (uid " + me + ") nor as root"
                : "cannot tell which user runs the server";
  return false;
}

void set_pipe_server_user_lookup(PipeServerUserLookup lookup) { g_user_lookup.store(lookup); }

bool pipe_name_served(const std::string& pipe_name) {
  sockaddr_un addr;
  int err = 0;
  if (!make_address(pipe_path(pipe_name), addr, err)) return false;
  Fd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!probe.valid()) return false;
  int r;
  do {
    r = ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (r != 0 && errno == EINTR);
  // A full listen queue is a server all the same.
  return r == 0 || errno == EAGAIN;
}

}  // namespace platform

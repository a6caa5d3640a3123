// LineServer and the pseudo-terminal helpers (POSIX).
#include "sim/posix/line_server.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "sim/preview/receipt_renderer.h"

namespace sim {

namespace {

std::string sys_error(const char* what) { return std::string(what) + ": " + strerror(errno); }

void write_all(int fd, const uint8_t* b, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, b, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    b += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace

bool open_pty(PtyPair* pair, std::string* error) {
  int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m < 0) return *error = sys_error("posix_openpt"), false;
  char name[256];
  if (grantpt(m) != 0 || unlockpt(m) != 0 || ptsname_r(m, name, sizeof name) != 0) {
    *error = sys_error("pseudo-terminal setup");
    ::close(m);
    return false;
  }
  int s = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (s < 0) {
    *error = sys_error("open slave");
    ::close(m);
    return false;
  }
  // Raw: no echo, no line editing, no character translation, 8 data bits.
  termios t{};
  if (tcgetattr(s, &t) == 0) {
    cfmakeraw(&t);
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    tcsetattr(s, TCSANOW, &t);
  }
  pair->master = m;
  pair->slave = s;
  pair->path = name;
  return true;
}

void close_pty(PtyPair* pair) {
  if (pair->slave >= 0) ::close(pair->slave);
  if (pair->master >= 0) ::close(pair->master);
  pair->slave = pair->master = -1;
}

bool make_symlink(const std::string& target, const std::string& path, std::string* error) {
  std::string tmp = path + ".vprinter-tmp";
  ::unlink(tmp.c_str());
  if (::symlink(target.c_str(), tmp.c_str()) != 0) {
    *error = sys_error(("symlink " + path).c_str());
    return false;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    *error = sys_error(("rename to " + path).c_str());
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

void remove_symlink_to(const std::string& target, const std::string& path) {
  char buf[PATH_MAX];
  ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
  if (n < 0) return;
  buf[n] = 0;
  if (target == buf) ::unlink(path.c_str());
}

LineServer::LineServer(int fd, PrinterOptions options) : fd_(fd), printer_(std::move(options)) {
  if (fd_ >= 0) fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  if (pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
  printer_.set_reply_handler([this](const uint8_t* b, size_t n) {
    auto due = std::chrono::steady_clock::now() +
               std::chrono::milliseconds(printer_.options().reply_delay_ms);
    out_.push_back(Pending{due, Bytes(b, b + n)});
    write_due();  // at once when there is no delay, so that the log keeps the order
  });
  printer_.set_command_handler([this](const Command& c) {
    if (log_) log_(format_command(c));
  });
  printer_.set_item_handler([this](const PrintedItem& item) { picture_item(item); });
}

void LineServer::picture_item(const PrintedItem& item) {
  const std::string& dir = printer_.options().png_dir;
  if (pictures_ && pictures_->dir() != dir) finish_pictures();
  if (dir.empty()) return;
  if (!pictures_) {
    pictures_ = std::make_unique<preview::PngReceiptWriter>(dir);
    pictures_->set_written_handler([this](const std::string& path) {
      if (log_) log_("picture " + path);
    });
    if (!pictures_->error().empty() && log_) log_("picture: " + pictures_->error());
  }
  pictures_->add(item);
}

void LineServer::finish_pictures() {
  if (!pictures_) return;
  pictures_->finish();
  if (!pictures_->error().empty() && log_) log_("picture: " + pictures_->error());
  pictures_.reset();
}

LineServer::~LineServer() {
  if (fd_ >= 0) ::close(fd_);
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (wake_[0] >= 0) ::close(wake_[0]);
  if (wake_[1] >= 0) ::close(wake_[1]);
}

void LineServer::set_listener(int fd) {
  {
    std::lock_guard lock(mu_);
    if (listen_fd_ >= 0) ::close(listen_fd_);
    listen_fd_ = fd;
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  wake();
}

void LineServer::accept_line() {
  int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;  // the host gave up before it was accepted
  fd_ = fd;
  if (log_) log_("line opened");
}

void LineServer::set_record_fd(int fd) {
  std::lock_guard lock(mu_);
  record_fd_ = fd;
}

void LineServer::set_log(std::function<void(const std::string&)> log) {
  std::lock_guard lock(mu_);
  log_ = std::move(log);
}

void LineServer::set_history(size_t n) {
  std::lock_guard lock(mu_);
  printer_.set_history(n);
}

void LineServer::wake() {
  if (wake_[1] >= 0) {
    char c = 1;
    [[maybe_unused]] ssize_t r = ::write(wake_[1], &c, 1);
  }
}

void LineServer::stop() {
  stopping_ = true;
  wake();
}

void LineServer::close_line() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  hung_up_ = true;
  out_.clear();
  if (log_) log_("line closed");
  cv_.notify_all();
}

void LineServer::on_bytes(const uint8_t* b, size_t n) {
  if (record_fd_ >= 0) write_all(record_fd_, b, n);
  received_.append(b, n);
  if (pacer_) pacer_->take(std::chrono::steady_clock::now(), n);
  printer_.feed(b, n);
  const auto& o = printer_.options();
  if (o.hangup_after && received_.total() >= *o.hangup_after) close_line();
  cv_.notify_all();
}

void LineServer::write_due() {
  auto now = std::chrono::steady_clock::now();
  while (fd_ >= 0 && !out_.empty() && out_.front().due <= now) {
    Bytes& b = out_.front().bytes;
    ssize_t w = ::write(fd_, b.data(), b.size());
    if (w < 0) {
      if (errno == EINTR) continue;
      return;  // EAGAIN: the host is not reading; try when the line can take more
    }
    if (log_ && w > 0) log_("  reply " + hex(b.data(), static_cast<size_t>(w)));
    b.erase(b.begin(), b.begin() + w);
    if (b.empty()) out_.pop_front();
  }
}

size_t LineServer::room(size_t max) const {
  const auto& o = printer_.options();
  const uint64_t got = received_.total();
  for (const auto& limit : {o.stall_after, o.hangup_after}) {
    if (limit) max = std::min<uint64_t>(max, *limit > got ? *limit - got : 0);
  }
  if (pacer_) max = pacer_->allowed(std::chrono::steady_clock::now(), max);
  return max;
}

void LineServer::run() {
  uint8_t buf[4096];
  while (!stopping_) {
    pollfd fds[3] = {{wake_[0], POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}};
    int timeout = -1;
    {
      std::lock_guard lock(mu_);
      // Also a limit that was reached before any byte came (hangup-after 0).
      const auto& o = printer_.options();
      if (fd_ >= 0 && o.hangup_after && received_.total() >= *o.hangup_after) close_line();
      if (!o.baud) {
        pacer_.reset();
      } else if (!pacer_ || pacer_->baud() != *o.baud) {
        pacer_.emplace(*o.baud);
      }
      write_due();
      // A network printer takes the next connection once the last one has closed.
      if (fd_ < 0 && listen_fd_ >= 0) fds[2] = {listen_fd_, POLLIN, 0};
      if (fd_ >= 0) {
        fds[1].fd = fd_;
        if (room(sizeof buf) > 0) {
          fds[1].events |= POLLIN;
        } else if (pacer_) {
          // The line is still carrying the bytes read last: wait for it (at least 1 ms).
          auto wait = std::chrono::ceil<std::chrono::milliseconds>(
              pacer_->free_at() - std::chrono::steady_clock::now());
          timeout = static_cast<int>(std::clamp<long long>(wait.count(), 1, 1000));
        }
        if (!out_.empty()) {
          auto wait = std::chrono::ceil<std::chrono::milliseconds>(
              out_.front().due - std::chrono::steady_clock::now());
          if (wait.count() <= 0) {
            fds[1].events |= POLLOUT;
          } else {
            const int w = static_cast<int>(std::min<long long>(wait.count(), INT_MAX));
            timeout = timeout < 0 ? w : std::min(timeout, w);
          }
        }
      }
    }
    int r = ::poll(fds, 3, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents & POLLIN) {
      char drain[64];
      while (::read(wake_[0], drain, sizeof drain) > 0) {
      }
    }
    if (fds[2].fd >= 0 && (fds[2].revents & POLLIN)) {
      std::lock_guard lock(mu_);
      if (fd_ < 0) accept_line();
      continue;
    }
    if (fds[1].fd < 0 || fds[1].revents == 0) continue;
    std::lock_guard lock(mu_);
    if (fd_ < 0) continue;
    // The limits are read again: a control line may have changed them during the poll.
    size_t n_max = room(sizeof buf);
    if ((fds[1].revents & POLLIN) && n_max > 0) {
      ssize_t n = ::read(fd_, buf, n_max);
      if (n > 0) {
        on_bytes(buf, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        close_line();  // the device went away
      }
    } else if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      close_line();
    }
    write_due();
  }
  std::lock_guard lock(mu_);
  // What the host had already written when the stop came is received too, so that the
  // recording is complete (bounded, in case the writer never pauses), without the line's pace.
  pacer_.reset();
  for (size_t drained = 0; fd_ >= 0 && drained < (1u << 20);) {
    size_t n_max = room(sizeof buf);
    if (n_max == 0) break;
    ssize_t n = ::read(fd_, buf, n_max);
    if (n <= 0) break;
    on_bytes(buf, static_cast<size_t>(n));
    drained += static_cast<size_t>(n);
  }
  printer_.flush();  // a text run still open is logged
  finish_pictures();  // the paper after the last cut
}

Bytes LineServer::received() const {
  std::lock_guard lock(mu_);
  return received_.recent();
}
size_t LineServer::received_count() const {
  std::lock_guard lock(mu_);
  return static_cast<size_t>(received_.total());
}
bool LineServer::wait_for_bytes(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return received_.total() >= n; });
}
bool LineServer::wait_for(const std::function<bool(const PrinterState&)>& pred,
                          std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return pred(printer_.state()); });
}
PrinterState LineServer::state() const {
  std::lock_guard lock(mu_);
  return printer_.state();
}
std::vector<Command> LineServer::commands() const {
  std::lock_guard lock(mu_);
  return printer_.commands();
}
PrinterOptions LineServer::options() const {
  std::lock_guard lock(mu_);
  return printer_.options();
}
void LineServer::set_options(const PrinterOptions& options) {
  {
    std::lock_guard lock(mu_);
    printer_.options() = options;
  }
  wake();
}
bool LineServer::control(std::string_view line, std::string* error) {
  bool ok, hang_up;
  {
    std::lock_guard lock(mu_);
    ok = apply_control_line(printer_.options(), line, error);
    const auto& o = printer_.options();
    hang_up = ok && fd_ >= 0 && o.hangup_after && received_.total() >= *o.hangup_after;
  }
  wake();
  // A hang-up that is due now is done by the server's own thread, outside its poll, and waited
  // for: a descriptor closed while another thread polls it is released only when that poll
  // returns, and until then the host could still write into the line.
  if (hang_up) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(2), [&] { return fd_ < 0; });
  }
  return ok;
}
bool LineServer::hung_up() const {
  std::lock_guard lock(mu_);
  return hung_up_;
}

}  // namespace sim

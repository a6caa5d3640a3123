// StreamLink: state, bounds and reporting shared by the USB and the network link.
#include "so/link/stream_link.h"

#include <algorithm>

#include "platform/time.h"
#include "so/command_set.h"
#include "so/core/trace.h"

using platform::IoStatus;

bool StreamLink::OpenLink() {
  std::unique_lock lock(state_mutex_);
  if (state_ == State::Open) {
    if (check() != IoStatus::Closed) return true;  // an open line keeps its settings
    SO_TRACE(nullptr, "%s::OpenLink(): the printer closed the line; taking it back", name_);
    close_transport();
    state_ = State::Lost;
  }
  if (!open_transport(opened_once_)) return false;
  opened_once_ = true;
  state_ = State::Open;
  return true;
}

bool StreamLink::Close() {
  std::unique_lock lock(state_mutex_);
  if (state_ != State::Closed) close_transport();
  state_ = State::Closed;
  return true;
}

bool StreamLink::Reopen() { return OpenLink(); }

bool StreamLink::IsOpen() const { return state_ == State::Open; }

bool StreamLink::ensure_open(const char* what) {
  State s = state_;
  if (s == State::Open) {
    std::shared_lock lock(state_mutex_);
    if (check() != IoStatus::Closed) return true;
  }
  std::unique_lock lock(state_mutex_);
  s = state_;
  if (s == State::Closed) {
    SO_TRACE(nullptr, "%s::%s(): the line is not open", name_, what);
    return false;
  }
  if (s == State::Open) {
    SO_TRACE(nullptr, "%s::%s(): the printer closed the line; taking it back", name_, what);
    close_transport();
    state_ = State::Lost;
  }
  if (!open_transport(opened_once_)) {
    SO_TRACE(nullptr, "%s::%s(): the printer is still gone", name_, what);
    return false;
  }
  SO_TRACE(nullptr, "%s::%s(): the line is back", name_, what);
  state_ = State::Open;
  return true;
}

void StreamLink::mark_lost(const char* what, size_t done, size_t total) {
  SO_TRACE(nullptr, "%s::%s(): the line was lost after %u of %u bytes: %s", name_, what, static_cast<unsigned>(done),
           static_cast<unsigned>(total), last_error_text().c_str());
  std::unique_lock lock(state_mutex_);
  if (state_ == State::Open) {
    close_transport();
    state_ = State::Lost;
  }
}

bool StreamLink::WriteJob(const uint8_t* bytes, size_t n, const std::atomic<bool>* abort) {
  auto writer = WriterLock();
  if (!ensure_open("WriteJob")) return false;
  size_t done = 0;
  IoStatus status = IoStatus::Ok;
  {
    std::shared_lock lock(state_mutex_);
    while (done < n) {
      if (abort && abort->load(std::memory_order_relaxed)) {
        SO_TRACE(nullptr, "%s::WriteJob(): aborted after %u of %u bytes", name_,
                 static_cast<unsigned>(done), static_cast<unsigned>(n));
        return false;
      }
      size_t sent = 0;
      status = send(bytes + done, std::min(n - done, kWriteChunk), &sent, kWriteWaitMs);
      done += sent;
      if (status != IoStatus::Ok) break;
    }
    // The printer may have closed the line while the last bytes were on their way: those
    // bytes are lost with it, and the job is not done.
    if (status == IoStatus::Ok) status = wait_delivered(kWriteWaitMs);
  }
  if (status == IoStatus::Ok) return true;
  if (status == IoStatus::TimedOut) {
    SO_TRACE(nullptr, "%s::WriteJob(): the printer took no byte for %d ms; %u of %u bytes written",
             name_, kWriteWaitMs, static_cast<unsigned>(done), static_cast<unsigned>(n));
    return false;
  }
  mark_lost("WriteJob", done, n);
  return false;
}

size_t StreamLink::read_within(uint8_t* buffer, size_t n, int bound_ms, const char* what) {
  std::lock_guard reader(read_mutex_);
  platform::Deadline deadline(bound_ms);
  size_t got = 0;
  IoStatus status = IoStatus::Ok;
  {
    std::shared_lock lock(state_mutex_);
    if (state_ != State::Open) return 0;
    while (got < n) {
      size_t more = 0;
      status = receive(buffer + got, n - got, &more, deadline.remaining_ms());
      got += more;
      if (status != IoStatus::Ok || deadline.expired()) break;
    }
  }
  // A device that refuses reads (a USB printer without a back channel) gives no reply; only
  // a line that went away is lost.
  if (status == IoStatus::Closed) mark_lost(what, got, n);
  return got;
}

std::vector<uint8_t> StreamLink::Exchange(const uint8_t* request, size_t n, size_t reply_cap,
                                          int bound_ms) {
  auto writer = WriterLock();
  // A late answer to an earlier request must not be read as this one.
  DiscardInput();
  if (!WriteJob(request, n)) return {};
  std::vector<uint8_t> reply(reply_cap);
  reply.resize(read_within(reply.data(), reply_cap, bound_ms, "Exchange"));
  return reply;
}

std::optional<uint8_t> StreamLink::QueryStatus(int bound_ms) {
  std::vector<uint8_t> reply =
      Exchange(command_set::kStatusQuery, sizeof command_set::kStatusQuery, 1, bound_ms);
  if (reply.empty()) return std::nullopt;
  return reply[0];
}

void StreamLink::DiscardInput() {
  std::lock_guard reader(read_mutex_);
  std::shared_lock lock(state_mutex_);
  if (state_ == State::Open) discard();
}

size_t StreamLink::ReadReply(uint8_t* buffer, size_t n, int bound_ms) {
  return read_within(buffer, n, bound_ms, "ReadReply");
}

// StreamLink: state, bounds and reporting shared by the USB and the network link.
#include "so/link/stream_link.h"

#include <algorithm>
#include <utility>

#include "platform/time.h"
#include "so/trace/trace.h"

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

IoStatus StreamLink::send_pieces(const Piece* pieces, size_t count, size_t* sent, int wait_ms) {
  *sent = 0;
  for (size_t i = 0; i < count; ++i) {
    size_t n = 0;
    const IoStatus status = send(pieces[i].data, pieces[i].size, &n, wait_ms);
    *sent += n;
    if (status != IoStatus::Ok) return status;
  }
  return IoStatus::Ok;
}

bool StreamLink::WriteJob(const uint8_t* bytes, size_t n, const std::atomic<bool>* abort) {
  return WriteCounted(bytes, n, abort) == n;
}

size_t StreamLink::WriteCounted(const uint8_t* bytes, size_t n, const std::atomic<bool>* abort) {
  const Piece piece{bytes, n};
  return WriteGather(&piece, 1, abort, nullptr);
}

size_t StreamLink::WriteGather(const Piece* pieces, size_t count, const std::atomic<bool>* abort,
                               const TakenFn& taken, Delivery delivery) {
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) total += pieces[i].size;
  auto writer = WriterLock();
  if (!ensure_open("WriteJob")) {
    on_its_way_ = 0;
    return 0;
  }
  size_t handed = 0;
  IoStatus status = IoStatus::Ok;
  std::optional<uint64_t> acked_before, acked_after;
  {
    std::shared_lock lock(state_mutex_);
    acked_before = acknowledged();
    if (on_its_way_ == 0) acked_before_way_ = acked_before;
    std::vector<Piece>& group = group_;
    size_t p = 0, off = 0;  // the first piece not sent whole, and how much of it went
    while (p < count) {
      if (abort && abort->load(std::memory_order_relaxed)) {
        SO_TRACE(nullptr, "%s::WriteJob(): aborted after %u of %u bytes", name_,
                 static_cast<unsigned>(handed), static_cast<unsigned>(total));
        return handed;
      }
      // Up to kWriteChunk bytes at once, so that an abort is seen between them.
      group.clear();
      size_t bytes = 0;
      for (size_t q = p, skip = off; q < count && bytes < kWriteChunk; ++q, skip = 0) {
        const size_t n = std::min(pieces[q].size - skip, kWriteChunk - bytes);
        if (n > 0) group.push_back({pieces[q].data + skip, n});
        bytes += n;
      }
      size_t sent = 0;
      status = send_pieces(group.data(), group.size(), &sent, kWriteWaitMs);
      handed += sent;
      if (sent > 0 && taken) taken(sent);
      for (size_t moved = sent; moved > 0 || (p < count && pieces[p].size == off);) {
        const size_t step = std::min(moved, pieces[p].size - off);
        moved -= step;
        off += step;
        if (off == pieces[p].size) {
          ++p;
          off = 0;
        }
      }
      if (status != IoStatus::Ok) break;
    }
    // The printer may close the line while the last bytes are on their way: those bytes are
    // lost with it, and the run is not done.
    if (status == IoStatus::Ok && delivery == Delivery::OnItsWay) {
      on_its_way_ += total;
      return total;
    }
    if (status == IoStatus::Ok) status = wait_delivered(kWriteWaitMs);
    if (status != IoStatus::Ok) acked_after = acknowledged();
  }
  const size_t earlier = std::exchange(on_its_way_, 0);
  if (status == IoStatus::Ok) return total;
  if (status == IoStatus::TimedOut) {
    // What the system took is on its way and goes when the printer reads again.
    SO_TRACE(nullptr, "%s::WriteJob(): the printer took no byte for %d ms; %u of %u bytes written",
             name_, kWriteWaitMs, static_cast<unsigned>(handed), static_cast<unsigned>(total));
    return handed;
  }
  mark_lost("WriteJob", handed, total);
  if (earlier > 0 && acked_before_way_ && acked_after && *acked_after >= *acked_before_way_ &&
      *acked_after - *acked_before_way_ < earlier)
    SO_TRACE(nullptr, "%s::WriteJob(): %u bytes written before this job did not reach the printer", name_,
             static_cast<unsigned>(earlier - (*acked_after - *acked_before_way_)));
  // Of what the system took, only what the printer acknowledged has arrived: the rest goes
  // again on the next line.
  if (acked_before && acked_after && *acked_after >= *acked_before)
    return std::min<size_t>(handed, static_cast<size_t>(*acked_after - *acked_before));
  return handed;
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
  const platform::Deadline caller(kCallerLockWaitMs);
  auto writer = WriterLockWithin(kCallerLockWaitMs);
  if (!writer.owns_lock()) {
    SO_TRACE(nullptr, "%s::Exchange(): a job held the line for %d ms; no request sent", name_, kCallerLockWaitMs);
    return {};  // a job holds the line (a long job, a stalled printer)
  }
  // Output written before still on its way holds the request back as a job holding the lock
  // would: within the same bound, the printer must have taken it.
  if (IsOpen()) {
    IoStatus before;
    {
      std::shared_lock lock(state_mutex_);
      before = wait_delivered_within(kWriteWaitMs, caller.remaining_ms());
    }
    if (before == IoStatus::TimedOut) {
      SO_TRACE(nullptr, "%s::Exchange(): earlier output was still on its way after %d ms; no request sent", name_,
               kCallerLockWaitMs);
      return {};
    }
  }
  // A late answer to an earlier request must not be read as this one.
  DiscardInput();
  if (!WriteJob(request, n)) return {};
  const auto sent_at = OwedReply::Clock::now();
  std::vector<uint8_t> reply(reply_cap);
  reply.resize(read_within(reply.data(), reply_cap, bound_ms, "Exchange"));
  owed_.settle(reply_cap, reply.size(), sent_at);
  return reply;
}

void StreamLink::DiscardInput() {
  auto writer = WriterLock();
  // The printer still owes bytes of an earlier reply: read them (and drop them) for as long as
  // they may still come, so that they are not read as the next request's answer.
  uint8_t scratch[64];
  for (int left = owed_.remaining_ms(); owed_.bytes() > 0 && left > 0; left = owed_.remaining_ms()) {
    const size_t got = read_within(scratch, std::min(sizeof scratch, owed_.bytes()), left, "DiscardInput");
    if (got == 0 && state_ != State::Open) break;
    owed_.paid(got);
  }
  owed_.forget();
  std::lock_guard reader(read_mutex_);
  std::shared_lock lock(state_mutex_);
  if (state_ == State::Open) discard();
}

size_t StreamLink::ReadReply(uint8_t* buffer, size_t n, int bound_ms) {
  auto writer = WriterLock();
  const auto sent_at = OwedReply::Clock::now();  // the request was the job just written
  const size_t got = read_within(buffer, n, bound_ms, "ReadReply");
  owed_.settle(n, got, sent_at);
  return got;
}

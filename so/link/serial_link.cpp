// SerialLink over the platform serial port: open once, jobs in requests bounded by their time
// on the line, reads of what has arrived.
#include "so/link/serial_link.h"

#include <algorithm>
#include <cstring>
#include <chrono>

#include "platform/error.h"
#include "platform/time.h"

bool SerialLink::Close() {
  std::unique_lock lock(state_mutex_);
  if (open_flag_) {
    port_.close();
    open_flag_ = false;
  }
  return true;
}

bool SerialLink::IsOpen() const { return open_flag_.load(); }

size_t SerialLink::request_bytes() const {
  const size_t line = baud_ > 0 ? static_cast<size_t>(baud_) / 10 * kRequestLineMs / 1000 : kMaxRequestBytes;
  return std::clamp(line, kMinRequestBytes, kMaxRequestBytes);
}

double SerialLink::backlog_bytes() const {
  const int64_t byte_us = ByteTimeUs();
  if (byte_us <= 0 || backlog_ <= 0) return 0;
  const auto now = std::chrono::steady_clock::now();
  const double carried = std::chrono::duration<double, std::micro>(now - backlog_at_).count() / static_cast<double>(byte_us);
  backlog_ = std::max(0.0, backlog_ - carried);
  backlog_at_ = now;
  return backlog_;
}

void SerialLink::add_backlog(size_t n) {
  backlog_bytes();  // brought up to now first
  if (backlog_ <= 0) backlog_at_ = std::chrono::steady_clock::now();
  backlog_ += static_cast<double>(n);
}

int SerialLink::request_wait_ms(size_t n) const {
  const double bytes = backlog_bytes() + static_cast<double>(n);
  return static_cast<int>(bytes * static_cast<double>(ByteTimeUs()) / 1000.0) + kWriteMarginMs;
}

size_t SerialLink::Write(const uint8_t* bytes, size_t n, const std::atomic<bool>* abort, int max_wait_ms) {
  auto writer = WriterLock();
  return write_requests(bytes, n, abort, nullptr, max_wait_ms);
}

size_t SerialLink::write_requests(const uint8_t* bytes, size_t n, const std::atomic<bool>* abort, const TakenFn& taken,
                                  int max_wait_ms) {
  if (!open_flag_) return 0;
  const platform::Deadline caller(max_wait_ms < 0 ? 0 : max_wait_ms);
  const size_t step = request_bytes();
  size_t done = 0;
  while (done < n) {
    if (abort && abort->load(std::memory_order_relaxed)) return done;
    const size_t want = std::min(step, n - done);
    size_t moved = 0;
    platform::IoStatus result;
    {
      std::shared_lock lock(state_mutex_);
      if (!open_flag_) return done;
      int wait = request_wait_ms(want);
      if (max_wait_ms >= 0) wait = std::min(wait, std::max(1, caller.remaining_ms()));
      result = port_.write(bytes + done, want, &moved, wait, abort);
    }
    done += moved;
    add_backlog(moved);
    if (moved > 0 && taken) taken(moved);
    if (result == platform::IoStatus::Ok) continue;
    // Refused (closed, far end gone), aborted, or nothing taken within the bound (the printer
    // stalled): the count says where the job stands. A request that moved some bytes before its
    // time ran out was held up by the bytes ahead of it, not by a stalled printer; a caller's
    // bound that has run out ends the write all the same.
    if (result != platform::IoStatus::TimedOut || moved == 0) return done;
    if (max_wait_ms >= 0 && caller.expired()) return done;
  }
  return done;
}

size_t SerialLink::WriteGather(const Piece* pieces, size_t count, const std::atomic<bool>* abort,
                               const TakenFn& taken, Delivery) {
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) total += pieces[i].size;
  // A link that was never opened has no printer behind it (see WriteCounted).
  if (!IsOpen()) {
    if (total > 0 && taken) taken(total);
    return total;
  }
  auto writer = WriterLock();
  const size_t step = request_bytes();
  size_t done = 0;
  // The request being filled: stage_ has room for one (a plain copy per piece, however many
  // short pieces come), `staged` bytes of it filled.
  if (stage_.size() < step) stage_.resize(step);
  size_t staged = 0;
  auto flush = [&]() {
    const size_t n = staged;
    const size_t moved = n ? write_requests(stage_.data(), n, abort, taken) : 0;
    staged = 0;
    done += moved;
    return moved == n;
  };
  for (size_t i = 0; i < count; ++i) {
    const Piece& p = pieces[i];
    if (staged == 0 && p.size >= step) {
      // Requests of its own, straight from the piece.
      const size_t whole = p.size - p.size % step;
      const size_t moved = write_requests(p.data, whole, abort, taken);
      done += moved;
      if (moved < whole) return done;
      staged = p.size - whole;
      if (staged > 0) std::memcpy(stage_.data(), p.data + whole, staged);
      continue;
    }
    size_t at = 0;
    while (at < p.size) {
      const size_t n = std::min(step - staged, p.size - at);
      std::memcpy(stage_.data() + staged, p.data + at, n);
      staged += n;
      at += n;
      if (staged == step && !flush()) return done;
    }
  }
  flush();
  return done;
}

size_t SerialLink::Read(uint8_t* buffer, size_t n) {
  size_t got = 0;
  read_within(buffer, n, &got, 0);
  return got;
}

size_t SerialLink::Waiting() {
  std::lock_guard reader(read_mutex_);
  std::shared_lock lock(state_mutex_);
  return open_flag_ ? port_.bytes_waiting() : 0;
}

platform::IoStatus SerialLink::read_within(uint8_t* buffer, size_t n, size_t* got, int wait_ms) {
  *got = 0;
  if (n == 0) return platform::IoStatus::Ok;
  std::lock_guard reader(read_mutex_);
  std::shared_lock lock(state_mutex_);
  if (!open_flag_) return platform::IoStatus::Closed;
  return port_.read(buffer, n, got, wait_ms);
}

void SerialLink::DiscardInput() { discard_within(-1); }

bool SerialLink::discard_within(int drain_ms) {
  auto writer = WriterLock();
  const platform::Deadline drain(drain_ms < 0 ? 0 : drain_ms);
  // The time left of the drain's own bound, or `ms` when it has none.
  auto within = [&](int ms) { return drain_ms < 0 ? ms : std::min(ms, drain.remaining_ms()); };
  if (owed_.bytes() > 0) {
    // The printer still owes bytes of an earlier reply: read them (and drop them) for as long
    // as they may still come, then read until the line has been quiet for a while.
    uint8_t scratch[64];
    bool came = false;
    bool gone = false;
    for (int left = within(owed_.remaining_ms()); owed_.bytes() > 0 && left > 0; left = within(owed_.remaining_ms())) {
      size_t got = 0;
      const platform::IoStatus status = read_within(scratch, std::min(sizeof scratch, owed_.bytes()), &got, left);
      came = came || got > 0;
      owed_.paid(got);
      // A line that is closed or gone brings nothing more.
      if (status == platform::IoStatus::Closed || status == platform::IoStatus::Failed) {
        gone = true;
        break;
      }
    }
    // Cut short by the caller's bound while the bytes may still come: they stay owed.
    if (!gone && owed_.bytes() > 0 && owed_.remaining_ms() > 0) return false;
    owed_.forget();
    // A printer that stayed silent all that time has no longer answer on its way either.
    platform::Deadline bound(came && !gone ? within(kLateReplyDrainMs) : 0);
    platform::Deadline quiet(kQuietMs);
    while (!quiet.expired() && !bound.expired()) {
      size_t got = 0;
      const platform::IoStatus status =
          read_within(scratch, sizeof scratch, &got, std::min(quiet.remaining_ms(), bound.remaining_ms()));
      if (got > 0) quiet = platform::Deadline(kQuietMs);
      if (status == platform::IoStatus::Closed || status == platform::IoStatus::Failed) break;
    }
  }
  std::lock_guard reader(read_mutex_);
  std::shared_lock lock(state_mutex_);
  if (open_flag_) port_.discard_input();
  return true;
}

size_t SerialLink::ReadReply(uint8_t* buffer, size_t n, int bound_ms) {
  auto writer = WriterLock();
  // The request has just been written (the drawer query job before this call).
  const auto sent_at = OwedReply::Clock::now();
  size_t got = 0;
  read_within(buffer, n, &got, bound_ms);
  // A link that is not open sent nothing, and is owed nothing.
  if (open_flag_) owed_.settle(n, got, sent_at);
  return got;
}

std::string SerialLink::LastErrorText() const {
  std::shared_lock lock(state_mutex_);
  return platform::SerialPort::device_for(com_number_) + ": " +
         platform::system_error_text(static_cast<uint32_t>(port_.last_error())).value_or("error " + std::to_string(port_.last_error()));
}

int SerialLink::LastErrorCode() const {
  std::shared_lock lock(state_mutex_);
  return port_.last_error();
}

bool SerialLink::OpenLink() {
  std::unique_lock lock(state_mutex_);
  if (open_flag_) return true;  // an open link keeps its settings
  if (baud_ <= 0 || !port_.open(com_number_, static_cast<uint32_t>(baud_))) return false;
  open_flag_ = true;
  return true;
}

std::vector<uint8_t> SerialLink::Exchange(const uint8_t* request, size_t n, size_t reply_cap,
                                          int bound_ms) {
  // The caller's bound holds for the exchange as a whole: the wait for the lock, the wait for
  // what an earlier request may still bring and the quiet line after it, the request's write (a
  // stalled line does not take it) and the reply's wait together end within kWholeBoundMs +
  // bound_ms, however much output waits on the line ahead of the request.
  const platform::Deadline whole(kWholeBoundMs + std::max(0, bound_ms));
  auto writer = WriterLockWithin(kCallerLockWaitMs);
  if (!writer.owns_lock()) return {};  // a job holds the line (a stalled printer)
  // A late answer to an earlier request must not be read as this one: when it may still come
  // after the time left before the reply's own wait, nothing is sent.
  if (!discard_within(std::max(0, whole.remaining_ms() - bound_ms))) return {};
  const size_t written = Write(request, n, nullptr, whole.remaining_ms());
  const auto sent_at = OwedReply::Clock::now();
  if (written != n) {
    // A request cut short may still be answered, late, by what it made of the next bytes.
    if (written > 0) owed_.settle(reply_cap, 0, sent_at);
    return {};
  }
  std::vector<uint8_t> reply(reply_cap);
  size_t got = 0;
  platform::Deadline deadline(std::min(bound_ms, whole.remaining_ms()));
  while (got < reply_cap) {
    size_t more = 0;
    read_within(reply.data() + got, reply_cap - got, &more, deadline.remaining_ms());
    got += more;
    if (more == 0 || deadline.expired()) break;
  }
  owed_.settle(reply_cap, got, sent_at);
  reply.resize(got);
  return reply;
}

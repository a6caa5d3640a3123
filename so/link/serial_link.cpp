// SerialLink over the platform serial port: open once, one byte per write request, reads of
// what has arrived.
#include "so/link/serial_link.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/time.h"
#include "so/command_set.h"

bool SerialLink::Open(int com_number, int32_t baud) {
  std::unique_lock lock(state_mutex_);
  if (open_flag_) return true;  // an open link keeps its settings
  if (baud <= 0 || !port_.open(com_number, static_cast<uint32_t>(baud))) return false;
  open_flag_ = true;
  return true;
}

bool SerialLink::Close() {
  std::unique_lock lock(state_mutex_);
  if (open_flag_) {
    port_.close();
    open_flag_ = false;
  }
  return true;
}

bool SerialLink::IsOpen() const { return open_flag_.load(); }

bool SerialLink::WriteByte(uint8_t b) {
  std::shared_lock lock(state_mutex_);
  if (!open_flag_) return false;
  // A byte the driver holds back past the wait has been cancelled by the port, so the write
  // request is free again for the next byte.
  return port_.write_byte(b, kByteWriteWaitMs) != platform::SerialWrite::Failed;
}

size_t SerialLink::Write(const uint8_t* bytes, size_t n, const std::atomic<bool>* abort) {
  if (!open_flag_) return 0;
  for (size_t i = 0; i < n; ++i) {
    if (abort && abort->load(std::memory_order_relaxed)) return i;
    if (!WriteByte(bytes[i])) return i;
  }
  return n;
}

size_t SerialLink::Read(uint8_t* buffer, size_t n) {
  if (n == 0) return 0;
  std::lock_guard reader(read_mutex_);
  std::shared_lock lock(state_mutex_);
  if (!open_flag_) return 0;
  // Asking for the count first keeps the read from waiting: the port delivers only what it
  // already holds.
  size_t waiting = port_.bytes_waiting();
  if (waiting == 0) return 0;
  return port_.read(buffer, std::min(n, waiting));
}

size_t SerialLink::ReadWait(uint8_t* buffer, size_t n, int timeout_ms) {
  platform::Deadline deadline(timeout_ms);
  for (;;) {
    if (!open_flag_) return 0;
    size_t got = Read(buffer, n);
    if (got > 0 || deadline.expired()) return got;
    // The platform port offers no wait for arriving bytes that works on every line (pseudo-
    // terminals under Wine included), so poll at the pace of a fast line.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

size_t SerialLink::Waiting() {
  std::lock_guard reader(read_mutex_);
  std::shared_lock lock(state_mutex_);
  return open_flag_ ? port_.bytes_waiting() : 0;
}

void SerialLink::DiscardInput() {
  std::lock_guard reader(read_mutex_);
  std::shared_lock lock(state_mutex_);
  if (open_flag_) port_.discard_input();
}

bool SerialLink::OpenLink() {
  if (com_number_ <= 0) return true;
  return Open(com_number_, baud_);
}

std::vector<uint8_t> SerialLink::Exchange(const uint8_t* request, size_t n, size_t reply_cap,
                                          int bound_ms) {
  auto writer = WriterLock();
  // A late answer to an earlier request must not be read as this one.
  DiscardInput();
  if (Write(request, n) != n) return {};
  std::vector<uint8_t> reply(reply_cap);
  size_t got = 0;
  platform::Deadline deadline(bound_ms);
  while (got < reply_cap) {
    size_t more = ReadWait(reply.data() + got, reply_cap - got, deadline.remaining_ms());
    got += more;
    if (more == 0 || deadline.expired()) break;
  }
  reply.resize(got);
  return reply;
}

std::optional<uint8_t> SerialLink::QueryStatus(int bound_ms) {
  std::vector<uint8_t> reply =
      Exchange(command_set::kStatusQuery, sizeof command_set::kStatusQuery, 1, bound_ms);
  if (reply.empty()) return std::nullopt;
  return reply[0];
}

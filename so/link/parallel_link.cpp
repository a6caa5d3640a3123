// ParallelLink: the register traffic of the parallel printer port. A byte goes out by data
// register, busy poll, strobe; replies come back by the nibble-mode reverse transfer, the
// printer presenting four bits at a time on the status lines.
#include "so/link/parallel_link.h"

#include <algorithm>
#include <thread>

#include "platform/portio.h"
#include "platform/time.h"
#include "so/command_set.h"

namespace {

constexpr uint8_t kStatusNotBusy = 0x80;
constexpr uint8_t kStatusAck = 0x40;
constexpr uint8_t kStatusDataAvailable = 0x08;  // reads 0 while the printer has more to send

using command_set::kStatusQuery;

uint16_t data_reg(uint16_t base) { return base; }
uint16_t status_reg(uint16_t base) { return static_cast<uint16_t>(base + 1); }
uint16_t control_reg(uint16_t base) { return static_cast<uint16_t>(base + 2); }

}  // namespace

// Polls the status register until `done` accepts it or `bound_ms` passes. A printer that is on
// answers within a few polls; after kFastPolls the register is read once a millisecond, so a
// printer that stays busy or off costs neither a whole core nor anything that logs the reads.
template <class Done>
bool ParallelLink::poll_status(uint16_t base, int bound_ms, Done done) {
  constexpr unsigned kFastPolls = 1024;
  platform::PortIo& io = platform::port_io();
  platform::Deadline deadline(bound_ms);
  for (unsigned polls = 0;; ++polls) {
    uint8_t s = io.in(status_reg(base));
    last_status_ = s;
    if (done(s)) return true;
    if (polls < kFastPolls) {
      if ((polls & 63) == 63) {
        if (deadline.expired()) return false;
        std::this_thread::yield();
      }
    } else {
      if (deadline.expired()) return false;
      platform::sleep_ms(1);
    }
  }
}

bool ParallelLink::wait_status_bit(uint16_t base, uint8_t mask, bool set) {
  return poll_status(base, kAckWaitMs, [&](uint8_t s) { return ((s & mask) != 0) == set; });
}

size_t ParallelLink::write_bytes(uint16_t base, const uint8_t* bytes, size_t n,
                                 const std::atomic<bool>* abort) {
  std::lock_guard lock(mutex_);
  platform::PortIo& io = platform::port_io();
  for (size_t i = 0; i < n; ++i) {
    if (abort && abort->load(std::memory_order_relaxed)) return i;
    io.out(data_reg(base), bytes[i]);
    // Printer busy, offline or off past the bound: this byte and the rest are not taken.
    if (!poll_status(base, kBusyWaitMs, [](uint8_t s) { return (s & kStatusNotBusy) != 0; })) return i;
    // Strobe pulse with select-in held.
    io.out(control_reg(base), 0x09);
    io.out(control_reg(base), 0x08);
  }
  return n;
}

bool ParallelLink::Write(const uint8_t* bytes, size_t n, const std::atomic<bool>* abort) {
  return write_bytes(base_, bytes, n, abort) == n;
}

void ParallelLink::control_update(uint16_t base, uint8_t and_mask, uint8_t or_mask) {
  platform::PortIo& io = platform::port_io();
  uint8_t c = static_cast<uint8_t>((io.in(control_reg(base)) & and_mask) | or_mask);
  io.out(control_reg(base), c);
}

uint8_t ParallelLink::read_nibble(uint16_t base) {
  // Host busy (auto feed) up, sample the four data lines, host busy down.
  control_update(base, 0xFF, 0x02);
  uint8_t s = platform::port_io().in(status_reg(base));
  last_status_ = s;
  control_update(base, 0xFD, 0x00);
  return static_cast<uint8_t>(((s >> 3) & 1) | (((s >> 4) & 1) << 1) | (((s >> 5) & 1) << 2) |
                              ((((s >> 7) & 1) ^ 1) << 3));
}

void ParallelLink::negotiate_reverse(uint16_t base) {
  platform::port_io().out(data_reg(base), 0x00);
  control_update(base, 0xF1, 0x06);
  control_update(base, 0xFF, 0x01);
  control_update(base, 0xFC, 0x00);
}

bool ParallelLink::terminate_reverse(uint16_t base) {
  // Select in, then the acknowledge handshake.
  control_update(base, 0xFF, 0x08);
  if (!wait_status_bit(base, kStatusAck, false)) return false;
  control_update(base, 0xFF, 0x02);
  if (!wait_status_bit(base, kStatusAck, true)) return false;
  control_update(base, 0xFD, 0x00);
  return true;
}

int ParallelLink::reverse_transfer(uint16_t base, uint8_t* buf, size_t cap) {
  platform::PortIo& io = platform::port_io();
  negotiate_reverse(base);
  size_t received = 0;
  for (;;) {
    uint8_t low = read_nibble(base);
    uint8_t high = read_nibble(base);
    if (received < cap) buf[received] = static_cast<uint8_t>(low | (high << 4));
    ++received;
    uint8_t s = io.in(status_reg(base));
    last_status_ = s;
    if (s & kStatusDataAvailable) break;      // the printer has no more
    if (received >= kMaxReverseBytes) break;  // nor do we take more than that
  }
  if (!terminate_reverse(base)) return -1;
  return static_cast<int>(received);
}

bool ParallelLink::drain_reverse(uint16_t base) {
  platform::PortIo& io = platform::port_io();
  negotiate_reverse(base);
  // In the reverse phase the printer shows whether it has data before the first nibble.
  for (size_t taken = 0; taken < kMaxStaleBytes; ++taken) {
    uint8_t s = io.in(status_reg(base));
    last_status_ = s;
    if (s & kStatusDataAvailable) break;
    read_nibble(base);
    read_nibble(base);
  }
  return terminate_reverse(base);
}

int ParallelLink::status_read(uint16_t base, uint8_t (&buf)[kStatusBufferBytes]) {
  std::lock_guard lock(mutex_);
  if (!drain_reverse(base)) return -1;
  if (write_bytes(base, kStatusQuery, sizeof kStatusQuery, nullptr) != sizeof kStatusQuery) return -1;
  return reverse_transfer(base, buf, kStatusBufferBytes);
}

uint8_t ParallelLink::FirstCodeRule(const uint8_t* received, size_t count) {
  using namespace command_set;
  return count > 0 && (received[0] == kStatusReady || received[0] == kStatusPaperEmpty) ? received[0]
                                                                                      : kStatusCoverOpen;
}

uint8_t ParallelLink::LastCodeRule(const uint8_t* received, size_t count) {
  uint8_t result = command_set::kStatusCoverOpen;
  for (size_t i = 0; i < count; ++i)
    if (command_set::is_status_code(received[i])) result = received[i];
  return result;
}

std::vector<uint8_t> ParallelLink::Exchange(const uint8_t* request, size_t n, size_t reply_cap, int) {
  auto writer = WriterLockWithin(kCallerLockWaitMs);
  if (!writer.owns_lock()) return {};  // a job holds the port (a printer that stays busy)
  if (!drain_reverse(base_)) return {};
  if (write_bytes(base_, request, n, nullptr) != n) return {};
  uint8_t buf[kMaxReverseBytes];
  const int got = reverse_transfer(base_, buf, sizeof buf);
  if (got <= 0) return {};
  return std::vector<uint8_t>(buf, buf + std::min(static_cast<size_t>(got), reply_cap));
}

std::optional<uint8_t> ParallelLink::QueryStatus(int) {
  auto writer = WriterLockWithin(kCallerLockWaitMs);
  if (!writer.owns_lock()) return std::nullopt;
  uint8_t buf[kStatusBufferBytes] = {};
  const int got = status_read(base_, buf);
  if (got < 0) return std::nullopt;
  return rule_(buf, std::min(static_cast<size_t>(got), kStatusBufferBytes));
}

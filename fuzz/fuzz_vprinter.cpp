// Fuzz target: the virtual printer's parser. The input is a byte stream as a host might send
// it: after a first byte of 80 or more, the raw rest; after a smaller one, the rest with the
// top byte values (DE to FF) standing for the opening bytes of the printer's commands, so that
// commands with their parameters and data are common. The stream is fed whole, in random
// pieces (split points drawn from a generator seeded by the input), byte by byte, and strobed
// through the parallel-port register model. Every way must consume every byte and give the
// same command log, state and replies.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sim/virtual_printer.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct Run {
  sim::Printer printer;
  sim::Bytes replies;
  Run() {
    printer.set_reply_handler(
        [this](const uint8_t* b, size_t n) { replies.insert(replies.end(), b, b + n); });
  }
};

// What a run leaves: every byte fed is in the log or in the command still in progress, and
// every logged command can be formatted.
void check_accounted(const sim::Printer& p, size_t fed) {
  check(p.state().bytes_received == fed);
  size_t logged = 0;
  uint64_t next_offset = 0;
  for (const sim::Command& c : p.commands()) {
    check(!c.bytes.empty());
    check(c.offset == next_offset);
    next_offset += c.bytes.size();
    logged += c.bytes.size();
    check(!sim::format_command(c).empty());
  }
  check(logged + p.partial_bytes().size() == fed);
  check(p.mid_command() == !p.partial_bytes().empty());
}

void check_same(const Run& a, const Run& b) {
  check(a.printer.commands() == b.printer.commands());
  check(a.printer.state() == b.printer.state());
  check(a.printer.partial_bytes() == b.printer.partial_bytes());
  check(a.replies == b.replies);
}

// Opening bytes of every command the printer knows, their lengths still to follow.
const std::vector<sim::Bytes> kOpenings = {
    {0x1B, 0x3D}, {0x10, 0x05}, {0x1B, 0x21}, {0x1D, 0x4C}, {0x1D, 0x21}, {0x1B, 0x47},
    {0x1B, 0x2D}, {0x1D, 0x42}, {0x1B, 0x61}, {0x1B, 0x64}, {0x1D, 0x50}, {0x1B, 0x4A},
    {0x1B, 0x56}, {0x1D, 0x56}, {0x1B, 0x69}, {0x1D, 0x2A}, {0x1D, 0x2F}, {0x1D, 0x76, 0x30},
    {0x1D, 0x68}, {0x1D, 0x77}, {0x1D, 0x48}, {0x1D, 0x6B}, {0x1C, 0x26}, {0x1C, 0x2E},
    {0x1B, 0x52}, {0x1B, 0x74}, {0x1B, 0x7B}, {0x1B, 0x33}, {0x1D, 0x62}, {0x1D, 0x28, 0x48},
    {0x1D, 0x49, 0x42}, {0x10, 0x04, 0x01}, {0x1B, 0x40}, {0x1B, 0x70},
};

sim::Bytes stream_of(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  if (data[0] & 0x80) return sim::Bytes(data + 1, data + size);
  sim::Bytes out;
  for (size_t i = 1; i < size; ++i) {
    const size_t first_token = 0x100 - kOpenings.size();
    if (data[i] >= first_token) {
      const sim::Bytes& o = kOpenings[data[i] - first_token];
      out.insert(out.end(), o.begin(), o.end());
    } else {
      out.push_back(data[i]);
    }
  }
  return out;
}

uint64_t seed_of(const uint8_t* data, size_t size) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
  return h | 1;
}

uint64_t next(uint64_t& x) {
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  return x;
}

void feed_in_pieces(Run& r, const uint8_t* data, size_t size, uint64_t& rng, size_t max_piece) {
  for (size_t at = 0; at < size;) {
    size_t n = 1 + next(rng) % max_piece;
    if (n > size - at) n = size - at;
    r.printer.feed(data + at, n);
    at += n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t input_size) {
  // Image data beyond the kept limit is not in the log; inputs stay far below it.
  if (input_size > sim::Printer::kMaxImageBytes / 4) return 0;
  const sim::Bytes stream = stream_of(input, input_size);
  const uint8_t* data = stream.data();
  const size_t size = stream.size();

  Run whole;
  whole.printer.feed(data, size);
  check_accounted(whole.printer, size);

  uint64_t rng = seed_of(input, input_size);
  Run pieces, small_pieces, bytewise;
  feed_in_pieces(pieces, data, size, rng, 64);
  feed_in_pieces(small_pieces, data, size, rng, 3);
  for (size_t i = 0; i < size; ++i) bytewise.printer.feed(data + i, 1);
  for (Run* r : {&pieces, &small_pieces, &bytewise}) check_same(whole, *r);

  // The same bytes strobed in through the register model, as the parallel link writes them.
  sim::ParallelPortModel lpt;
  for (size_t i = 0; i < size; ++i) {
    lpt.out(sim::ParallelPortModel::kLpt1, data[i]);
    check((lpt.in(sim::ParallelPortModel::kLpt1 + 1) & 0x80) != 0);  // never busy
    lpt.out(sim::ParallelPortModel::kLpt1 + 2, 0x09);
    lpt.out(sim::ParallelPortModel::kLpt1 + 2, 0x08);
  }
  check(lpt.received() == sim::Bytes(data, data + size));
  check(lpt.commands() == whole.printer.commands());
  check(lpt.state() == whole.printer.state());
  check(lpt.pending_reply() == whole.replies);

  // Completing an open text run changes the log's meaning, never what was consumed.
  for (Run* r : {&whole, &bytewise}) r->printer.flush();
  check_same(whole, bytewise);
  check_accounted(whole.printer, size);
  return 0;
}

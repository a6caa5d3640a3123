// The host side of the parallel link, register by register as the service object drives it:
// a strobe per byte written, and the status read with its nibble-mode reverse transfer. Each
// wait is bounded by a count of status reads. Io has uint8_t in(uint16_t) and
// void out(uint16_t, uint8_t).
#pragma once

#include <cstdint>
#include <optional>

#include "sim/virtual_printer.h"

namespace sim::test {

template <typename Io>
class LptHost {
 public:
  static constexpr int kBound = 2000;

  LptHost(Io& io, uint16_t base) : io_(io), base_(base) {}

  bool wait_status(uint8_t mask, uint8_t value) {
    for (int i = 0; i < kBound; ++i) {
      if ((io_.in(base_ + 1) & mask) == value) return true;
    }
    return false;
  }

  // Per byte: data register, wait for not-busy (status bit 7), strobe with select-in held.
  bool write(const Bytes& bytes) {
    for (uint8_t b : bytes) {
      io_.out(base_, b);
      if (!wait_status(0x80, 0x80)) return false;
      io_.out(base_ + 2, 0x09);
      io_.out(base_ + 2, 0x08);
    }
    return true;
  }

  // Sends the request, then receives the reply by the reverse transfer; nullopt when the
  // printer did not take the request or did not end the transfer.
  std::optional<Bytes> request(const Bytes& req, size_t max_bytes = 64) {
    if (!write(req)) return std::nullopt;
    io_.out(base_, 0x00);
    control(0xF1, 0x06);
    control(0xFF, 0x01);
    control(0xFC, 0x00);
    Bytes got;
    do {
      uint8_t byte = 0;
      for (int half = 0; half < 2; ++half) {
        control(0xFF, 0x02);
        uint8_t s = io_.in(base_ + 1);
        uint8_t nibble = static_cast<uint8_t>(((s >> 3) & 1) | ((s >> 4) & 1) << 1 |
                                              ((s >> 5) & 1) << 2 | ((s & 0x80) ? 0 : 8));
        byte = static_cast<uint8_t>(byte | nibble << (4 * half));
        control(0xFD, 0x00);
      }
      got.push_back(byte);
    } while (!(io_.in(base_ + 1) & 0x08) && got.size() < max_bytes);
    control(0xFF, 0x08);
    if (!wait_status(0x40, 0x00)) return std::nullopt;
    control(0xFF, 0x02);
    if (!wait_status(0x40, 0x40)) return std::nullopt;
    control(0xFD, 0x00);
    return got;
  }

 private:
  void control(uint8_t and_mask, uint8_t or_mask) {
    uint8_t c = io_.in(base_ + 2);
    io_.out(base_ + 2, static_cast<uint8_t>((c & and_mask) | or_mask));
  }

  Io& io_;
  uint16_t base_;
};

}  // namespace sim::test

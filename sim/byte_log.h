// The bytes a printer received, for a long session: the count of all of them, and the most
// recent ones (all of them up to 2 * keep; after that at least the last `keep`), so that memory
// stays bounded.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

class ByteLog {
 public:
  static constexpr size_t kDefaultKeep = size_t(8) << 20;

  explicit ByteLog(size_t keep = kDefaultKeep) : keep_(keep ? keep : 1) {}

  void append(const uint8_t* b, size_t n) {
    total_ += n;
    // Never more than 2 * keep, in room reserved once, so that the log never holds two copies
    // while it grows (pages never written take no memory).
    if (bytes_.size() + n > 2 * keep_) {
      const size_t drop = bytes_.size() + n - keep_;  // leaves `keep` after this append
      if (drop >= bytes_.size()) {
        const size_t skip = drop - bytes_.size();
        bytes_.clear();
        b += skip;
        n -= skip;
      } else {
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(drop));
      }
    }
    if (bytes_.capacity() < 2 * keep_) bytes_.reserve(2 * keep_);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  void push_back(uint8_t b) { append(&b, 1); }
  void clear() {
    bytes_.clear();
    total_ = 0;
  }
  // Every byte received, counted.
  uint64_t total() const { return total_; }
  // The most recent bytes: all of them until more than 2 * keep have come.
  const std::vector<uint8_t>& recent() const { return bytes_; }

 private:
  size_t keep_;
  uint64_t total_ = 0;
  std::vector<uint8_t> bytes_;
};

}  // namespace sim

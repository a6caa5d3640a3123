// The client side of the drawer command pipe: what the companion cash drawer service object
// does to open the drawer on the printer and to ask for its state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/pipe.h"

class DrawerPipeClient {
 public:
  // Connects to the printer service object's drawer pipe, waiting up to timeout_ms for the
  // server to be there and free (it serves one client at a time). False when nobody serves
  // the pipe within that time, and at once when the server runs as another user than this one
  // or the system: refusal() then says who, and so does a line on standard error, since such a
  // server could answer in the printer's name.
  bool connect(int timeout_ms);
  // Why the last connect() refused the server it reached; empty when it did not.
  const std::string& refusal() const { return refusal_; }
  bool is_connected() const { return pipe_.is_connected(); }
  void close() { pipe_.close(); }

  // Writes the bytes in one write: the server takes them as one message.
  bool send(const uint8_t* bytes, size_t n);
  bool send(const std::vector<uint8_t>& bytes) { return send(bytes.data(), bytes.size()); }
  // Opens the drawer (1B 70 00 30 30). The server sends no reply.
  bool open_drawer();
  // Asks for the drawer state (10 04 01) and waits up to timeout_ms for the server's one-byte
  // answer: 12 or 16 as the printer reported it, 00 when the printer gave no usable answer.
  // Nothing when no answer came.
  std::optional<uint8_t> query(int timeout_ms);
  // Whatever the server writes back within timeout_ms, up to max bytes (empty when nothing).
  std::vector<uint8_t> read_reply(int timeout_ms, size_t max = 1024);

 private:
  static constexpr int kConnectRetryMs = 20;
  platform::PipeClient pipe_;
  std::string refusal_;
};

// Bytes written as hex pairs, blanks between them allowed ("1B 70 00", "1b7000"). Nothing when
// the text is not whole pairs of hex digits.
std::optional<std::vector<uint8_t>> parse_hex_bytes(const std::string& text);
// "1B 70 00": each byte as two upper-case hex digits, separated by blanks.
std::string format_hex_bytes(const std::vector<uint8_t>& bytes);

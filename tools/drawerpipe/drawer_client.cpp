// The client side of the drawer command pipe.
#include "tools/drawerpipe/drawer_client.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/time.h"
#include "so/pipe/drawer_protocol.h"

bool DrawerPipeClient::connect(int timeout_ms) {
  // The server may be starting, or between two clients: look again until the time is up.
  platform::Deadline deadline(timeout_ms);
  refusal_.clear();
  for (;;) {
    if (pipe_.connect(drawer_pipe::kPipeName, deadline.remaining_ms())) {
      std::string why;
      if (pipe_.server_is_trusted(&why)) return true;
      pipe_.close();
      refusal_ = "the drawer pipe's server is refused: " + why;
      std::fprintf(stderr, "drawerpipe: %s\n", refusal_.c_str());
      return false;
    }
    if (deadline.expired()) return false;
    platform::sleep_ms(std::min(kConnectRetryMs, std::max(1, deadline.remaining_ms())));
  }
}

bool DrawerPipeClient::send(const uint8_t* bytes, size_t n) { return pipe_.write(bytes, n); }

bool DrawerPipeClient::open_drawer() {
  return send(drawer_pipe::kOpenDrawer, sizeof drawer_pipe::kOpenDrawer);
}

std::optional<uint8_t> DrawerPipeClient::query(int timeout_ms) {
  if (!send(drawer_pipe::kQueryDrawer, sizeof drawer_pipe::kQueryDrawer)) return std::nullopt;
  uint8_t reply = 0;
  if (pipe_.read(&reply, 1, timeout_ms) != 1) return std::nullopt;
  return reply;
}

std::vector<uint8_t> DrawerPipeClient::read_reply(int timeout_ms, size_t max) {
  std::vector<uint8_t> reply(max);
  long n = pipe_.read(reply.data(), reply.size(), timeout_ms);
  reply.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return reply;
}

std::optional<std::vector<uint8_t>> parse_hex_bytes(const std::string& text) {
  std::vector<uint8_t> bytes;
  int high = -1;  // first digit of a pair, while its second is awaited
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (high >= 0) return std::nullopt;  // a lone digit
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    int v = std::isdigit(static_cast<unsigned char>(c))
                ? c - '0'
                : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) return std::nullopt;
  return bytes;
}

std::string format_hex_bytes(const std::vector<uint8_t>& bytes) {
  std::string text;
  char pair[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
    if (i) text += ' ';
    text += pair;
  }
  return text;
}

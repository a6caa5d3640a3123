// One client exchange with an echoing pipe server, shared by the tests and pipe_peer.
#pragma once

#include <string>

#include "platform/pipe.h"
#include "platform/time.h"

// Connects, sends the message and reads it back. The server may not be up yet, or be between
// two instances (a connection made just as the old instance closes is dropped): such an attempt
// is made again, up to the bound. 0: echoed exactly; 1: a different echo; 2: never served.
inline int echo_exchange(const std::string& name, const std::string& message, int bound_ms) {
  platform::Deadline deadline(bound_ms);
  while (!deadline.expired()) {
    platform::PipeClient client;
    if (!client.connect(name, 200)) {
      platform::sleep_ms(10);
      continue;
    }
    if (!client.write(message.data(), message.size())) continue;
    std::string echo;
    while (echo.size() < message.size()) {
      char buf[256];
      const long n = client.read(buf, sizeof buf, deadline.remaining_ms());
      if (n <= 0) break;
      echo.append(buf, static_cast<size_t>(n));
    }
    if (echo.empty() && !client.is_connected()) continue;  // dropped before it was served
    return echo == message ? 0 : 1;
  }
  return 2;
}

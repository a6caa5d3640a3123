// The drawer command pipe's wire protocol, shared by the server in the service object and by
// the clients (the drawerpipe tool, the tests). The companion cash drawer service object drives
// the drawer hanging on the printer by writing these messages; each read of up to kBufferSize
// bytes on the server is one message. The pipe keeps no message boundaries: what a client
// writes before the server has read its previous message joins that message (a query written
// right behind an open goes out as part of the open and is not answered).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "so/command_set.h"

namespace drawer_pipe {

// \\.\pipe\Global\{719967F0-DCC6-49b5-9C61-DE91175C3187}; on Linux a Unix domain socket in
// $QORVA_PIPE_DIR stands for it (platform::pipe_path).
inline constexpr const char kPipeName[] =
    "\\\\.\\pipe\\Global\\{719967F0-DCC6-49b5-9C61-DE91175C3187}";

// Size of the pipe's buffers and of one message.
inline constexpr size_t kBufferSize = 1024;

// Open the drawer: the printer's drawer kick pulse on connector pin 2 (m = 00, on and off
// times 30 30). The whole message goes to the printer; no reply.
inline constexpr const auto& kOpenDrawer = command_set::kDrawerPulse;
// Real-time status of the printer; the server answers with one byte.
inline constexpr const auto& kQueryDrawer = command_set::kStatusQuery;

enum class Command { None, OpenDrawer, QueryDrawer };

// What a message asks for, judged by its first bytes. A message shorter than a pattern never
// matches it.
inline Command classify(const uint8_t* bytes, size_t count) {
  if (count >= sizeof kOpenDrawer && std::memcmp(bytes, kOpenDrawer, sizeof kOpenDrawer) == 0)
    return Command::OpenDrawer;
  if (count >= sizeof kQueryDrawer && std::memcmp(bytes, kQueryDrawer, sizeof kQueryDrawer) == 0)
    return Command::QueryDrawer;
  return Command::None;
}

}  // namespace drawer_pipe

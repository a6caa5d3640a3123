// drawerpipe: opens the cash drawer on the printer, or asks for its state, through the printer
// service object's drawer command pipe, as the companion cash drawer service object does. For
// tests, and for checking a drawer from a shell.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/drawerpipe/drawer_client.h"

namespace {

enum Exit { kOk = 0, kNotServed = 1, kNoReply = 2, kUsage = 64 };

void usage() {
  std::fputs(
      "usage: drawerpipe [--timeout MS] open\n"
      "       drawerpipe [--timeout MS] status [COUNT]\n"
      "       drawerpipe [--timeout MS] [--reply-wait MS] send HEX...\n"
      "\n"
      "  open          open the drawer (writes 1B 70 00 30 30; the printer service object\n"
      "                sends no reply)\n"
      "  status        ask for the drawer state (10 04 01) COUNT times over one connection\n"
      "                (default once) and print each reply byte as two hex digits: 12 or 16\n"
      "                as the printer answered, 00 when it gave no usable answer\n"
      "  send HEX...   write the bytes in one write (one message), e.g. send 1B 70 00 30 30,\n"
      "                and print any reply that arrives within --reply-wait MS (default 0)\n"
      "\n"
      "  --timeout MS  how long to wait for the pipe to be free and for a status reply\n"
      "                (default 3000)\n"
      "\n"
      "The pipe is served by the printer service object while it is open and the registry value\n"
      "PRTCDR under HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS begins with 1. On\n"
      "Linux it is a socket in $QORVA_PIPE_DIR (default /tmp/qorva-pipes).\n"
      "Exit status: 0 done, 1 the pipe is not served, 2 no reply, 64 wrong usage.\n",
      stderr);
}

bool parse_count(const char* text, long& out) {
  char* end = nullptr;
  out = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && out >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  long timeout_ms = 3000;
  long reply_wait_ms = 0;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    long* option = std::strcmp(argv[i], "--timeout") == 0      ? &timeout_ms
                   : std::strcmp(argv[i], "--reply-wait") == 0 ? &reply_wait_ms
                                                               : nullptr;
    if (!option || i + 1 >= argc || !parse_count(argv[i + 1], *option)) {
      usage();
      return kUsage;
    }
    ++i;
  }
  if (i >= argc) {
    usage();
    return kUsage;
  }
  const std::string command = argv[i++];

  long count = 1;
  std::vector<uint8_t> message;
  if (command == "open") {
    if (i != argc) { usage(); return kUsage; }
  } else if (command == "status") {
    if (i < argc && !parse_count(argv[i++], count)) { usage(); return kUsage; }
    if (i != argc) { usage(); return kUsage; }
  } else if (command == "send") {
    std::string hex;
    for (; i < argc; ++i) (hex += argv[i]) += ' ';
    auto bytes = parse_hex_bytes(hex);
    if (!bytes || bytes->empty()) { usage(); return kUsage; }
    message = *bytes;
  } else {
    usage();
    return kUsage;
  }

  DrawerPipeClient client;
  if (!client.connect(static_cast<int>(timeout_ms))) {
    std::fputs("drawerpipe: the drawer pipe is not served\n", stderr);
    return kNotServed;
  }

  if (command == "open") {
    if (!client.open_drawer()) {
      std::fputs("drawerpipe: the server went away\n", stderr);
      return kNotServed;
    }
    return kOk;
  }

  if (command == "status") {
    for (long n = 0; n < count; ++n) {
      auto reply = client.query(static_cast<int>(timeout_ms));
      if (!reply) {
        std::fputs("drawerpipe: no reply\n", stderr);
        return kNoReply;
      }
      std::printf("%02X\n", *reply);
      std::fflush(stdout);
    }
    return kOk;
  }

  if (!client.send(message)) {
    std::fputs("drawerpipe: the server went away\n", stderr);
    return kNotServed;
  }
  if (reply_wait_ms > 0) {
    auto reply = client.read_reply(static_cast<int>(reply_wait_ms));
    if (!reply.empty()) std::printf("%s\n", format_hex_bytes(reply).c_str());
  }
  return kOk;
}

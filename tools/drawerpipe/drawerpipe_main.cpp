// drawerpipe: opens the cash drawer on the printer, or asks for its state, through the printer
// service object's drawer command pipe, as the companion cash drawer service object does. For
// tests, and for checking a drawer from a shell.
#include <climits>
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
      "Linux it is a socket in $QORVA_PIPE_DIR (default /run/qorva for root, else\n"
      "$XDG_RUNTIME_DIR/qorva, else ~/.qorva).\n"
      "Exit status: 0 done, 1 the pipe is not served, 2 no reply, 64 wrong usage.\n",
      stderr);
}

bool parse_count(const char* text, long& out) {
  char* end = nullptr;
  out = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && out >= 0 && out <= INT_MAX;
}

struct Request {
  std::string command;  // open, status or send
  long timeout_ms = 3000;
  long reply_wait_ms = 0;
  long count = 1;                // status
  std::vector<uint8_t> message;  // send
};

bool parse_request(int argc, char** argv, Request& r) {
  int i = 1;
  while (i < argc && std::strncmp(argv[i], "--", 2) == 0) {
    long* option = std::strcmp(argv[i], "--timeout") == 0      ? &r.timeout_ms
                   : std::strcmp(argv[i], "--reply-wait") == 0 ? &r.reply_wait_ms
                                                               : nullptr;
    if (!option || i + 1 >= argc || !parse_count(argv[i + 1], *option)) return false;
    i += 2;
  }
  if (i >= argc) return false;
  r.command = argv[i++];
  if (r.command == "open") return i == argc;
  if (r.command == "status") {
    if (i < argc && !parse_count(argv[i++], r.count)) return false;
    return i == argc;
  }
  if (r.command == "send") {
    std::string hex;
    for (; i < argc; ++i) (hex += argv[i]) += ' ';
    auto bytes = parse_hex_bytes(hex);
    if (!bytes || bytes->empty()) return false;
    r.message = *bytes;
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Request r;
  if (!parse_request(argc, argv, r)) {
    usage();
    return kUsage;
  }
  const std::string& command = r.command;
  const int timeout_ms = static_cast<int>(r.timeout_ms);

  DrawerPipeClient client;
  if (!client.connect(timeout_ms)) {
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
    for (long n = 0; n < r.count; ++n) {
      auto reply = client.query(timeout_ms);
      if (!reply) {
        std::fputs("drawerpipe: no reply\n", stderr);
        return kNoReply;
      }
      std::printf("%02X\n", *reply);
      std::fflush(stdout);
    }
    return kOk;
  }

  if (!client.send(r.message)) {
    std::fputs("drawerpipe: the server went away\n", stderr);
    return kNotServed;
  }
  if (r.reply_wait_ms > 0) {
    auto reply = client.read_reply(static_cast<int>(r.reply_wait_ms));
    if (!reply.empty()) std::printf("%s\n", format_hex_bytes(reply).c_str());
  }
  return kOk;
}

// drawerpipe: opens the cash drawer on the printer, or asks for its state, through the printer
// service object's drawer command pipe, as the companion cash drawer service object does. For
// tests, and for checking a drawer from a shell.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tools/cli/convention.h"
#include "tools/drawerpipe/drawer_client.h"

namespace {

constexpr const char* kSynopsis =
    "usage: drawerpipe [--timeout MS] open\n"
    "       drawerpipe [--timeout MS] status [COUNT]\n"
    "       drawerpipe [--timeout MS] [--reply-wait MS] send HEX...";

struct Request {
  std::string command;  // open, status or send
  int timeout_ms = 3000;
  int reply_wait_ms = 0;
  int count = 1;                 // status
  std::vector<uint8_t> message;  // send
};

// The request, or the exit status to end with (help, version, a usage error).
std::optional<int> parse_request(int argc, char** argv, Request& r) {
  CLI::App app("Opens the cash drawer on the printer, or asks for its state, through the printer service "
               "object's drawer command pipe, as the companion cash drawer service object does.",
               "drawerpipe");
  qorva_cli::use_convention(app, kSynopsis);
  app.require_subcommand(1, 1);
  app.fallthrough();
  app.add_option("--timeout", r.timeout_ms, "how long to wait for the pipe to be free and for a status reply "
                 "(default 3000)")->check(CLI::NonNegativeNumber)->type_name("MS");
  app.add_option("--reply-wait", r.reply_wait_ms, "send: how long to wait for a reply (default 0)")
      ->check(CLI::NonNegativeNumber)->type_name("MS");
  app.add_subcommand("open", "open the drawer (writes 1B 70 00 30 30; the printer service object sends no reply)");
  CLI::App* status = app.add_subcommand(
      "status", "ask for the drawer state (10 04 01) COUNT times over one connection (default once) and print "
                "each reply byte as two hex digits: 12 or 16 as the printer answered, 00 when it gave no "
                "usable answer");
  status->add_option("COUNT", r.count, "how many times")->check(CLI::NonNegativeNumber)->type_name("");
  std::vector<std::string> hex;
  CLI::App* send = app.add_subcommand(
      "send", "write the bytes in one write (one message), e.g. send 1B 70 00 30 30, and print any reply that "
              "arrives within --reply-wait MS");
  send->add_option("HEX", hex, "the bytes, in hexadecimal")->required()->type_name("");
  app.footer("The pipe is served by the printer service object while it is open and the registry value PRTCDR "
             "under HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS begins with 1."
#ifndef _WIN32
             " It is a socket in $QORVA_PIPE_DIR (default /run/qorva for root, else $XDG_RUNTIME_DIR/qorva, else "
             "~/.qorva)."
#endif
             "\n"
             "Exit status: 0 done; 1 no reply to a status request; 2 the pipe is not served (or its server "
             "went away); 64 a usage error.\n");
  if (auto exit = qorva_cli::parse(app, qorva_cli::arguments(argc, argv), std::cout, std::cerr)) return exit;
  r.command = app.get_subcommands().front()->get_name();
  if (send->parsed()) {
    std::string text;
    for (const std::string& h : hex) (text += h) += ' ';
    auto bytes = parse_hex_bytes(text);
    if (!bytes || bytes->empty()) return qorva_cli::usage_error(app, "send takes bytes in hexadecimal", std::cerr);
    r.message = *bytes;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  Request r;
  if (const auto exit = parse_request(argc, argv, r)) return *exit;
  const std::string& command = r.command;
  const int timeout_ms = r.timeout_ms;

  DrawerPipeClient client;
  if (!client.connect(timeout_ms)) {
    std::fputs("drawerpipe: the drawer pipe is not served\n", stderr);
    return qorva_cli::kExitUnreachable;
  }

  if (command == "open") {
    if (!client.open_drawer()) {
      std::fputs("drawerpipe: the server went away\n", stderr);
      return qorva_cli::kExitUnreachable;
    }
    return qorva_cli::kExitDone;
  }

  if (command == "status") {
    for (long n = 0; n < r.count; ++n) {
      auto reply = client.query(timeout_ms);
      if (!reply) {
        std::fputs("drawerpipe: no reply\n", stderr);
        return qorva_cli::kExitFailed;
      }
      std::printf("%02X\n", *reply);
      std::fflush(stdout);
    }
    return qorva_cli::kExitDone;
  }

  if (!client.send(r.message)) {
    std::fputs("drawerpipe: the server went away\n", stderr);
    return qorva_cli::kExitUnreachable;
  }
  if (r.reply_wait_ms > 0) {
    auto reply = client.read_reply(r.reply_wait_ms);
    if (!reply.empty()) std::printf("%s\n", format_hex_bytes(reply).c_str());
  }
  return qorva_cli::kExitDone;
}

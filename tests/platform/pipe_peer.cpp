// The far end of the pipe tests, run as a process of its own:
//   pipe_peer client NAME MESSAGE   connect, send MESSAGE, expect it echoed back; exit 0 if it was
//   pipe_peer serve NAME COUNT      serve COUNT clients in turn, a new instance for each, echoing
//                                   every read back; exit 0 when all were served
//   pipe_peer crash NAME            create the server and end without closing it
// Every wait is bounded, so a peer never outlives a failed test for long.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pipe_exchange.h"
#include "platform/pipe.h"

namespace {

constexpr int kBoundMs = 20000;

int run_server(const std::string& name, int count) {
  platform::PipeServer server;
  for (int i = 0; i < count; ++i) {
    if (!server.create(name)) return 3;
    if (server.wait_for_client() != platform::PipeWait::Connected) return 4;
    char buf[1024];
    long n;
    while ((n = server.read(buf, sizeof buf)) > 0)
      if (!server.write(buf, static_cast<size_t>(n))) break;
    server.close();  // the next client gets a new instance
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "client") == 0)
    return echo_exchange(argv[2], argv[3], kBoundMs);
  if (argc >= 4 && std::strcmp(argv[1], "serve") == 0)
    return run_server(argv[2], std::atoi(argv[3]));
  if (argc >= 3 && std::strcmp(argv[1], "crash") == 0) {
    static platform::PipeServer server;  // never destroyed: the socket file stays
    if (!server.create(argv[2])) return 3;
    std::fflush(nullptr);
    std::_Exit(0);
  }
  std::fprintf(stderr, "usage: pipe_peer client NAME MESSAGE | serve NAME COUNT | crash NAME\n");
  return 64;
}

// PeerProcess with posix_spawn.
#include "peer_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>

#include "platform/time.h"

extern char** environ;

namespace {

std::string sibling(const char* name) {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string self(buf, n > 0 ? static_cast<size_t>(n) : 0);
  return self.substr(0, self.rfind('/') + 1) + name;
}

}  // namespace

bool PeerProcess::start(const std::vector<std::string>& args) {
  kill();
  const std::string exe = sibling("pipe_peer");
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  id_ = pid;
  return true;
}

int PeerProcess::wait(int timeout_ms) {
  if (!id_) return -1;
  platform::Deadline deadline(timeout_ms);
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(static_cast<pid_t>(id_), &status, WNOHANG);
    if (r == static_cast<pid_t>(id_)) {
      id_ = 0;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (r < 0 || deadline.expired()) break;
    platform::sleep_ms(5);
  }
  kill();
  return -1;
}

void PeerProcess::kill() {
  if (!id_) return;
  ::kill(static_cast<pid_t>(id_), SIGKILL);
  waitpid(static_cast<pid_t>(id_), nullptr, 0);
  id_ = 0;
}

PeerProcess::~PeerProcess() { kill(); }

// Starts the pipe_peer helper program (built beside the test) as a second process and waits for
// it with a bound; a peer still running when its holder goes is killed.
#pragma once

#include <string>
#include <vector>

class PeerProcess {
 public:
  PeerProcess() = default;
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Runs pipe_peer with these arguments. False when it cannot be started.
  bool start(const std::vector<std::string>& args);
  // The exit code, or -1 when the peer has not ended within timeout_ms (it is then killed).
  int wait(int timeout_ms);

 private:
  void kill();
  long long id_ = 0;   // process id (POSIX) or process handle (Windows); 0: none
};

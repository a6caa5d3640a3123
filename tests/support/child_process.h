// Runs a function in a child process (POSIX): what a second process sees of a file, a lock or
// a socket, without a program of its own.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

// Runs fn in a child process and returns its exit status (-1 when it did not exit normally).
inline int in_child(const std::function<int()>& fn) {
  const pid_t pid = fork();
  if (pid == 0) _exit(fn());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

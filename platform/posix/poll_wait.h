// The one wait the POSIX backends share (serial, network, USB, named pipe): poll(2) with a
// bound, again after a signal interrupted it.
#pragma once

#include <errno.h>
#include <poll.h>

namespace platform {

// Waits up to ms for events on the n descriptors of fds (their revents filled in): the number
// of descriptors with events, 0 at the time-out, -1 when poll failed (errno says why).
inline int poll_wait(pollfd* fds, nfds_t n, int ms) {
  for (;;) {
    const int r = ::poll(fds, n, ms);
    if (r < 0 && errno == EINTR) continue;  // a signal is no reason to give up the wait
    return r;
  }
}

// Waits up to ms for events on fd: the events that came (revents), 0 at the time-out, -1 when
// poll failed (errno says why).
inline int poll_wait(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  const int r = poll_wait(&p, 1, ms);
  if (r <= 0) return r;
  return p.revents;
}

}  // namespace platform

// The one wait the POSIX backends share: poll(2) on one descriptor with a bound, again after a
// signal interrupted it.
#pragma once

#include <errno.h>
#include <poll.h>

namespace platform {

// Waits up to ms for events on fd: the events that came (revents), 0 at the time-out, -1 when
// poll failed (errno says why).
inline int poll_wait(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int r = ::poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    return r == 0 ? 0 : p.revents;
  }
}

}  // namespace platform

// The outcome of one bounded transfer on a stream line (a network connection, a USB printer's
// device file): what a link needs to tell a slow printer from a lost one.
#pragma once

namespace platform {

enum class IoStatus {
  Ok,        // bytes moved (or, for a check, the line is still there)
  TimedOut,  // nothing more could move within the wait; the line is still there
  Closed,    // the far end closed the line or reset it; it will not come back by itself
  Failed,    // the system refused the transfer (last_error() says why)
};

}  // namespace platform

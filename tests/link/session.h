// A whole application session through the control stand-in and posctl's script language on a
// printer of any link (the session the serial tests run: claim, print, properties, health
// checks with the dialog, release, close), with the drawer pipe answering a drawer query in
// the middle of it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/spine_env.h"

namespace netlink_test {

// Runs the session against `printer`, whose device entry "NetRX10" the caller has written.
void run_session(spine::TestPrinter& printer);

// PRTCDR = "1", and natively a pipe directory of the test program's own.
void enable_drawer_pipe();
void disable_drawer_pipe();

}  // namespace netlink_test

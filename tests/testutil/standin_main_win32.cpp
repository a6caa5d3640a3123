// A test build of slipbench.exe: the same program over the tests' stand-in control, for the
// Windows tests until the control is registered in their prefix.
#include <windows.h>

#include "testutil/win32/slipbench_app.h"
#include "tests/testutil/standin_dispatch_win32.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  return slipbench::win32::run_program(instance, slipbench_test::create_standin_control);
}

// slipbench.exe with the registered POS printer control.
#include <windows.h>

#include "testutil/win32/slipbench_app.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  return slipbench::win32::run_program(instance, slipbench::win32::create_registered_control);
}

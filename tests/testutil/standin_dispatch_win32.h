// The tests' POS printer control on Windows: the control stand-in behind an IDispatch of the
// tests' own, answering the test utility's dispatch IDs through control::invoke, and taking
// persisted state through IPersistStreamInit (kept for the test to read). It stands in for
// the registered control until that is installed in the test prefix.
#pragma once

#include <windows.h>
#include <oaidl.h>
#include <ocidl.h>

#include <string>

class CPosPrinterControl;

namespace slipbench_test {

// A new control (one reference, the caller's). The factory shape of slipbench::win32.
HRESULT create_standin_control(IDispatch** control);

// The last control made by create_standin_control in this process, while it lives.
CPosPrinterControl* last_standin_control();
// The state the last control was given through IPersistStreamInit::Load ("" when none), and
// whether InitNew was called instead.
std::string last_loaded_state();
bool last_init_new();

}  // namespace slipbench_test

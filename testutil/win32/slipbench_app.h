// slipbench.exe: CSlipbenchApp starts the common controls and OLE and runs CSlipbenchDlg, the
// main dialog (template 102), or, given arguments, the command-line form (command_line.h).
// The control is made by a factory, so that the program can be built against a control other
// than the registered one (the tests' stand-in).
#pragma once

#include <windows.h>
#include <oaidl.h>

namespace slipbench::win32 {

// Creates the POS printer control in-process and gives its dispatch interface.
using ControlFactory = HRESULT (*)(IDispatch** control);

// The standard POS printer control, by its class identifier
// {CCB90152-B81E-11D2-AB74-0040054C3719}.
HRESULT create_registered_control(IDispatch** control);

// The program's whole run; returns the exit status.
int run_program(HINSTANCE instance, ControlFactory factory);

}  // namespace slipbench::win32

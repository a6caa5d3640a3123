// CSlipbenchApp: the program's start, for the dialog and for the command-line form.
#include "testutil/win32/slipbench_app.h"

#include <commctrl.h>
#include <fcntl.h>
#include <io.h>
#include <ole2.h>
#include <stdio.h>
#include <stdlib.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "testutil/command_line.h"
#include "testutil/win32/dispatch_channel_win32.h"
#include "testutil/win32/slipbench_dlg.h"

namespace slipbench::win32 {

namespace {

// {CCB90152-B81E-11D2-AB74-0040054C3719}
constexpr CLSID kPosPrinterControl = {0xCCB90152, 0xB81E, 0x11D2, {0xAB, 0x74, 0x00, 0x40, 0x05, 0x4C, 0x37, 0x19}};

class CSlipbenchApp {
 public:
  CSlipbenchApp(HINSTANCE instance, ControlFactory factory) : instance_(instance), factory_(factory) {}

  int InitInstance() {
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    // The control is created in-process and calls back on this thread.
    if (FAILED(OleInitialize(nullptr))) return 1;
    // (The application keeps no settings of its own, so it has no registry key to name.)
    int status;
    if (__argc > 1) {
      status = command_line();
    } else {
      CSlipbenchDlg dialog(instance_, factory_);
      status = dialog.DoModal() == -1 ? 1 : 0;
    }
    OleUninitialize();
    return status;
  }

 private:
  // Given arguments, the program writes to the standard output it was given, or to the
  // console of the program that started it.
  int command_line() {
    if (GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_UNKNOWN && AttachConsole(ATTACH_PARENT_PROCESS)) {
      freopen("CONOUT$", "w", stdout);
      freopen("CONOUT$", "w", stderr);
      std::cout.clear();
      std::cerr.clear();
    }
    // The same lines as the Linux program writes, whatever reads them.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    CommandLineSystem system;  // no use_registry: the system registry only, and no --registry
    const ControlFactory factory = factory_;
    system.create_control = [factory](std::string* error) -> std::unique_ptr<DispatchChannel> {
      IDispatch* control = nullptr;
      const HRESULT hr = factory ? factory(&control) : E_POINTER;
      if (FAILED(hr) || !control) {
        char text[96];
        snprintf(text, sizeof text, "the POS printer control cannot be created (error 0x%08lX)",
                 static_cast<unsigned long>(hr));
        *error = text;
        return nullptr;
      }
      auto channel = std::make_unique<IDispatchChannel>(control);
      control->Release();
      return channel;
    };
    return run_command_line(std::vector<std::string>(__argv + 1, __argv + __argc), system, std::cout, std::cerr);
  }

  HINSTANCE instance_;
  ControlFactory factory_;
};

}  // namespace

HRESULT create_registered_control(IDispatch** control) {
  return CoCreateInstance(kPosPrinterControl, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                          reinterpret_cast<void**>(control));
}

int run_program(HINSTANCE instance, ControlFactory factory) {
  CSlipbenchApp app(instance, factory);
  return app.InitInstance();
}

}  // namespace slipbench::win32

// The setup tool's application object.
#include "setup/win32/regsmith_app.h"

#include <windows.h>
#include <ole2.h>

#include <cstdio>
#include <iostream>

#include "platform/ui.h"
#include "setup/command_line.h"
#include "setup/regsmith_dlg.h"
#include "setup/resource.h"
#include "setup/win32/automation.h"

namespace regsmith {

namespace {

// The text of a string table entry, in UTF-8 (the table holds it in UTF-16).
std::string load_string_utf8(UINT id) {
  const wchar_t* text = nullptr;
  const int n = LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
  if (n <= 0 || !text) return {};
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, n, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, n, s.data(), bytes, nullptr, nullptr);
  return s;
}

bool is_switch(const std::string& arg, const char* name) {
  return arg.size() > 1 && (arg[0] == '/' || arg[0] == '-') && lstrcmpiA(arg.c_str() + 1, name) == 0;
}

// A program of the window subsystem has no console of its own: a command run from one writes to
// that console, unless its output was redirected already.
void attach_standard_output() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out && out != INVALID_HANDLE_VALUE) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  std::freopen("CONOUT$", "w", stdout);
  std::freopen("CONOUT$", "w", stderr);
  std::cout.clear();
  std::cerr.clear();
}

}  // namespace

int CRegsmithApp::InitInstance(const std::vector<std::string>& args) {
  bool automated = false;
  for (const std::string& a : args) automated |= is_switch(a, "Automation") || is_switch(a, "Embedding");
  if (!args.empty() && !automated) {
    attach_standard_output();
    const int status = run_command_line(args, std::cout, std::cerr);
    std::cout.flush();
    return status;
  }
  if (FAILED(OleInitialize(nullptr))) {
    platform::MessageBoxSpec box;
    box.text = load_string_utf8(IDS_OLE_INIT_FAILED);
    box.utf8 = true;
    platform::message_box(box);
    return 1;
  }
  CRegsmithDlg dlg;
  AutomationServer server(dlg);
  if (automated) server.register_class_factory();
  else server.write_registration();
  platform::run_dialog(dlg);
  server.revoke_class_factory();
  OleUninitialize();
  return 0;
}

}  // namespace regsmith


// Driving real windows from a test, as a user would: finding a box or dialog by caption,
// reading and awaiting a control's text, pressing a button. For the Windows tests that show
// windows (qorva_add_gtest's DESKTOP option).
#pragma once

#include <windows.h>

#include <cstdlib>
#include <string>

namespace window_driver {

// True when the test command gave the tests a display to show windows on.
inline bool have_display() {
  const char* d = std::getenv("DISPLAY");
  return d && *d;
}

inline std::string window_text(HWND h) {
  char buf[512] = {};
  SendMessageA(h, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf));
  return buf;
}

// Waits for a top-level window of the class (a box or dialog is "#32770") and caption, once it
// shows: the window exists before its controls are made and its start handler has run, and the
// dialog manager shows it only after that, so what the logic put in the controls is there then.
inline HWND wait_for_window(const char* cls, const char* caption, DWORD timeout_ms = 15000) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < timeout_ms) {
    if (HWND h = FindWindowA(cls, caption); h && IsWindowVisible(h)) return h;
    Sleep(20);
  }
  return nullptr;
}

inline bool wait_for_text(HWND item, const std::string& text, DWORD timeout_ms = 15000) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < timeout_ms) {
    if (window_text(item) == text) return true;
    Sleep(20);
  }
  return false;
}

// Presses a button as the dialog sees it: the button's BN_CLICKED notification, posted. A
// BM_CLICK needs the dialog to be the active window, which another program on the same display
// may take at any moment.
inline bool press(HWND dlg, int id) {
  return PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                      reinterpret_cast<LPARAM>(GetDlgItem(dlg, id))) != 0;
}

// The screen as it stands, into a file beside the build (a test artefact). Wine starts the Linux
// program but gives no handle to wait on, so the file is awaited until its size holds still.
// False when no picture came.
inline bool screenshot(const std::string& unix_path) {
  const std::string dos_path = "Z:" + unix_path;
  DeleteFileA(dos_path.c_str());
  std::string cmd = "/usr/bin/import -window root " + unix_path;
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  LONGLONG size = -1;
  for (int i = 0, stable = 0; i < 500 && stable < 10; ++i) {
    Sleep(20);
    WIN32_FILE_ATTRIBUTE_DATA a;
    const LONGLONG now = GetFileAttributesExA(dos_path.c_str(), GetFileExInfoStandard, &a)
                             ? (static_cast<LONGLONG>(a.nFileSizeHigh) << 32) | a.nFileSizeLow
                             : -1;
    stable = now > 0 && now == size ? stable + 1 : 0;
    size = now;
  }
  return size > 0;
}

}  // namespace window_driver

// The Windows tests' way of registering an in-process server as an installer does: the
// prefix's regsvr32, run as a program of its own, on a module the build names by its Linux
// path (drive Z: under Wine). Tests that need a registered server register it themselves, so
// that they never depend on what an earlier test left in the prefix's registry.
#pragma once

#include <windows.h>

#include <string>

namespace test_common {

// The module's Windows path: a Linux path becomes a path on drive Z:.
inline std::string windows_path(std::string path) {
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// regsvr32 /s [options] on the module; its exit status (0xFFFFFFFF when it did not start,
// 0xFFFFFFFE when it did not end within a minute).
inline DWORD regsvr32(const std::string& module, const std::string& options = "") {
  std::string cmd = "regsvr32.exe /s " + options + (options.empty() ? "" : " ") + "\"" + windows_path(module) + "\"";
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return 0xFFFFFFFF;
  DWORD status = 0xFFFFFFFE;
  if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &status);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return status;
}

}  // namespace test_common

// PeerProcess with CreateProcessA.
#include <windows.h>

#include "peer_process.h"

namespace {

std::string sibling(const char* name) {
  char buf[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
  std::string self(buf, n);
  return self.substr(0, self.find_last_of("\\/") + 1) + name;
}

HANDLE handle_of(long long id) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(id)); }

}  // namespace

bool PeerProcess::start(const std::vector<std::string>& args) {
  kill();
  const std::string exe = sibling("pipe_peer.exe");
  // The arguments are our own (names, words): quoting each is enough.
  std::string cmd = "\"" + exe + "\"";
  for (const auto& a : args) cmd += " \"" + a + "\"";
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi))
    return false;
  CloseHandle(pi.hThread);
  id_ = reinterpret_cast<intptr_t>(pi.hProcess);
  return true;
}

int PeerProcess::wait(int timeout_ms) {
  if (!id_) return -1;
  if (WaitForSingleObject(handle_of(id_), static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0) {
    kill();
    return -1;
  }
  DWORD code = 0;
  GetExitCodeProcess(handle_of(id_), &code);
  CloseHandle(handle_of(id_));
  id_ = 0;
  return static_cast<int>(code);
}

void PeerProcess::kill() {
  if (!id_) return;
  TerminateProcess(handle_of(id_), 99);
  WaitForSingleObject(handle_of(id_), 5000);
  CloseHandle(handle_of(id_));
  id_ = 0;
}

PeerProcess::~PeerProcess() { kill(); }

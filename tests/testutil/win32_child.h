// The Windows tests' way of running the program under test: started with arguments (its
// standard output and error to files) or as a dialog that the test drives, with a bound on
// every wait. The build names the program by its Linux path; under Wine that is drive Z:.
#pragma once

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

namespace slipbench_test {

inline std::string dos_path(std::string path) {
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

class Child {
 public:
  // Starts `program` (a Linux path) with the argument text, in the program's own folder, with
  // standard output and error into `out_file` and `err_file` (DOS paths) when given.
  Child(const std::string& program, const std::string& args, const std::string& out_file = "",
        const std::string& err_file = "") {
    const std::string exe = dos_path(program);
    const std::string dir = exe.substr(0, exe.find_last_of('\\'));
    std::string cmd = "\"" + exe + "\" " + args;
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    if (!out_file.empty()) {
      out_ = CreateFileA(out_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
      err_ = CreateFileA(err_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
      si.dwFlags = STARTF_USESTDHANDLES;
      si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
      si.hStdOutput = out_;
      si.hStdError = err_;
    }
    started_ = CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(), &si, &pi_) != 0;
  }
  ~Child() {
    if (started_) {
      if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 99);
      CloseHandle(pi_.hThread);
      CloseHandle(pi_.hProcess);
    }
    close_files();
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return started_; }
  DWORD process_id() const { return pi_.dwProcessId; }
  // The exit status once it has ended within the time; -1 when it has not.
  int wait(DWORD timeout_ms) {
    if (!started_ || WaitForSingleObject(pi_.hProcess, timeout_ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(pi_.hProcess, &code);
    close_files();
    return static_cast<int>(code);
  }

 private:
  void close_files() {
    if (out_ != INVALID_HANDLE_VALUE) CloseHandle(out_);
    if (err_ != INVALID_HANDLE_VALUE) CloseHandle(err_);
    out_ = err_ = INVALID_HANDLE_VALUE;
  }
  PROCESS_INFORMATION pi_ = {};
  bool started_ = false;
  HANDLE out_ = INVALID_HANDLE_VALUE;
  HANDLE err_ = INVALID_HANDLE_VALUE;
};

}  // namespace slipbench_test

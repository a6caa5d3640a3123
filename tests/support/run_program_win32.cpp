// run_program through _popen, which starts the program with the command interpreter. The
// build names the program by its Linux path; under Wine that file is on drive Z:.
#include <cstdio>

#include "tests/support/run_program.h"

ProgramResult run_program(const std::string& path, const std::vector<std::string>& args) {
  std::string command = path;
  if (!command.empty() && command[0] == '/') command = "Z:" + command;
  for (char& c : command)
    if (c == '/') c = '\\';
  for (const auto& a : args) command += " " + a;
  ProgramResult result;
  FILE* out = _popen(command.c_str(), "rt");
  if (!out) return result;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) result.output.append(buf, n);
  result.exit_code = _pclose(out);
  return result;
}

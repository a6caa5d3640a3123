// run_program through popen(3).
#include <sys/wait.h>

#include <cstdio>

#include "tests/support/run_program.h"

ProgramResult run_program(const std::string& path, const std::vector<std::string>& args) {
  std::string command = path;
  for (const auto& a : args) command += " " + a;
  ProgramResult result;
  FILE* out = ::popen(command.c_str(), "r");
  if (!out) return result;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) result.output.append(buf, n);
  const int status = ::pclose(out);
  if (status != -1 && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

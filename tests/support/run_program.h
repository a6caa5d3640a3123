// Runs a program of this build, as a shell would, and collects what it writes to standard
// output. Arguments must be plain words (no blanks or quotes).
#pragma once

#include <string>
#include <vector>

struct ProgramResult {
  int exit_code = -1;  // -1: it could not be run or did not end normally
  std::string output;  // standard output, line ends as "\n"
};

ProgramResult run_program(const std::string& path, const std::vector<std::string>& args);

// regsmith on Linux: the setup tool's command-line form over the registry file.
#include <iostream>
#include <string>
#include <vector>

#include "setup/command_line.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return regsmith::run_command_line(args, std::cout, std::cerr);
}

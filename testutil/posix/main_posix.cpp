// slipbench on Linux: the command-line form over the control stand-in, reading the registry
// file (--registry FILE, else $QORVA_REGISTRY, else /etc/qorva/registry.reg).
#include <stdlib.h>

#include <iostream>

#include "testutil/command_line.h"
#include "testutil/standin_channel.h"

int main(int argc, char** argv) {
  slipbench::CommandLineSystem system;
  system.use_registry = [](const std::string& file, std::string*) {
    setenv("QORVA_REGISTRY", file.c_str(), 1);
    return true;
  };
  system.create_control = [](std::string*) -> std::unique_ptr<slipbench::DispatchChannel> {
    return std::make_unique<slipbench::OwnedStandinChannel>();
  };
  return slipbench::run_command_line(std::vector<std::string>(argv + 1, argv + argc), system, std::cout,
                                     std::cerr);
}

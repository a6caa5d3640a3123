// The utility's command-line form, the same jobs as the dialog's buttons, for scripts and
// tests (the Linux program, and the Windows program given arguments):
//
//   slipbench [--registry FILE] list
//   slipbench [--registry FILE] [--answer WORD]... [--press BUTTON]... DEVICE JOB...
//
// list prints the registered device names, sorted, one a line. The second form runs the open
// sequence on DEVICE, then each JOB in order (receipt, barcodes, bitmap, health), then Exit.
// Each message box is printed as `message "<caption>" "<text>" -> <answer>` and answered from
// the next --answer (OK, Cancel, Abort, Retry, Ignore, Yes, No; else its default button); a
// dialog the service object shows (the health check's) takes the --press buttons in order
// (Start, Close, OK, Cancel or a number) and is printed as `dialog "<caption>" result
// "<text>"` when it closes. Texts are quoted with the escapes \n \r \t \\ \" \xHH.
//
// Exit status: 0 when no message reported a failure, 1 when one did (the jobs after a failed
// open sequence are not run), 2 for a control that cannot be created, 64 for a usage error;
// 0 after --help and --version.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "testutil/posprinter1.h"

namespace slipbench {

// What the command line needs from the system it runs on.
struct CommandLineSystem {
  // Honours --registry FILE; false (with *error) when it cannot. Empty: the build offers no
  // --registry (the Windows build reads the system registry).
  std::function<bool(const std::string& file, std::string* error)> use_registry;
  // Where the logos are looked for; empty: the program's data folders (data_files.h).
  std::function<std::vector<std::string>()> data_folders;
  // The control for the run; null (with *error) when it cannot be created.
  std::function<std::unique_ptr<DispatchChannel>(std::string* error)> create_control;
};

int run_command_line(const std::vector<std::string>& args, const CommandLineSystem& system, std::ostream& out,
                     std::ostream& err);

// A text in the command line's quoted form.
std::string quote(const std::string& text);

}  // namespace slipbench

// The setup tool's command-line form: the same steps as the dialogs, the dialogs answered from
// the options, every message box printed as `message "<caption>" "<text>"`.
//
//   regsmith [--registry FILE] list
//   regsmith [--registry FILE] setup ROW NAME [--port TEXT] [--baud N] [--data-bits N]
//            [--parity TEXT] [--stop TEXT] [--rts|--no-rts] [--dtr|--no-dtr] [--ldn NAME]
//            [--port-use NAME] [--status-poll MS] [--cancel]
//   regsmith [--registry FILE] delete ROW NAME
//   regsmith [--registry FILE] map COMn DEVICE | unmap COMn      (the Linux build)
//   regsmith probe PORT [--baud N]       (PORT: COMn, USB [--device PATH], TCP:host[:port])
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace regsmith {

// Exit statuses.
inline constexpr int kExitDone = 0;
inline constexpr int kExitRefused = 1;     // a name not in the row's list, a cancelled dialog,
                                           // no printer of the family answering the probe
inline constexpr int kExitWriteFailed = 2;  // the registry could not be written, or the probe's
                                            // port could not be opened
inline constexpr int kExitUsage = 64;

// Runs one command (the arguments after the program's name); returns the exit status.
int run_command_line(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

void print_usage(std::ostream& out);

// The number of a port named "COM1" to "COM255"; 0 for any other text.
int com_number(const std::string& port);

}  // namespace regsmith

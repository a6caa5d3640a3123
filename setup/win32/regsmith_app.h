// CRegsmithApp: the setup tool's program. It starts OLE (string 100 and the end when it cannot),
// serves the automation object "Regsmith.Application" (CRegsmithDlgAutoProxy) when a client
// started it and otherwise registers itself as that object's server, and shows the main dialog;
// given arguments other than the automation switches it runs the command-line form instead,
// writing to standard output.
#pragma once

#include <string>
#include <vector>

namespace regsmith {

class CRegsmithApp {
 public:
  // The program's arguments after its name; returns the exit status.
  int InitInstance(const std::vector<std::string>& args);
};

}  // namespace regsmith

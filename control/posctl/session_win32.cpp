// posctl's session in the Windows build: the system registry, printers on real COM ports.
#include "control/posctl/session.h"

namespace posctl {

namespace {

class SystemSession final : public Session {
 public:
  void before_open(const std::string&) override {}
  void finish(std::ostream&) override {}
};

}  // namespace

std::unique_ptr<Session> start_session(const SessionOptions& options, std::string* error) {
  if (options.registry_file) {
    *error = "--registry is not available in the Windows build, which reads the system registry";
    return nullptr;
  }
  if (options.printer_options) {
    *error = "--printer is not available in the Windows build; link a COM port to a virtual "
             "printer (vprinter) and name that port in the device entry";
    return nullptr;
  }
  return std::make_unique<SystemSession>();
}

}  // namespace posctl

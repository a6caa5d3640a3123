// posctl's session in the Windows build: the system registry, printers on real COM ports (the
// build offers no --registry and no --printer).
#include "control/posctl/session.h"

namespace posctl {

namespace {

class SystemSession final : public Session {
 public:
  void before_open(const std::string&) override {}
  void finish(std::ostream&) override {}
};

}  // namespace

std::unique_ptr<Session> start_session(const SessionOptions&, std::string*, bool* usage) {
  *usage = false;
  return std::make_unique<SystemSession>();
}

}  // namespace posctl

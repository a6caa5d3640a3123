// What posctl sets up around a script run: the registry it reads and, on request, a virtual
// printer for the run. The Linux build reads a registry file and can start the printer on a
// pseudo-terminal; the Windows build reads the system registry and reaches printers on real
// COM ports only.
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

namespace posctl {

struct SessionOptions {
  std::optional<std::string> registry_file;    // --registry FILE
  std::optional<std::string> printer_options;  // --printer "OPTIONS" (the virtual printer's)
};

class Session {
 public:
  virtual ~Session() = default;
  // Before Open: points the device's COM port at the session's printer, if there is one.
  virtual void before_open(const std::string& device_name) = 0;
  // After the script: what the session's printer was told to show (its command log).
  virtual void finish(std::ostream& out) = 0;
};

// Null, with *error, when the options cannot be honoured; *usage tells whether they are wrong
// (an option the run's printer does not take) rather than impossible here and now.
std::unique_ptr<Session> start_session(const SessionOptions& options, std::string* error, bool* usage);

}  // namespace posctl

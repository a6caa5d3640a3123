// FixtureClient: what a test needs from a vprinter that a CTest fixture started for it
// (cmake/VPrinter.cmake): where the line is, what the printer recorded and logged, and a way
// to change the printer's behaviour while the test runs. Works natively and under Wine (the
// fixture's Linux paths are reached through drive Z:).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "sim/virtual_printer.h"

namespace sim {

class FixtureClient {
 public:
  // The fixture named by QORVA_VPRINTER_DIR (set by the fixture's test properties); nullopt
  // when it is not set.
  static std::optional<FixtureClient> from_environment();
  // `dir` is the fixture directory as the Linux side names it.
  explicit FixtureClient(std::string dir);

  // A file of the fixture directory, named the way this program can open it.
  std::string path(std::string_view name) const;
  // The line to open: "\\.\COMn" for a COM fixture under Windows, else the link to the
  // pseudo-terminal ("<dir>/tty").
  std::string device() const;
  // The COM number of a COM fixture; 0 for a Linux fixture.
  int com_number() const;

  Bytes recorded() const;
  size_t recorded_size() const;
  // Waits until the recording holds at least n bytes.
  bool wait_for_recorded(size_t n, std::chrono::milliseconds timeout) const;
  std::string log() const;
  // Waits until the log contains `text`.
  bool wait_for_log(std::string_view text, std::chrono::milliseconds timeout) const;
  // Appends a control line ("status 1E", "id none", ...) and waits until the printer has
  // applied it. False for a line the printer would refuse, or at the time-out.
  bool control(std::string_view line,
               std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  // Puts the printer back to its default behaviour for the next test of those that share it
  // and waits until the bytes of the test before have settled in the recording; *settled is
  // the recording's size then, where the next test's bytes begin. False, with the line in
  // *refused, when a control line was not applied.
  bool reset_for_next_test(size_t* settled, std::string* refused) const;
  // What the recording holds from byte `from` on.
  Bytes recorded_from(size_t from) const;

 private:
  std::string dir_;  // in this system's form
};

}  // namespace sim

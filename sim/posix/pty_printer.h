// PtyPrinter: the virtual printer behind a pseudo-terminal, in-process (POSIX only).
#pragma once

#include <memory>
#include <string>

#include "sim/posix/served_printer.h"
#include "sim/virtual_printer.h"

namespace sim {

// A printer behind a pseudo-terminal: the pair is created at construction and a reader thread
// serves the master side until destruction. Open slave_path() (or a link to it) as a serial
// port. The slave is put in raw mode; a slave descriptor is kept open inside so that the line
// survives the writer's closes.
class PtyPrinter : public ServedPrinter {
 public:
  explicit PtyPrinter(PrinterOptions options = {});
  ~PtyPrinter();  // stops the thread, closes the pair, removes the link it made

  const std::string& slave_path() const;
  // Makes `path` a symbolic link to the slave (replacing a link or file already there).
  bool make_link(const std::string& path);

 private:
  std::string slave_path_;
  std::string link_;
  struct Pty;
  std::unique_ptr<Pty> pty_;
};

}  // namespace sim

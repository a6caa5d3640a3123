// posctl print: a text file printed on a device through the control and the service object.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "control/posctl/session.h"

namespace posctl {

struct PrintOptions {
  std::string device;
  std::string file = "-";  // '-': standard input
  int copies = 1;
  bool no_cut = false;
  std::optional<int> character_set;  // CharacterSet to set first
};

// The print text from a file's bytes: UTF-8, with each written escape "\x1B" (either case)
// turned into the ESC character that starts an OPOS escape sequence, and a line feed after the
// last line when the file has none.
std::u16string print_text(const std::string& file_bytes);

// Opens, claims and enables the device, prints the text `copies` times in one transaction
// (each copy cut off unless no_cut), then releases and closes it. Each failing step is
// reported on `err` with its result code and, on a second line, the control's reason. Returns
// 0 when every step succeeded, 1 when one failed, 2 when the file could not be read.
int print_file(const PrintOptions& options, Session& session, std::istream& stdin_stream, std::ostream& out,
               std::ostream& err);

}  // namespace posctl

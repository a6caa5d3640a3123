// What a printer sends back, read one answer at a time: a process ID reply
// (37 22 d1 d2 d3 d4 00) whole, any other byte alone. A printer answers a process ID request
// once it has printed up to it: the request a transaction's close puts into its job is
// answered in the middle of whatever is asked meanwhile (a status query, a drawer query, the
// confirmation of an output ID). Read as a whole, that reply is passed over where another
// answer is awaited, and none of its bytes (an ID digit '2' has the shape of a status reply)
// is taken for that answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/time.h"
#include "so/link/printer_link.h"

class PrinterAnswers {
 public:
  // Sends the request through the link's exchange; its answers are read within bound_ms,
  // counted from the request.
  PrinterAnswers(PrinterLink& link, const uint8_t* request, size_t n, int bound_ms);
  // The answers to a request the caller has just written (a job), read within bound_ms.
  PrinterAnswers(PrinterLink& link, int bound_ms);

  // The next answer, or none when the bound ran out first.
  std::optional<std::vector<uint8_t>> next();
  // The next answer that is no process ID reply (one byte), or none within the bound.
  std::optional<uint8_t> next_byte();

  static bool is_process_id_reply(const std::vector<uint8_t>& answer);

 private:
  std::optional<uint8_t> take();

  PrinterLink& link_;
  platform::Deadline deadline_;
  std::vector<uint8_t> pending_;
  size_t next_ = 0;
  bool ended_ = false;
};

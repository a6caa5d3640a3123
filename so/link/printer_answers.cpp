#include "so/link/printer_answers.h"

#include "so/command_set.h"

namespace {
constexpr size_t kProcessIdReplyBytes = sizeof command_set::kProcessIdReplyHead + 4 + 1;
}

PrinterAnswers::PrinterAnswers(PrinterLink& link, const uint8_t* request, size_t n, int bound_ms)
    : link_(link), deadline_(bound_ms), pending_(link.Exchange(request, n, 1, bound_ms)) {
  // An exchange that brought nothing (no answer within the bound, or no request sent: a lost
  // line, a line held by a job) has no answer to read on.
  ended_ = pending_.empty();
}

PrinterAnswers::PrinterAnswers(PrinterLink& link, int bound_ms) : link_(link), deadline_(bound_ms) {}

bool PrinterAnswers::is_process_id_reply(const std::vector<uint8_t>& answer) {
  return answer.size() == kProcessIdReplyBytes && answer[0] == command_set::kProcessIdReplyHead[0];
}

std::optional<std::vector<uint8_t>> PrinterAnswers::next() {
  const std::optional<uint8_t> head = take();
  if (!head) return std::nullopt;
  std::vector<uint8_t> answer{*head};
  if (*head != command_set::kProcessIdReplyHead[0]) return answer;
  while (answer.size() < kProcessIdReplyBytes) {
    if (next_ < pending_.size()) {
      answer.push_back(pending_[next_++]);
      continue;
    }
    // The rest of the reply in one read: what does not come within the bound stays owed, so
    // that the next request waits for it and drops it.
    uint8_t rest[kProcessIdReplyBytes];
    const size_t want = kProcessIdReplyBytes - answer.size();
    const size_t got = ended_ || deadline_.expired() ? 0 : link_.ReadReply(rest, want, deadline_.remaining_ms());
    if (got == 0) return std::nullopt;
    answer.insert(answer.end(), rest, rest + got);
  }
  return answer;
}

std::optional<uint8_t> PrinterAnswers::next_byte() {
  while (const std::optional<std::vector<uint8_t>> answer = next())
    if (!is_process_id_reply(*answer)) return answer->front();
  return std::nullopt;
}

std::optional<uint8_t> PrinterAnswers::take() {
  if (next_ < pending_.size()) return pending_[next_++];
  if (ended_) return std::nullopt;
  uint8_t b = 0;
  if (deadline_.expired() || link_.ReadReply(&b, 1, deadline_.remaining_ms()) != 1) return std::nullopt;
  return b;
}

std::optional<uint8_t> PrinterLink::QueryStatus(int bound_ms) {
  // The status byte, past a process ID reply that came first.
  return PrinterAnswers(*this, command_set::kStatusQuery, sizeof command_set::kStatusQuery, bound_ms).next_byte();
}

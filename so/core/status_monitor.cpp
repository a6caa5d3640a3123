// The printer's state as the application sees it: the worker asks the printer between jobs
// (the real-time status requests of the command set, or a parallel port's status lines), and
// this module turns the answers into CoverOpen, RecEmpty, RecNearEnd and PowerState with one
// status event for each change; and the output IDs' completions, confirmed with the printer
// where it answers the process ID request.
#include <chrono>
#include <vector>

#include "so/core/POSPrinterSO.h"
#include "so/link/printer_answers.h"

using namespace opos;

namespace {

// The paper as one level, so that each change raises one event.
enum class Paper { Ok, NearEnd, Empty };

Paper paper_of(bool empty, bool near_end) { return empty ? Paper::Empty : near_end ? Paper::NearEnd : Paper::Ok; }

}  // namespace

int SoInternals::status_poll_ms() const {
  const int32_t setting = watch_.poll_setting.load();
  return setting > 0 && claimed() ? std::max<int>(setting, kMinStatusPollMs) : 0;
}

std::optional<SoInternals::PrinterState> SoInternals::ask_printer_state() {
  const std::shared_ptr<PrinterLink> link = shared_link();
  PrinterState state;
  if (!link->CarriesRawStatus()) {
    // A parallel port reports its state on its status lines, mapped to the status codes.
    const std::optional<uint8_t> status = link->QueryStatus(kStatusReplyWaitMs);
    if (!status) return std::nullopt;
    state.cover_open = *status == command_set::kStatusCoverOpen;
    state.paper_empty = *status == command_set::kStatusPaperEmpty;
    return state;
  }
  // Both requests in one hold of the writer lock: no job's bytes come between them.
  auto writer = link->WriterLockWithin(PrinterLink::kCallerLockWaitMs);
  if (!writer.owns_lock()) return std::nullopt;
  // Answers that are no status reply (a process ID reply to a transaction's own request) are
  // passed over within the reply's bound.
  const auto ask = [&](const uint8_t* query, size_t n) -> std::optional<uint8_t> {
    PrinterAnswers answers(*link, query, n, kStatusPollReplyWaitMs);
    while (const std::optional<std::vector<uint8_t>> answer = answers.next())
      if (answer->size() == 1 && command_set::is_realtime_status_reply(answer->front())) return answer->front();
    return std::nullopt;
  };
  const std::optional<uint8_t> offline = ask(command_set::kOfflineCauseQuery, sizeof command_set::kOfflineCauseQuery);
  if (!offline) return std::nullopt;
  const std::optional<uint8_t> paper = ask(command_set::kPaperSensorQuery, sizeof command_set::kPaperSensorQuery);
  if (!paper) return std::nullopt;
  state.cover_open = (*offline & command_set::kOfflineCoverOpen) != 0;
  state.paper_empty = (*paper & command_set::kPaperRollEnd) != 0 || (*offline & command_set::kOfflinePaperEnd) != 0;
  state.paper_near_end = (*paper & command_set::kPaperNearEnd) != 0;
  return state;
}

void SoInternals::apply_printer_state(const std::optional<PrinterState>& state) {
  if (watch_.power_reporting) {
    const int32_t power = state ? OPOS_PS_ONLINE : OPOS_PS_OFF_OFFLINE;
    if (prop(PIDX_PowerState).exchange(power) != power)
      fire_status_update(state ? OPOS_SUE_POWER_ONLINE : OPOS_SUE_POWER_OFF_OFFLINE);
  }
  if (!state) return;  // a printer that does not answer leaves its last known state
  const int32_t cover = state->cover_open ? 1 : 0;
  if (prop(PIDX_CoverOpen).exchange(cover) != cover)
    fire_status_update(cover ? PTR_SUE_COVER_OPEN : PTR_SUE_COVER_OK);
  const Paper before = paper_of(prop(PIDX_RecEmpty) != 0, prop(PIDX_RecNearEnd) != 0);
  const Paper now = paper_of(state->paper_empty, state->paper_near_end);
  prop(PIDX_RecEmpty) = state->paper_empty ? 1 : 0;
  prop(PIDX_RecNearEnd) = state->paper_near_end ? 1 : 0;
  if (now != before)
    fire_status_update(now == Paper::Empty     ? PTR_SUE_REC_EMPTY
                       : now == Paper::NearEnd ? PTR_SUE_REC_NEAREMPTY
                                               : PTR_SUE_REC_PAPEROK);
}

void SoInternals::poll_status() {
  if (status_poll_ms() == 0) return;
  const std::optional<PrinterState> state = ask_printer_state();
  if (!state) SO_TRACE(trace(), "Queue_Thread(): no answer to the status requests");
  apply_printer_state(state);
}

void SoInternals::line_idle(PrinterLink&) {
  // The writer lock is held: the requests below take it again, as every exchange does.
  poll_status();
}

void SoInternals::job_complete(uint64_t tag) { output_delivered(static_cast<int32_t>(tag)); }

void SoInternals::output_resumed() {
  int32_t error = OPOS_S_ERROR;
  prop(PIDX_State).compare_exchange_strong(error, OPOS_S_IDLE);
}

void SoInternals::output_delivered(int32_t output_id) {
  // Where the object may talk to the printer beyond the application's output ("StatusPoll"
  // on), the printer confirms that it has processed the job: its process ID reply names the
  // request's four ID bytes. A printer that does not answer is not asked again until the next
  // claim; its jobs are complete once it has taken their last byte.
  if (status_poll_ms() > 0 && watch_.process_id_answers.load() >= 0) {
    // The ID bytes: the output ID's last four decimal digits.
    const unsigned id = static_cast<unsigned>(output_id) % 10000u;
    const uint8_t digits[4] = {static_cast<uint8_t>('0' + id / 1000), static_cast<uint8_t>('0' + id / 100 % 10),
                               static_cast<uint8_t>('0' + id / 10 % 10), static_cast<uint8_t>('0' + id % 10)};
    std::vector<uint8_t> request(std::begin(command_set::kProcessIdRequestHead), std::end(command_set::kProcessIdRequestHead));
    request.insert(request.end(), digits, digits + 4);
    std::vector<uint8_t> expected(std::begin(command_set::kProcessIdReplyHead), std::end(command_set::kProcessIdReplyHead));
    expected.insert(expected.end(), digits, digits + 4);
    expected.push_back(command_set::kProcessIdReplyEnd);
    // The reply with this request's ID: the transaction's own reply, or a late status byte, may
    // come before it.
    const std::shared_ptr<PrinterLink> link = shared_link();
    auto writer = link->WriterLockWithin(PrinterLink::kCallerLockWaitMs);
    bool confirmed = false;
    if (writer.owns_lock()) {
      PrinterAnswers answers(*link, request.data(), request.size(), kProcessIdReplyWaitMs);
      while (const std::optional<std::vector<uint8_t>> answer = answers.next())
        if ((confirmed = *answer == expected)) break;
    }
    if (confirmed) {
      watch_.process_id_answers = 1;
    } else {
      SO_TRACE(trace(), "Queue_Thread(): no process ID reply for output %d", static_cast<int>(output_id));
      int unknown = 0;
      watch_.process_id_answers.compare_exchange_strong(unknown, -1);
    }
  }
  fire_output_complete(output_id);
}

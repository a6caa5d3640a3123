// How the service object's bytes reach the printer: send_to_queue and its relatives on the
// callers' side (the worker's write_to_port is in so/queue), query_drawer over the drawer
// rendezvous, write_direct and read_status_byte on the object's link.
#include <algorithm>
#include <chrono>
#include <optional>

#include "so/core/POSPrinterSO.h"

std::optional<int32_t> SoInternals::join_transaction(const uint8_t* bytes, size_t n) {
  SoSessionState& ps = session_;
  // Outside a transaction the hand-over takes no lock of the session's.
  const int flag = ps.write_to_buffer_flag.load(std::memory_order_relaxed);
  SO_TRACE(trace(), "CPOSPrinterSO::send_to_queue(),write_to_buffer_flag = %d", flag);
  if (flag != 1) return std::nullopt;
  std::lock_guard lock(ps.mutex);
  // The transaction's output becomes one job: it has the queue's cap too.
  if (ps.transaction_buffer.size() + n > OutputQueue::kMaxQueuedBytes) {
    SO_TRACE(trace(), "CPOSPrinterSO::send_to_queue(): transaction buffer full (%d bytes), %d bytes refused",
             static_cast<int>(ps.transaction_buffer.size()), static_cast<int>(n));
    return opos::OPOS_E_FAILURE;
  }
  // Grown by hand within the cap: growth by doubling alone would hold up to twice the cap.
  ByteSeq& buffer = ps.transaction_buffer;
  if (buffer.size() + n > buffer.capacity())
    buffer.reserve(std::min(OutputQueue::kMaxQueuedBytes, std::max(buffer.size() + n, 2 * buffer.capacity())));
  buffer.insert(buffer.end(), bytes, bytes + n);
  return opos::OPOS_SUCCESS;
}

int32_t SoInternals::send_to_queue(const ByteSeq& bytes, bool call_output) {
  if (const std::optional<int32_t> joined = join_transaction(bytes.data(), bytes.size())) return *joined;
  return push_job(bytes.data(), bytes.size(), call_output) ? opos::OPOS_SUCCESS : opos::OPOS_E_FAILURE;
}

int32_t SoInternals::send_job_to_queue(QueueJob job, bool call_output) {
  if (const std::optional<int32_t> joined = join_transaction(job.bytes(), static_cast<size_t>(job.length))) {
    worker_.queue().keep_block(std::move(job));  // its bytes are in the transaction's buffer now
    return *joined;
  }
  return push_job(std::move(job), call_output) ? opos::OPOS_SUCCESS : opos::OPOS_E_FAILURE;
}

void SoInternals::queue_job(const ByteSeq& bytes) {
  SO_TRACE(trace(), "CPOSPrinterSO::send_to_queue(),write_to_buffer_flag = %d", 0);
  push_job(bytes.data(), bytes.size());
}

int32_t SoInternals::take_output_id(bool call_output) {
  // While AsyncMode is 1 a print call's output gets a number of its own, readable as OutputID
  // when the call returns; the worker reports it complete once the printer has it. Numbered
  // before the job is queued, so that its completion never comes before its number.
  if (!call_output || prop(opos::PIDX_AsyncMode) != 1) return 0;
  const int32_t output_id = last_output_id_ == INT32_MAX ? 1 : last_output_id_ + 1;
  prop(opos::PIDX_OutputID) = output_id;
  return output_id;
}

bool SoInternals::settle_push(bool queued, size_t n, int32_t output_id) {
  if (!queued)
    SO_TRACE(trace(), "CPOSPrinterSO::send_to_queue(): output queue full (%d bytes waiting), job of %d bytes refused",
             static_cast<int>(worker_.queue().queued_bytes()), static_cast<int>(n));
  if (output_id != 0) {
    if (queued) last_output_id_ = output_id;
    else prop(opos::PIDX_OutputID) = last_output_id_;  // nothing was queued: no new number
  }
  return queued;
}

bool SoInternals::push_job(const uint8_t* bytes, size_t n, bool call_output) {
  // A short job is copied into the queue's shared blocks as it is queued; a drawer query is
  // numbered as it is queued, below.
  if (!OutputQueue::packs(bytes, n)) return push_job(QueueJob::copy_of(bytes, n), call_output);
  const int32_t output_id = take_output_id(call_output);
  SO_TRACE(trace(), "CPOSPrinterSO::send_to_queue(): pBuffer = \n%s", FormatHexDump(bytes, n).c_str());
  return settle_push(worker_.queue().push_copy(bytes, n, static_cast<uint64_t>(output_id)), n, output_id);
}

bool SoInternals::push_job(QueueJob job, bool call_output, uint64_t* query_number) {
  const size_t n = static_cast<size_t>(job.length);
  const int32_t output_id = take_output_id(call_output);
  job.tag = static_cast<uint64_t>(output_id);
  SO_TRACE(trace(), "CPOSPrinterSO::send_to_queue(): pBuffer = \n%s", FormatHexDump(job.bytes(), n).c_str());
  bool queued;
  if (job.is_drawer_query()) {
    // Numbered and queued in one step, so that the numbers follow the order of the queue.
    const uint64_t number =
        worker_.drawer().queue_query([&] { return worker_.queue().push(std::move(job)); }, query_number != nullptr);
    queued = number != 0;
    if (query_number) *query_number = number;
  } else {
    queued = worker_.queue().push(std::move(job));
    if (query_number) *query_number = 0;
  }
  return settle_push(queued, n, output_id);
}

void SoInternals::answer_drawer_query(int32_t status) { worker_.drawer().answer(status); }

int32_t SoInternals::query_drawer(const ByteSeq& query, int timeout_ms) {
  if (!worker_.drawer().worker_alive()) return 0;  // nobody would write the query
  uint64_t number = 0;
  push_job(QueueJob::copy_of(query.data(), query.size()), false, &number);
  // A query that is not a drawer query job is never answered: wait for nothing.
  return number != 0 ? worker_.drawer().wait(number, timeout_ms) : 0;
}

size_t SoInternals::write_direct(const uint8_t* bytes, size_t n) {
  const std::shared_ptr<PrinterLink> link = shared_link();
  auto writer = link->WriterLockWithin(PrinterLink::kCallerLockWaitMs);
  if (!writer.owns_lock()) return 0;  // a job holds the line past the caller's bound
  return link->WriteJob(bytes, n) ? n : 0;
}

int32_t SoInternals::output_error(int32_t result_code, int32_t result_code_extended) {
  // Where the object watches the printer's state, the error says why the printer does not
  // print, as the printer said it last. (It is not asked now: part of a request written to a
  // line that has stopped would reach the printer between the job's bytes.)
  if (status_poll_ms() > 0 && result_code == opos::OPOS_E_FAILURE && result_code_extended == 0) {
    if (prop(opos::PIDX_CoverOpen) != 0) {
      result_code = opos::OPOS_E_EXTENDED;
      result_code_extended = opos::OPOS_EPTR_COVER_OPEN;
    } else if (prop(opos::PIDX_RecEmpty) != 0) {
      result_code = opos::OPOS_E_EXTENDED;
      result_code_extended = opos::OPOS_EPTR_REC_EMPTY;
    }
  }
  // State first: an application that sees the error's ResultCode must never see it beside the
  // old idle State, as if the error had already been answered.
  prop(opos::PIDX_State) = opos::OPOS_S_ERROR;
  prop(opos::PIDX_ResultCode) = result_code;
  prop(opos::PIDX_ResultCodeExtended) = result_code_extended;
  SO_TRACE(trace(), "Queue_Thread(): output error, ResultCode = %d , ResultCodeExtended = %d",
           static_cast<int>(result_code), static_cast<int>(result_code_extended));
  const std::optional<int32_t> answer =
      fire_error(result_code, result_code_extended, opos::OPOS_EL_OUTPUT, opos::OPOS_ER_RETRY);
  // A control that does not take the event cannot ask for a retry: the output is cleared, and
  // the error stays in ResultCode for the application's next look.
  const int32_t response = answer && *answer == opos::OPOS_ER_RETRY ? opos::OPOS_ER_RETRY : opos::OPOS_ER_CLEAR;
  SO_TRACE(trace(), "Queue_Thread(): output error response = %d", static_cast<int>(response));
  if (response == opos::OPOS_ER_CLEAR) prop(opos::PIDX_State) = opos::OPOS_S_IDLE;
  return response;
}

std::optional<uint8_t> SoInternals::read_status_byte(int reply_bound_ms) {
  return shared_link()->QueryStatus(reply_bound_ms);
}

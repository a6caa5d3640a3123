// Queue_Thread: the one thread that writes queued output to the printer, job by job in the
// order the jobs were queued, and that reads the printer's answer to a drawer status query.
// Output the printer does not take is never dropped without a word: the job is kept, the
// application is asked through the error event, and it is written again from its first
// unwritten byte or cleared with everything queued behind it.
#include <cinttypes>
#include <deque>

#include "platform/time.h"
#include "so/core/so_internal.h"

namespace {

constexpr int kRetryPauseMs = 200;

// The drawer states the drawer pipe passes on; any other answer, or none, reads 0.
int32_t map_drawer_status(int reply) {
  if (reply == command_set::kStatusPaperEmpty) return command_set::kStatusPaperEmpty;
  if (reply == command_set::kStatusReady) return command_set::kStatusReady;
  return 0;
}

void answer_query(QueueWorkerSide* so, const QueueJob& job) {
  const uint8_t* bytes = job.data.get();
  const size_t n = static_cast<size_t>(job.length);
  // The writer lock stays held from the query until its answer, so no direct request slips in
  // between. A link that carries replies only inside an exchange of its own (the parallel
  // port) gives none, and the drawer reads 0.
  const std::shared_ptr<PrinterLink> link = so->shared_link();
  auto writer = link->WriterLock();
  // Whatever waits in the receive queue answers an earlier request, not this one.
  link->DiscardInput();
  const bool sent = so->write_to_port(bytes, n) == n;
  SO_TRACE(so->trace(), "Queue_Thread(): Got COMMAND_QUERY_DRAWER");
  // The answer takes a few byte times to come back over the line.
  uint8_t reply = 0;
  size_t got = sent ? link->ReadReply(&reply, 1, SoInternals::kDrawerReplyWaitMs) : 0;
  SO_TRACE(so->trace(), "Queue_Thread(): Read from serial: 0x%02X", got ? reply : 0);
  so->answer_drawer_query(got ? map_drawer_status(reply) : 0);
}

// Writes a job whole, or until the application has its output cleared. False when cleared
// (or the object is closing or going away): the caller drops what it still holds.
bool write_job(QueueWorkerSide* so, const QueueJob& job) {
  const uint8_t* bytes = job.data.get();
  const size_t n = static_cast<size_t>(job.length);
  size_t done = so->write_to_port(bytes, n);
  while (done < n) {
    if (so->output_aborted()) return false;
    if (so->output_queue().stopped()) {
      // CloseService: nobody is left to answer an error event; the rest is dropped and said.
      SO_TRACE(so->trace(), "Queue_Thread(): printer took %d of %d bytes while closing; output dropped",
               static_cast<int>(done), static_cast<int>(n));
      return false;
    }
    if (so->output_error(opos::OPOS_E_FAILURE, 0) != opos::OPOS_ER_RETRY) return false;
    const size_t moved = so->write_to_port(bytes + done, n - done);
    // A printer that refuses at once (hung up) would otherwise be asked again and again as
    // fast as the application answers: a retry that moved nothing waits a little first.
    if (moved == 0) platform::sleep_ms(kRetryPauseMs);
    done += moved;
  }
  return true;
}

}  // namespace

void Queue_Thread(QueueWorkerSide* so) {
  SO_TRACE(so->trace(), "Queue_Thread()");
  JobBatch batch;
  OutputQueue& queue = so->output_queue();
  while (queue.take_all(batch)) {
    bool clearing = false;
    size_t kept = 0, kept_bytes = 0;  // blocks held back for the queue to reuse
    for (size_t i = 0; i < batch.size(); ++i) {
      QueueJob& job = batch[i];
      SO_TRACE(so->trace(), "Queue_Thread(): queue_size = %d", static_cast<int>(batch.size() - i));
      if (job.is_drawer_query()) {
        // A query is answered even while output is being cleared, so that its waiter is not
        // left to its bound and the answers stay in turn.
        if (clearing) so->answer_drawer_query(0);
        else answer_query(so, job);
      } else if (!clearing && !write_job(so, job)) {
        clearing = true;
        // What was queued behind the job goes too (its queries are answered 0 above).
        queue.clear_into(batch);  // (batch may move: job is not used below)
      }
      // A block the queue will reuse stays until the batch is done (as many as it keeps);
      // any other goes now.
      QueueJob& done = batch[i];
      if (OutputQueue::keeps(done, kept, kept_bytes)) {
        ++kept;
        kept_bytes += done.capacity;
      } else {
        done.data.reset();
      }
    }
    queue.batch_done(batch);
  }
}

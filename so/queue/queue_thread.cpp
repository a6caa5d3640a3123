// Queue_Thread: the one thread that writes queued output to the printer, job by job in the
// order the jobs were queued, and that reads the printer's answer to a drawer status query.
#include <cinttypes>

#include "so/core/so_internal.h"

namespace {

// The drawer states the drawer pipe passes on; any other answer, or none, reads 0.
int32_t map_drawer_status(int reply) {
  if (reply == command_set::kStatusPaperEmpty) return command_set::kStatusPaperEmpty;
  if (reply == command_set::kStatusReady) return command_set::kStatusReady;
  return 0;
}

}  // namespace

void Queue_Thread(QueueWorkerSide* so) {
  SO_TRACE(so->trace(), "Queue_Thread()");
  size_t queued = 0;
  while (auto job = so->output_queue().pop(&queued)) {
    SO_TRACE(so->trace(), "Queue_Thread(): queue_size = %d", static_cast<int>(queued));
    const uint8_t* bytes = job->data.get();
    const size_t n = static_cast<size_t>(job->length);
    if (!job->is_drawer_query()) {
      so->write_to_port(bytes, n);
    } else {
      // The writer lock stays held from the query until its answer, so no direct request
      // slips in between. A link that carries replies only inside an exchange of its own (the
      // parallel port) gives none, and the drawer reads 0.
      const std::shared_ptr<PrinterLink> link = so->shared_link();
      auto writer = link->WriterLock();
      // Whatever waits in the receive queue answers an earlier request, not this one.
      link->DiscardInput();
      so->write_to_port(bytes, n);
      SO_TRACE(so->trace(), "Queue_Thread(): Got COMMAND_QUERY_DRAWER");
      // The answer takes a few byte times to come back over the line.
      uint8_t reply = 0;
      size_t got = link->ReadReply(&reply, 1, SoInternals::kDrawerReplyWaitMs);
      SO_TRACE(so->trace(), "Queue_Thread(): Read from serial: 0x%02X", got ? reply : 0);
      so->answer_drawer_query(got ? map_drawer_status(reply) : 0);
    }
    job.reset();
    so->output_queue().job_done();
  }
}

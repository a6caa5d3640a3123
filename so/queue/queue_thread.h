// Queue_Thread and what it needs of its object (QueueWorkerSide): the queue it drains, the
// link it writes to, the drawer-query rendezvous it answers, the error event it raises, and two
// hooks for what the object wants to know of the printer between jobs.
//
// The worker's road: take every waiting job at once (a batch); write each run of print jobs
// between two drawer queries to the link in one gathered write (write_to_port), as few system
// writes as the link allows, with the abort checked between them; wait once, at the run's
// end, until the printer has the bytes (stream links: the far end's acknowledgement); then
// say which jobs are complete. A drawer query is an exchange of its own after the jobs before it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "so/link/printer_link.h"
#include "so/queue/output_queue.h"

class TraceLog;

// How long the worker waits for the printer's answer to a drawer status query.
constexpr int kDrawerReplyWaitMs = 500;

class QueueWorkerSide {
 public:
  virtual TraceLog* trace() const = 0;
  virtual OutputQueue& output_queue() = 0;
  virtual std::shared_ptr<PrinterLink> shared_link() const = 0;
  virtual void answer_drawer_query(int32_t status) = 0;
  // Output the printer did not take: the object goes to the error state and asks the
  // application, through the error event, what to do. Returns the response: OPOS_ER_RETRY to
  // write the job again from its first unwritten byte, OPOS_ER_CLEAR to drop the output.
  virtual int32_t output_error(int32_t result_code, int32_t result_code_extended) = 0;
  // The worker's own abort: set when the shutdown gives up, or the object is destroyed.
  virtual const std::atomic<bool>& output_abort_flag() const = 0;
  bool output_aborted() const { return output_abort_flag().load(); }

  // ---- hooks (the default does nothing, and the line carries exactly the jobs' bytes) ----
  // Called on the worker for each job whose tag is not 0, in job order, once the printer has
  // taken the job's last byte (the run it was written in is delivered). Not called for a job
  // that was cleared or dropped.
  virtual void job_complete(uint64_t tag) { (void)tag; }
  // How often, in milliseconds, the worker runs line_idle() while no job waits; 0: only after
  // a batch, never on a timer.
  virtual int idle_poll_ms() const { return 0; }
  // Called on the worker with the link's writer lock held, never inside a job: after each
  // batch (every job of it written or dropped), and every idle_poll_ms() while idle. What it
  // writes and reads on the link is an exchange of its own (the jobs are all written).
  virtual void line_idle(PrinterLink& link) { (void)link; }
  // Called on the worker once the printer has taken the rest of a run that output_error had
  // it retry: the output flows again.
  virtual void output_resumed() {}

 protected:
  ~QueueWorkerSide() = default;
};

void Queue_Thread(QueueWorkerSide* so);

// Writes bytes to the link as the worker writes a job: under the link's WriterLock, counting
// what the printer took into the queue's progress as it goes. Returns how many bytes the
// printer took, in order from the first: n when all; fewer when the link refused them
// (closed or gone, printer stalled past its bound) or *abort became true.
size_t write_to_port(PrinterLink& link, OutputQueue& queue, const uint8_t* bytes, size_t n,
                     const std::atomic<bool>* abort);

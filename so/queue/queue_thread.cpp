// Queue_Thread: the one thread that writes queued output to the printer, in the order the jobs
// were queued, each whole, and that reads the printer's answer to a drawer status query.
// Output the printer does not take is never dropped without a word: the job is kept, the
// application is asked through the error event, and it is written again from its first
// unwritten byte or cleared with everything queued behind it.
#include "so/queue/queue_thread.h"

#include <algorithm>
#include <vector>

#include "platform/time.h"
#include "so/command_set.h"
#include "so/link/printer_answers.h"
#include "so/opos/opos.h"
#include "so/trace/trace.h"

namespace {

constexpr int kRetryPauseMs = 200;

// The drawer states the drawer pipe passes on; any other answer, or none, reads 0.
int32_t map_drawer_status(int reply) {
  if (reply == command_set::kStatusPaperEmpty) return command_set::kStatusPaperEmpty;
  if (reply == command_set::kStatusReady) return command_set::kStatusReady;
  return 0;
}

class Worker {
 public:
  explicit Worker(QueueWorkerSide* so) : so_(so), queue_(so->output_queue()) {}

  void run() {
    SO_TRACE(so_->trace(), "Queue_Thread()");
    JobBatch batch;
    for (;;) {
      const int poll_ms = so_->idle_poll_ms();
      const OutputQueue::Take took = queue_.take_all(batch, poll_ms);
      if (took == OutputQueue::Take::Stopped) break;
      if (took == OutputQueue::Take::Jobs) write_batch(batch);
      if (poll_ms > 0) line_idle();
    }
  }

 private:
  // Every job of the batch, in order: runs of print jobs as one gathered write each, drawer
  // queries as exchanges of their own between them.
  void write_batch(JobBatch& batch) {
    bool clearing = false;
    kept_ = 0;
    kept_bytes_ = 0;
    size_t i = 0;
    while (i < batch.size()) {
      if (batch[i].is_drawer_query()) {
        SO_TRACE(so_->trace(), "Queue_Thread(): queue_size = %d", static_cast<int>(batch.size() - i));
        // A query is answered even while output is being cleared, so that its waiter is not
        // left to its bound and the answers stay in turn.
        if (clearing) so_->answer_drawer_query(0);
        else answer_query(batch[i]);
        let_go(batch[i]);
        ++i;
        continue;
      }
      size_t end = i;
      while (end < batch.size() && !batch[end].is_drawer_query()) {
        SO_TRACE(so_->trace(), "Queue_Thread(): queue_size = %d", static_cast<int>(batch.size() - end));
        ++end;
      }
      if (!clearing && !write_run(batch, i, end)) {
        clearing = true;
        // What was queued behind the run goes too (its queries are answered 0 above).
        queue_.clear_into(batch);
      }
      for (size_t k = i; k < end; ++k) let_go(batch[k]);
      i = end;
    }
    queue_.batch_done(batch);
  }

  // A block the queue will reuse stays until the batch is done (as many as it keeps); any
  // other goes now.
  void let_go(QueueJob& job) {
    if (OutputQueue::keeps(job, kept_, kept_bytes_)) {
      ++kept_;
      kept_bytes_ += job.capacity;
    } else {
      job.release();
    }
  }

  // Writes jobs [first, end) whole, or until the application has its output cleared. False
  // when cleared (or the object is closing or going away): the caller drops what it holds.
  bool write_run(JobBatch& batch, size_t first, size_t end) {
    const std::shared_ptr<PrinterLink> link = so_->shared_link();
    // The line stays the worker's from the run's first byte to its last, through an error
    // event and its retry: no other exchange's request lands between the bytes of a job.
    auto writer = link->WriterLock();
    size_t k = first;  // the first job not yet complete
    size_t off = 0;    // how much of it the printer has
    bool retried = false;
    for (;;) {
      // The printer's acknowledgement is waited for where something depends on it: a job whose
      // completion is told, the object closing (a reply read next waits for its own).
      bool confirm = queue_.stopped();
      pieces_.clear();
      for (size_t j = k; j < end; ++j) {
        const size_t skip = j == k ? off : 0;
        const size_t n = static_cast<size_t>(batch[j].length);
        if (n > skip) pieces_.push_back({batch[j].bytes() + skip, n - skip});
        confirm = confirm || batch[j].tag != 0;
      }
      size_t moved = pieces_.empty() ? 0 : write_pieces(*link, confirm);
      // The jobs the printer now has whole are complete, in order.
      while (k < end) {
        const size_t rest = static_cast<size_t>(batch[k].length) - off;
        if (moved < rest) {
          off += moved;
          break;
        }
        moved -= rest;
        off = 0;
        if (batch[k].tag != 0) so_->job_complete(batch[k].tag);
        ++k;
      }
      if (k == end) {
        if (retried) so_->output_resumed();
        return true;
      }
      // A printer that refuses at once (hung up) would otherwise be asked again and again as
      // fast as the application answers: a retry that moved nothing waits a little first.
      if (retried && moved == 0 && off == 0) platform::sleep_ms(kRetryPauseMs);
      if (so_->output_aborted()) return false;
      if (queue_.stopped()) {
        // CloseService: nobody is left to answer an error event; the rest is dropped and said.
        SO_TRACE(so_->trace(), "Queue_Thread(): printer took %d of %d bytes while closing; output dropped",
                 static_cast<int>(off), static_cast<int>(batch[k].length));
        queue_.note_dropped();
        return false;
      }
      if (so_->output_error(opos::OPOS_E_FAILURE, 0) != opos::OPOS_ER_RETRY) return false;
      retried = true;
    }
  }

  size_t write_pieces(PrinterLink& link, bool confirm) {
    auto writer = link.WriterLock();
    return link.WriteGather(pieces_.data(), pieces_.size(), &so_->output_abort_flag(),
                            [this](size_t n) { queue_.written(n); },
                            confirm ? PrinterLink::Delivery::Confirmed : PrinterLink::Delivery::OnItsWay);
  }

  void answer_query(const QueueJob& job) {
    const std::shared_ptr<PrinterLink> link = so_->shared_link();
    // The writer lock stays held from the query until its answer, so no direct request slips
    // in between. A link that carries replies only inside an exchange of its own (the
    // parallel port) gives none, and the drawer reads 0.
    auto writer = link->WriterLock();
    // Whatever waits in the receive queue answers an earlier request, not this one.
    link->DiscardInput();
    const size_t n = static_cast<size_t>(job.length);
    const bool sent = write_to_port(*link, queue_, job.bytes(), n, &so_->output_abort_flag()) == n;
    SO_TRACE(so_->trace(), "Queue_Thread(): Got COMMAND_QUERY_DRAWER");
    // The answer takes a few byte times to come back over the line.
    // (Past a process ID reply that a transaction's request brought first.)
    const std::optional<uint8_t> reply = sent ? PrinterAnswers(*link, kDrawerReplyWaitMs).next_byte() : std::nullopt;
    // The trace's fixed text, whatever kind of link carried the reply.
    const uint8_t byte = reply.value_or(0);
    SO_TRACE(so_->trace(), "Queue_Thread(): Read from serial: 0x%02X", byte);
    so_->answer_drawer_query(reply.has_value() ? map_drawer_status(byte) : 0);
  }

  void line_idle() {
    const std::shared_ptr<PrinterLink> link = so_->shared_link();
    auto writer = link->WriterLock();
    so_->line_idle(*link);
  }

  QueueWorkerSide* const so_;
  OutputQueue& queue_;
  std::vector<PrinterLink::Piece> pieces_;
  size_t kept_ = 0, kept_bytes_ = 0;  // blocks of this batch held back for the queue to reuse
};

}  // namespace

size_t write_to_port(PrinterLink& link, OutputQueue& queue, const uint8_t* bytes, size_t n,
                     const std::atomic<bool>* abort) {
  auto writer = link.WriterLock();
  const PrinterLink::Piece piece{bytes, n};
  return link.WriteGather(&piece, n > 0 ? 1 : 0, abort, [&queue](size_t taken) { queue.written(taken); });
}

void Queue_Thread(QueueWorkerSide* so) { Worker(so).run(); }

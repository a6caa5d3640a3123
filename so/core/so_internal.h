// The internal side of the service object: its state, split into parts by what each holds and
// who writes it, and the helpers its modules (lifecycle, properties, print methods, health
// check, status monitor, events) share. CPOSPrinterSO inherits all of it privately, so that the
// control and the COM frame see only the dispatch interface's methods; the modules, and tests,
// reach this side through so_internals().
//
// The object's threads: the calling thread (the application's, running every method), the
// worker (Queue_Thread, reaching the object through QueueWorkerSide) and the drawer pipe
// server (Pipe_Thread, through DrawerPipeSide). Events go through the event channel: to the
// control on the thread that opened the object where that thread takes messages (a
// single-threaded apartment), else on the thread that raises them, one at a time.
//
// The parts, each with its owner:
//   props_    PropertyStore     the properties; atomics where the worker writes too
//   device_   OpenedDevice      the device entry OpenService read; the calling thread's only
//   link_     LinkSlot          the link to the printer; replaced by the calling thread
//   worker_   WorkerControl     the queue, the drawer rendezvous, the abort flag, the worker
//   watch_    PrinterWatch      what the worker's status polling needs; each member says
//   pipe_     DrawerPipeControl the drawer pipe server's thread, run flag and state
//   events_   EventChannel      the control's dispatch pointer and its thread
//   session_  SoSessionState    device name, transaction, print mode, stored images
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/com.h"
#include "so/core/event_channel.h"
#include "so/core/link_slot.h"
#include "so/core/property_store.h"
#include "so/core/session_state.h"
#include "so/core/worker_control.h"
#include "so/opos/opos.h"
#include "so/opos/property_table.h"
#include "so/trace/trace.h"
#include "so/link/printer_link.h"
#include "so/pipe/pipe_thread.h"
#include "so/queue/output_queue.h"
#include "so/queue/queue_thread.h"
#include "so/registry/device_registry.h"

// The device entry as the last successful OpenService read it, and why the last OpenService or
// ClaimDevice failed: written and read on the calling thread only.
struct OpenedDevice {
  device_registry::PrinterEntry entry;
  std::string failure_reason;
};

// What the worker's look at the printer between jobs needs (status_monitor.cpp).
struct PrinterWatch {
  // "StatusPoll" of the device entry: written by OpenService and CloseService (calling
  // thread), read by the worker.
  std::atomic<int32_t> poll_setting{0};
  // PowerNotify was 1 when the device was enabled: PowerState follows the printer. Written by
  // the calling thread (DeviceEnabled, CloseService), read by the worker.
  std::atomic<bool> power_reporting{false};
  // Whether the printer answers the process ID request: 0 not known yet, 1 yes, -1 no. Reset
  // by ClaimDevice (calling thread), learnt by the worker.
  std::atomic<int> process_id_answers{0};
};

class SoInternals : public QueueWorkerSide, public DrawerPipeSide {
 public:
  SoInternals(const SoInternals&) = delete;
  SoInternals& operator=(const SoInternals&) = delete;

  // Numeric properties by OPOS index (an index of kNumberProperties; see PropertyStore for who
  // writes which).
  std::atomic<int32_t>& prop(int32_t pidx) { return props_.number(pidx); }
  int32_t prop(int32_t pidx) const { return props_.number(pidx); }
  bool claimed() const { return prop(opos::PIDX_Claimed) != 0; }
  // Stores an outcome in ResultCode (and, when pRC is given and code is non-zero, in *pRC).
  // Returns code.
  int32_t report(int32_t code, LONG* pRC = nullptr);
  // The claim's gate of the methods that need it: nullopt when the object is claimed, else the
  // call's result. An open object refuses: OPOS_E_NOTCLAIMED, stored in ResultCode (and *pRC).
  // A closed object answers as it always has: 0, stored in ResultCode when store_closed.
  std::optional<int32_t> refuse_unclaimed(LONG* pRC, bool store_closed = true);
  // A call's result when it hands bytes to the worker: its success is stored before `send`
  // runs (once the worker can see the bytes, an output error it meets in them, or in a job
  // before them, is stored by the worker and must not be overwritten by the call's success);
  // a failed hand-over is stored after. Returns send's result.
  template <class Send>
  int32_t report_hand_over(Send&& send, LONG* pRC = nullptr) {
    report(opos::OPOS_SUCCESS);
    const int32_t code = send();
    return code == opos::OPOS_SUCCESS ? code : report(code, pRC);
  }

  // String properties (null: no string); the calling thread's only.
  std::optional<std::u16string>& string_prop(int32_t pidx) { return props_.string(pidx); }

  // The one way to send bytes to the printer: while a transaction collects output
  // (write_to_buffer_flag 1) the bytes join transaction_buffer, else they become one job.
  // OPOS_SUCCESS, or OPOS_E_FAILURE (nothing queued, a trace line written) when the bytes
  // would take the output waiting past OutputQueue::kMaxQueuedBytes.
  // call_output: the bytes are the last a print call queues; while AsyncMode is 1 the job they
  // become takes the call's new OutputID (nothing when they join a transaction).
  int32_t send_to_queue(const ByteSeq& bytes, bool call_output = false);
  // The same for bytes already built in a job's own buffer: outside a transaction the job is
  // queued as it is, without a copy.
  int32_t send_job_to_queue(QueueJob job, bool call_output = false);
  // Queues bytes as a job of their own, never into a transaction (the drawer pipe).
  void queue_job(const ByteSeq& bytes) override;
  // Queues a drawer query job (its bytes start 10 04 01) and waits up to timeout_ms for the
  // worker to read the printer's answer; returns the answer, 0 on time-out (or when no worker
  // runs, or the bytes are no drawer query).
  int32_t query_drawer(const ByteSeq& query, int timeout_ms) override;

  // Writes straight to the link, outside the queue, after the job being written is done.
  // Returns the bytes written: n, or 0 when the link did not take them whole.
  size_t write_direct(const uint8_t* bytes, size_t n);
  // Sends the status query on the object's link and returns the printer's status byte as the
  // link reports it, or none when the printer did not answer within reply_bound_ms (a parallel
  // link keeps to its own bounds).
  std::optional<uint8_t> read_status_byte(int reply_bound_ms = kStatusReplyWaitMs);

  // Events, through the event channel to the control's dispatch pointer: on the thread that
  // opened the object where it takes messages (a single-threaded apartment), else on the
  // raising thread, one at a time. Raised by the calling thread and by the worker.
  void fire_status_update(int32_t value);
  void fire_output_complete(int32_t value);
  // The error event ("SOError") with its by-reference response, which starts as
  // default_response. None when the control does not answer the name or the call fails.
  std::optional<int32_t> fire_error(int32_t result_code, int32_t result_code_extended, int32_t locus,
                                    int32_t default_response);

  // This object's device name, transaction state, print mode and stored images.
  SoSessionState& session() { return session_; }
  // The worker, its queue and its drawer rendezvous.
  const WorkerControl& worker() const { return worker_; }

  TraceLog* trace() const override { return trace_log_.get(); }

  // The device entry as the last successful OpenService read it ("Port", its type, the baud
  // rate, the COM number, ...); the calling thread's only.
  const device_registry::PrinterEntry& device_entry() const { return device_.entry; }

  // The link to the printer: built from the device entry by OpenService (the NullLink before
  // that). A caller that keeps it across a later OpenService holds the
  // link it got; the object has moved on to the new one.
  std::shared_ptr<PrinterLink> shared_link() const override { return link_.shared(); }
  PrinterLink& link() const { return *shared_link(); }

  // How long a serial printer has to answer the health check's status query.
  static constexpr int kStatusReplyWaitMs = 300;
  // How long a status poll waits for each answer: twice the status query's bound, so that a
  // printer late once (a loaded host) does not read as a power change; a printer that is off
  // costs the poll this long under the writer lock.
  static constexpr int kStatusPollReplyWaitMs = 2 * kStatusReplyWaitMs;
  // The bound of the shutdown's drain (see WorkerControl::stop).
  static constexpr int kDrainStillMs = WorkerControl::kDrainStillMs;

  // ---- what the worker and the drawer pipe server use ----------------------------------
  OutputQueue& output_queue() override { return worker_.queue(); }
  // The worker's side of the rendezvous: stores the mapped reply and wakes the waiter.
  void answer_drawer_query(int32_t status) override;
  int32_t output_error(int32_t result_code, int32_t result_code_extended) override;
  const std::atomic<bool>& output_abort_flag() const override { return worker_.abort_flag(); }
  // ---- the worker's hooks (status_monitor.cpp) ----
  // With "StatusPoll" on and the device claimed, the worker asks the printer for its state
  // (line_idle: after each batch and every idle_poll_ms() while idle, under the writer lock,
  // never inside a job) and applies the answer to the properties and events.
  int idle_poll_ms() const override { return status_poll_ms(); }
  void line_idle(PrinterLink& link) override;
  // A job that carries an output ID (its tag) has been taken whole by the printer: confirmed
  // with the printer where it answers the process ID request, then the output-complete event.
  void job_complete(uint64_t tag) override;
  // A job the application had retried is delivered: the object is idle again.
  void output_resumed() override;
  // How long the worker may wait for jobs before it asks the printer again; 0 when it never
  // asks ("StatusPoll" absent or 0, or not claimed).
  int status_poll_ms() const;
  void poll_status();
  void output_delivered(int32_t output_id);
  // The printer's state as the real-time status requests report it; none when it did not
  // answer (off, offline, or the line busy past the bound). A parallel port's state comes from
  // its status lines.
  struct PrinterState {
    bool cover_open = false;
    bool paper_empty = false;
    bool paper_near_end = false;
  };
  std::optional<PrinterState> ask_printer_state();
  // Applies an answer (or its absence) to CoverOpen, RecEmpty, RecNearEnd and PowerState, with
  // one status event for each change.
  void apply_printer_state(const std::optional<PrinterState>& state);
  // How long the worker waits for the printer's answer to a process ID request.
  static constexpr int kProcessIdReplyWaitMs = 1000;
  // The shortest "StatusPoll" honoured: a smaller value would keep the line busy with requests.
  static constexpr int kMinStatusPollMs = 100;
  bool pipe_running() const override { return pipe_.running(); }
  DrawerPipeState& pipe_state() override { return pipe_.state(); }

 protected:
  SoInternals();
  virtual ~SoInternals();

  void start_worker();
  // False when a drain gave up output the printer did not take (the trace says how much).
  bool stop_worker(bool drain);
  // The pipe and the worker stopped (the output drained within CloseService's bound), the
  // link let go: the object's destruction.
  void shut_down();

  // Queues the bytes (a copy of them, or the job itself) as one job, numbering drawer query
  // jobs (*query_number: the job's number, 0 when it is none or was not queued; its answer
  // is then kept for query_drawer). False (nothing queued) past the queue's cap.
  bool push_job(const uint8_t* bytes, size_t n, bool call_output = false);
  bool push_job(QueueJob job, bool call_output = false, uint64_t* query_number = nullptr);
  // The OutputID a print call's job takes (0: none, AsyncMode off or no print call), and the
  // bookkeeping once the queue took the job or refused it.
  int32_t take_output_id(bool call_output);
  bool settle_push(bool queued, size_t n, int32_t output_id);
  // While a transaction collects output, appends the bytes to it (within the queue's cap) and
  // gives the outcome; nothing outside a transaction.
  std::optional<int32_t> join_transaction(const uint8_t* bytes, size_t n);

  PropertyStore props_;
  OpenedDevice device_;
  LinkSlot link_;
  WorkerControl worker_;
  PrinterWatch watch_;
  // The last OutputID handed out: the calling thread's only (the pipe's jobs take none).
  int32_t last_output_id_ = 0;
  // Started and stopped by the calling thread; the run flag and the state read by the server.
  DrawerPipeControl pipe_;
  // Opened by OpenService and closed by CloseService and the destruction, on the calling
  // thread; raised into by the calling thread and the worker.
  EventChannel events_;
  SoSessionState session_;
  // Made by OpenService and dropped by CloseService on the calling thread, while no thread of
  // the object runs that could trace through it (CloseService has stopped them).
  std::unique_ptr<TraceLog> trace_log_;
};

// The internal side of the service object: the state and the helpers that its modules (core,
// link, queue, render glue, pipe) share, and the two small interfaces through which its
// threads reach it. CPOSPrinterSO inherits all of it privately, so that the control and the
// COM frame see only the dispatch interface's methods; the modules, and tests, reach this side
// through so_internals().
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/com.h"
#include "so/core/event_channel.h"
#include "so/opos/opos.h"
#include "so/opos/property_table.h"
#include "so/core/session_state.h"
#include "so/trace/trace.h"
#include "so/link/printer_link.h"
#include "so/queue/output_queue.h"
#include "so/pipe/pipe_thread.h"
#include "so/queue/drawer_rendezvous.h"
#include "so/queue/queue_thread.h"

class SoInternals : public QueueWorkerSide, public DrawerPipeSide {
 public:
  SoInternals(const SoInternals&) = delete;
  SoInternals& operator=(const SoInternals&) = delete;

  // Numeric property storage by OPOS index (must be an index of kNumberProperties). Values
  // are kept as they read: a 16-bit property holds its sign-extended low 16 bits. Each value
  // is atomic: the caller's thread writes most of them, and the worker writes ResultCode,
  // ResultCodeExtended, State, OutputID's completions and the status properties (CoverOpen,
  // RecEmpty, RecNearEnd, PowerState) while the caller's thread reads them.
  std::atomic<int32_t>& prop(int32_t pidx);
  int32_t prop(int32_t pidx) const;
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

  // String properties (null: no string).
  std::optional<std::u16string>& string_prop(int32_t pidx);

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
  // raising thread, one at a time.
  void fire_status_update(int32_t value);
  void fire_output_complete(int32_t value);
  // The error event ("SOError") with its by-reference response, which starts as
  // default_response. None when the control does not answer the name or the call fails.
  std::optional<int32_t> fire_error(int32_t result_code, int32_t result_code_extended, int32_t locus,
                                    int32_t default_response);

  // This object's device name, transaction state, print mode and stored images.
  SoSessionState& session() { return session_; }

  TraceLog* trace() const override { return trace_log_.get(); }
  IDispatch* control_dispatch() const { return events_.control(); }

  // Device entry as read by OpenService.
  const std::string& port_text() const { return port_; }
  const std::string& port_type() const { return port_type_; }
  int32_t baud_rate() const { return baud_rate_; }
  int32_t com_number() const { return com_number_; }

  // The link to the printer: built from the device entry by OpenService (the NullLink before
  // that). A caller that keeps it across a later OpenService holds the
  // link it got; the object has moved on to the new one.
  std::shared_ptr<PrinterLink> shared_link() const override;
  PrinterLink& link() const { return *shared_link(); }

  // The bound of the shutdown (see lifecycle.cpp).
  // How long a serial printer has to answer the health check's status query.
  static constexpr int kStatusReplyWaitMs = 300;
  // CloseService lets the worker write what is queued for as long as the output moves: it gives
  // up when no byte has been written for kDrainStillMs.
  static constexpr int kDrainStillMs = 5000;
  bool worker_running() const { return queue_thread_.joinable(); }
  size_t queued_jobs() const { return queue_.size(); }

  // ---- what the worker and the drawer pipe server use ----------------------------------
  OutputQueue& output_queue() override { return queue_; }
  // The worker's side of the rendezvous: stores the mapped reply and wakes the waiter.
  void answer_drawer_query(int32_t status) override;
  int32_t output_error(int32_t result_code, int32_t result_code_extended) override;
  const std::atomic<bool>& output_abort_flag() const override { return abort_output_; }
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

  // The drawer query rendezvous between the caller of query_drawer and Queue_Thread: its own
  // lock; opened and closed with the worker by the calling thread, answered by the worker.
  DrawerRendezvous drawer_;

  // Queues the bytes (a copy of them, or the job itself) as one job, numbering drawer query
  // jobs (*query_number: the job's number, 0 when it is none or was not queued; its answer
  // is then kept for query_drawer). False (nothing queued) past the queue's cap.
  bool push_job(const uint8_t* bytes, size_t n, bool call_output = false);
  bool push_job(QueueJob job, bool call_output = false, uint64_t* query_number = nullptr);

  // ---- the printer's state and the output IDs (status_monitor.cpp) ----
  // "StatusPoll" of the device entry, written by OpenService, read by the worker.
  std::atomic<int32_t> status_poll_setting_{0};
  // PowerNotify was 1 when the device was enabled: PowerState follows the printer. Written by
  // the caller's thread (DeviceEnabled), read by the worker.
  std::atomic<bool> power_reporting_{false};
  // Whether the printer answers the process ID request: 0 not known yet, 1 yes, -1 no. Reset
  // by ClaimDevice (caller), learnt by the worker.
  std::atomic<int> process_id_answers_{0};
  // The last OutputID handed out; the caller's thread only (the pipe's jobs take none).
  int32_t last_output_id_ = 0;
  // When the worker last asked for the printer's state; the worker's only.
  std::chrono::steady_clock::time_point last_poll_{};
  // While a transaction collects output, appends the bytes to it (within the queue's cap) and
  // gives the outcome; nothing outside a transaction.
  std::optional<int32_t> join_transaction(const uint8_t* bytes, size_t n);
  // Set to make a job in progress stop between bytes (shutdown past its bound, destruction).
  std::atomic<bool> abort_output_{false};
  std::atomic<int32_t> unknown_prop_{0};  // what prop() hands out for an index the table lacks
  // The same for string_prop(). A member, not a thread_local: as a thread_local this optional
  // string made the Windows build fault at the end of the thread (OpenService on a thread other
  // than the program's first).
  std::optional<std::u16string> unknown_string_prop_;

  OutputQueue queue_;  // its own lock; callers push, the worker takes
  // Made by OpenService and dropped by CloseService on the caller's thread, while no thread of
  // the object runs that could trace through it (CloseService has stopped them).
  std::unique_ptr<TraceLog> trace_log_;
  mutable std::mutex link_mutex_;  // guards the pointer link_, not the link
  std::shared_ptr<PrinterLink> link_;
  // The device entry's values the link was built from (OpenService only).
  std::string link_port_text_;
  std::string link_baud_text_;
  bool link_built_ = false;

  // The device entry as OpenService read it: written and read on the caller's thread only.
  std::string port_;         // "Port", as read
  std::string failure_reason_;  // why the last OpenService or ClaimDevice failed (calling thread)
  std::string baud_text_;    // "BaudRate", as read
  std::string port_type_;    // first three characters of Port
  int32_t baud_rate_ = 0;
  int32_t com_number_ = 0;

  // Written by the caller's thread, and by Queue_Thread for the properties named at prop().
  std::atomic<int32_t> props_[opos::kNumberPropertyCount] = {};
  std::optional<std::u16string> strings_[opos::kStringPropertyCount];

  EventChannel events_;  // the control's dispatch pointer (kept without a reference) and its thread
  SoSessionState session_;

  // This object's threads and their run flags (started, stopped and joined by the caller's
  // thread; the flags read by the threads).
  std::thread queue_thread_;
  std::atomic<int32_t> queue_run_flag_{0};
  // The drawer pipe server's thread, run flag and state (started and stopped by the calling
  // thread; the flag and the state read by the server).
  DrawerPipeControl pipe_;
};

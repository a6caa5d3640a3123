// CPOSPrinterSO: the POS printer service object. The public methods are those of the dispatch
// interface IPOSPrinterSO (dispatch IDs 1 to 29, in this order) with the argument types the
// interface exposes, so that the COM frame only forwards. The internal section is what the
// modules of the service object (core, link, queue, render, pipe) share.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/com.h"
#include "so/core/opos.h"
#include "so/core/session_state.h"
#include "so/core/property_table.h"
#include "so/core/trace.h"
#include "so/link/printer_link.h"
#include "so/queue/output_queue.h"

class CPOSPrinterSO {
 public:
  CPOSPrinterSO();
  ~CPOSPrinterSO();
  CPOSPrinterSO(const CPOSPrinterSO&) = delete;
  CPOSPrinterSO& operator=(const CPOSPrinterSO&) = delete;

  // ---- IPOSPrinterSO --------------------------------------------------------------------
  HRESULT OpenService(BSTR DeviceClass, BSTR DeviceName, IDispatch* pDispatch, LONG* pRC);  // 1
  HRESULT CloseService(LONG* pRC);                                                           // 2
  HRESULT ClaimDevice(LONG Timeout, LONG* pRC);                                              // 3
  HRESULT ReleaseDevice(LONG* pRC);                                                          // 4
  HRESULT CheckHealth(LONG Level, LONG* pRC);                                                // 5
  HRESULT ClearOutput(LONG* pRC);                                                            // 6
  HRESULT DirectIO(LONG Command, LONG* pData, BSTR* pString, LONG* pRC);                     // 7
  HRESULT BeginInsertion(LONG Timeout, LONG* pRC);                                           // 8
  HRESULT BeginRemoval(LONG Timeout, LONG* pRC);                                             // 9
  HRESULT ChangePrintSide(LONG Side, LONG* pRC);                                             // 10
  HRESULT CutPaper(LONG Percentage, LONG* pRC);                                              // 11
  HRESULT EndInsertion(LONG* pRC);                                                           // 12
  HRESULT EndRemoval(LONG* pRC);                                                             // 13
  HRESULT MarkFeed(LONG Type, LONG* pRC);                                                    // 14
  HRESULT PrintBarCode(LONG Station, BSTR Data, LONG Symbology, LONG Height, LONG Width,
                       LONG Alignment, LONG TextPosition, LONG* pRC);                        // 15
  HRESULT PrintBitmap(LONG Station, BSTR FileName, LONG Width, LONG Alignment, LONG* pRC);   // 16
  HRESULT PrintImmediate(LONG Station, BSTR Data, LONG* pRC);                                // 17
  HRESULT PrintNormal(LONG Station, BSTR Data, LONG* pRC);                                   // 18
  HRESULT PrintTwoNormal(LONG Stations, BSTR Data1, BSTR Data2, LONG* pRC);                  // 19
  HRESULT RotatePrint(LONG Station, LONG Rotation, LONG* pRC);                               // 20
  HRESULT SetBitmap(LONG BitmapNumber, LONG Station, BSTR FileName, LONG Width,
                    LONG Alignment, LONG* pRC);                                              // 21
  HRESULT SetLogo(LONG Location, BSTR Data, LONG* pRC);                                      // 22
  HRESULT TransactionPrint(LONG Station, LONG Control, LONG* pRC);                           // 23
  HRESULT ValidateData(LONG Station, BSTR Data);                                             // 24
  HRESULT GetPropertyNumber(LONG PropIndex, LONG* pNumber);                                  // 25
  HRESULT SetPropertyNumber(LONG PropIndex, LONG Number);                                    // 26
  HRESULT GetPropertyString(LONG PropIndex, BSTR* pString);                                  // 27
  HRESULT SetPropertyString(LONG PropIndex, BSTR String);                                    // 28
  HRESULT COFreezeEvents(VARIANT_BOOL Freeze, LONG* pRC);                                    // 29

  // ---- internal: shared by the modules of the service object --------------------------

  // Numeric property storage by OPOS index (must be an index of kNumberProperties). Values
  // are kept as they read: a 16-bit property holds its sign-extended low 16 bits.
  int32_t& prop(int32_t pidx);
  int32_t prop(int32_t pidx) const;
  bool claimed() const { return prop(opos::PIDX_Claimed) != 0; }
  // Stores an outcome in ResultCode (and, when pRC is given and code is non-zero, in *pRC).
  // Returns code.
  int32_t report(int32_t code, LONG* pRC = nullptr);

  // String properties (null: no string).
  std::optional<std::u16string>& string_prop(int32_t pidx);

  // The one way to send bytes to the printer: while a transaction collects output
  // (write_to_buffer_flag 1) the bytes join transaction_buffer, else they become one job.
  void send_to_queue(const ByteSeq& bytes);
  // Queues bytes as a job of their own, never into a transaction (the drawer pipe).
  void queue_job(const ByteSeq& bytes);
  // Queues a drawer query job (its bytes start 10 04 01) and waits up to timeout_ms for the
  // worker to read the printer's answer; returns drawer_status then, 0 on time-out.
  int32_t query_drawer(const ByteSeq& query, int timeout_ms);

  // Writes straight to the link, outside the queue, after the job being written is done.
  // Returns the bytes written: n, or 0 when the link did not take them whole.
  size_t write_direct(const uint8_t* bytes, size_t n);
  // Sends the status query on the object's link and returns the printer's status byte as the
  // link reports it, or none when the printer did not answer within reply_bound_ms (a parallel
  // link keeps to its own bounds).
  std::optional<uint8_t> read_status_byte(int reply_bound_ms = kStatusReplyWaitMs);
  // Writes a job's bytes to the object's link (write_to_port). The whole job is written under
  // the link's WriterLock. False when the link refused the bytes (closed or gone, printer busy
  // past its bound) or the output was aborted.
  bool write_to_port(const uint8_t* bytes, size_t n);

  // Events, delivered at once on the calling thread through the control's dispatch pointer.
  void fire_status_update(int32_t value);
  void fire_output_complete(int32_t value);

  // This object's device name, transaction state, print mode and stored images.
  SoSessionState& session() { return session_; }

  TraceLog* trace() const { return trace_log_.get(); }
  IDispatch* control_dispatch() const { return control_dispatch_; }

  // Device entry as read by OpenService.
  const std::string& port_text() const { return port_; }
  const std::string& port_type() const { return port_type_; }
  int32_t baud_rate() const { return baud_rate_; }
  int32_t com_number() const { return com_number_; }

  // The link to the printer: built from the device entry by OpenService (a serial link that
  // names no port before that). A caller that keeps it across a later OpenService holds the
  // link it got; the object has moved on to the new one.
  std::shared_ptr<PrinterLink> shared_link() const;
  PrinterLink& link() const { return *shared_link(); }
  int32_t drawer_status() const { return drawer_status_.load(); }

  // Bounds of the shutdown and of the drawer reply (see lifecycle.cpp and queue_thread.cpp).
  static constexpr int kDrawerReplyWaitMs = 500;
  // How long a serial printer has to answer the health check's status query.
  static constexpr int kStatusReplyWaitMs = 300;
  // CloseService lets the worker write what is queued for at most this long, plus the
  // per-byte allowance below for every byte still queued.
  static constexpr int kDrainBaseMs = 2000;
  static constexpr int kDrainMinPerByteUs = 2000;
  // Milliseconds CloseService allows the worker to write queued_bytes at the configured
  // line speed.
  int drain_bound_ms(size_t queued_bytes) const;
  bool worker_running() const { return queue_thread_.joinable(); }
  size_t queued_jobs() const { return queue_.size(); }

 private:
  friend void Queue_Thread(CPOSPrinterSO* so);
  friend void Pipe_Thread(CPOSPrinterSO* so);

  void start_worker();
  void stop_worker(bool drain);
  void start_pipe();
  void stop_pipe();

  // Drawer query rendezvous between the caller of query_drawer and Queue_Thread (private to
  // this object: no named kernel object).
  // Drawer query jobs are numbered as they are queued (drawer_jobs_queued_, under
  // response_mutex_, so the numbers follow queue order); the worker counts the ones it has
  // answered in response_count_. A caller waits for the count to reach its job's number.
  std::mutex response_mutex_;
  std::condition_variable response_cv_;
  uint64_t response_count_ = 0;
  uint64_t drawer_jobs_queued_ = 0;
  bool worker_alive_ = false;  // under response_mutex_: a waiter gives up when the worker ends
  std::atomic<int32_t> drawer_status_{0};

  // Queues a copy of the bytes as one job, numbering drawer query jobs.
  void push_job(const uint8_t* bytes, size_t n);
  // The worker's side of the rendezvous: stores the mapped reply and wakes the waiter.
  void answer_drawer_query(int32_t status);
  // Set to make a job in progress stop between bytes (shutdown past its bound, destruction).
  std::atomic<bool> abort_output_{false};
  int32_t unknown_prop_ = 0;  // what prop() hands out for an index the table lacks

  OutputQueue queue_;
  std::unique_ptr<TraceLog> trace_log_;
  mutable std::mutex link_mutex_;  // guards the pointer link_, not the link
  std::shared_ptr<PrinterLink> link_;
  // The device entry's values the link was built from (OpenService only).
  std::string link_port_text_;
  std::string link_baud_text_;
  bool link_built_ = false;

  std::string port_;         // "Port", as read
  std::string baud_text_;    // "BaudRate", as read
  std::string port_type_;    // first three characters of Port
  int32_t baud_rate_ = 0;
  int32_t com_number_ = 0;

  int32_t props_[opos::kNumberPropertyCount] = {};
  std::optional<std::u16string> strings_[opos::kStringPropertyCount];

  IDispatch* control_dispatch_ = nullptr;  // kept without a reference
  SoSessionState session_;

  // This object's threads and their run flags.
  std::thread queue_thread_;
  std::atomic<int32_t> queue_run_flag_{0};
  std::thread pipe_thread_;
  std::atomic<int32_t> pipe_run_flag_{0};
  struct PipeState;
  struct PipeStateDeleter {
    void operator()(PipeState* p) const;  // defined in so/pipe
  };
  std::unique_ptr<PipeState, PipeStateDeleter> pipe_;  // the drawer pipe server's state
};

void Queue_Thread(CPOSPrinterSO* so);
void Pipe_Thread(CPOSPrinterSO* so);

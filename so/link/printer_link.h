// PrinterLink: the line from the service object to one printer, whatever carries it. The
// service object, its worker and the interactive check's dialog see a printer only through this
// interface; make_printer_link() builds the one link a device entry names, and nothing else in
// the service object looks at the kind of port.
//
// Adding a kind of port: one class implementing this interface, and one line in
// make_printer_link() (link_factory.cpp). The kinds: SerialLink (a COM port), ParallelLink
// (LPT1, LPT2), TcpLink and UsbLink (byte streams, on StreamLink), NullLink (an entry that
// names no port: no printer behind it).
//
// Threads and locks. The caller's thread (the methods, the health check, its dialog) and
// Queue_Thread use a link; the drawer pipe reaches it only through the queue. Every operation
// may be called from any of them. WriterLock() is the one-writer lock: whoever writes a whole
// job, or a request and its reply, holds it for the whole of it, so that writers never
// interleave and no reply is read by the wrong exchange. It is recursive, and the operations
// below that write take it themselves, so a caller that already holds it may call them.
// Every wait on the printer is bounded; no operation waits for ever, and no caller's wait for
// the lock either: the worker may hold it for a long job on a slow or stalled line, so every
// wait on the caller's side takes it with WriterLockWithin() and gives up after a bound. A
// wait for a printer that is still taking bytes is bounded by its progress, not by a total
// (a long job at the line's pace is never given up on).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "so/command_set.h"
#include "so/link/writer_mutex.h"

namespace device_registry {
struct PrinterEntry;
}

class PrinterLink {
 public:
  virtual ~PrinterLink() = default;

  // ---- open, close, reopen --------------------------------------------------------------
  // Makes the line usable with the settings of the device entry the link was built from
  // (ClaimDevice). True when usable, also when it already was (it keeps its settings then), and
  // for a link that holds no port (ParallelLink, NullLink). False when the port cannot be had:
  // missing, in use, refusing the settings, no printer answering the connection or found on
  // the bus (the reason in LastErrorText() or the trace).
  virtual bool OpenLink() = 0;
  // Lets go of the port; a no-op when it is not held. Waits for a transfer in progress to end
  // (a read waiting for a reply ends within its own bound).
  // CloseService and the object's destruction call it, and the interactive check before its
  // dialog drives the printer on a link of its own (with WriterLock() held).
  virtual bool Close() = 0;
  // Takes the port back after Close() with the same settings (the interactive check's end).
  virtual bool Reopen() = 0;
  // True while the port is held. A link without a port to hold reads false.
  virtual bool IsOpen() const = 0;

  // ---- the one-writer lock ----------------------------------------------------------------
  // The lock is fair: a caller waiting for it gets its turn before the worker's next job or
  // query (see WriterMutex).
  using WriterGuard = std::unique_lock<WriterMutex>;
  virtual WriterGuard WriterLock() = 0;
  // The lock, waited for no longer than bound_ms; the lock returned does not own the mutex
  // when the bound passed first.
  virtual WriterGuard WriterLockWithin(int bound_ms) = 0;
  // How long a caller (a method on the application's thread) waits for the lock before it
  // reports the printer as not answering: long enough for a short job, far shorter than a
  // stalled one.
  static constexpr int kCallerLockWaitMs = 2000;

  // ---- output ------------------------------------------------------------------------------
  // Writes a job's bytes (Queue_Thread, with WriterLock() held, and direct writes). Checks
  // *abort between two of its writes (a byte on the parallel port, a request on a serial line,
  // a piece of up to a megabyte on a stream) and stops when it is true. Returns false when the
  // job was not written whole: aborted, the port closed or gone, the printer busy past the
  // link's bound, or no printer behind the link (NullLink, a serial link not claimed).
  virtual bool WriteJob(const uint8_t* bytes, size_t n, const std::atomic<bool>* abort = nullptr) = 0;
  // Writes like WriteJob and returns how many of the bytes the printer has taken, in order
  // from the first: n when the job was written whole. A job that failed can go on from
  // bytes + the count without a byte sent twice. A link that cannot tell part of a job from
  // none keeps this, and counts only a whole job. A link with no printer behind it (NullLink,
  // a serial link not claimed) counts every byte: nothing is owed to a printer that is not
  // there, and no output error is raised for it.
  virtual size_t WriteCounted(const uint8_t* bytes, size_t n, const std::atomic<bool>* abort = nullptr) {
    return WriteJob(bytes, n, abort) ? n : 0;
  }

  // ---- the worker's runs of jobs ------------------------------------------------------------
  struct Piece {
    const uint8_t* data;
    size_t size;
  };
  // Told each count of further bytes the line took while a run is written.
  using TakenFn = std::function<void(size_t)>;
  // Writes the pieces, in order, as one stretch of output (the worker's run of jobs between two
  // exchanges), with WriterLock() held: in as few system writes as the link allows, *abort
  // checked between them, taken() told as the line takes more (so that CloseService sees a long
  // run move). Returns once the printer has the bytes, as far as the link can tell (a stream
  // link waits once, at the end, for the far end's acknowledgement), with the count of bytes
  // the printer has taken, in order from the first: all of them, or fewer when the link failed;
  // the rest can go again from there without a byte sent twice, as far as the system tells.
  // This default writes each piece with WriteCounted.
  //
  // With Delivery::OnItsWay a stream link does not wait for the acknowledgement: the run is
  // done once the system has taken it (no job of it needs its completion told, no reply is read
  // next). A line lost later fails the run that finds it, and what the earlier runs left on the
  // way is traced as lost.
  enum class Delivery { Confirmed, OnItsWay };
  virtual size_t WriteGather(const Piece* pieces, size_t count, const std::atomic<bool>* abort,
                             const TakenFn& taken, Delivery delivery = Delivery::Confirmed) {
    (void)delivery;
    size_t total = 0;
    for (size_t i = 0; i < count; ++i) {
      const size_t t = WriteCounted(pieces[i].data, pieces[i].size, abort);
      if (t > 0 && taken) taken(t);
      total += t;
      if (t < pieces[i].size) break;
    }
    return total;
  }

  // ---- requests and replies --------------------------------------------------------------
  // Writes a request and reads at most reply_cap bytes of the printer's reply, waiting no
  // longer than bound_ms for them (the parallel port keeps the bounds of its own handshakes
  // instead). Takes the lock for the whole exchange (WriterLockWithin(kCallerLockWaitMs)) and
  // drops stale input first, waiting for what an earlier request that came short may still
  // bring (OwedReply). Returns the bytes received; empty when the printer did not answer, the
  // request was not written or the lock stayed held past the bound. The serial link bounds the
  // whole call (SerialLink::kWholeBoundMs + bound_ms); a stream link bounds each step (the lock
  // and earlier output on its way within kCallerLockWaitMs, the late reply within
  // OwedReply::kLateReplyMaxMs, the request's write by the line's progress, the reply by
  // bound_ms). The NullLink answers nothing, at once.
  virtual std::vector<uint8_t> Exchange(const uint8_t* request, size_t n, size_t reply_cap,
                                        int bound_ms) = 0;
  // Sends the status query (10 04 01) and returns the printer's status byte as this link
  // reports it, waiting no longer than bound_ms on a line that has no bound of its own. None
  // when the printer did not answer, or when the lock stayed held past kCallerLockWaitMs (a job
  // on a stalled line). Takes the lock for the whole exchange.
  // This default is the exchange itself: its first answer that is no process ID reply
  // (PrinterAnswers, printer_answers.h), one byte.
  virtual std::optional<uint8_t> QueryStatus(int bound_ms);
  // True when QueryStatus returns the printer's own byte; false when the link maps the reply
  // by a rule that reads every unknown answer as cover open. The interactive check's dialog
  // takes only ready and cover open from a mapping link, and shows no result text for them.
  virtual bool CarriesRawStatus() const = 0;
  // For an exchange written as a job (the drawer query): drops bytes waiting from earlier
  // requests before the job (after an exchange whose reply came short, until the line has been
  // quiet for a while, so that the late reply is not read as the next one), and reads up to n reply bytes within bound_ms after it, both with
  // WriterLock() held across the job. A link that carries replies only inside an exchange
  // drops nothing and reads 0 bytes.
  virtual void DiscardInput() = 0;
  virtual size_t ReadReply(uint8_t* buffer, size_t n, int bound_ms) = 0;

  // The system's text for the last failure to open the port, for the trace; empty when the
  // link has none to tell.
  virtual std::string LastErrorText() const { return {}; }
  // The system's code for the last failure to open the port (the setup tool's probe shows it
  // beside the system's text); 0 when the link has none to tell.
  virtual int LastErrorCode() const { return 0; }

  // ---- line speed --------------------------------------------------------------------------
  // Microseconds one byte takes on the line at its configured speed (what the serial link sizes
  // and bounds its requests by); 0 when the link is not paced by a line speed.
  virtual int64_t ByteTimeUs() const = 0;
};

// A reply that came short: the bytes the printer still owes, and until when they may still
// come. The next request waits for them (reading and dropping them) before it is sent, so that
// no late reply is read as another exchange's; a printer that has not answered within
// kLateReplyMaxMs of the request is taken not to answer it at all.
class OwedReply {
 public:
  static constexpr int kLateReplyMaxMs = 2500;
  using Clock = std::chrono::steady_clock;

  // The request went at sent_at, wanting `wanted` bytes; `got` came within its bound.
  void settle(size_t wanted, size_t got, Clock::time_point sent_at) {
    if (got >= wanted) return;
    bytes_ += wanted - got;
    until_ = sent_at + std::chrono::milliseconds(kLateReplyMaxMs);
  }
  size_t bytes() const { return bytes_; }
  // Milliseconds the owed bytes may still take; 0 when nothing is owed or the time is past.
  int remaining_ms() const {
    if (bytes_ == 0) return 0;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until_ - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  }
  void paid(size_t n) { bytes_ -= n < bytes_ ? n : bytes_; }
  void forget() { bytes_ = 0; }

 private:
  size_t bytes_ = 0;
  Clock::time_point until_{};
};

// Takes m within bound_ms, in its turn; the lock returned owns it only when it was taken.
// Recursive: a thread that holds m takes it at once.
inline std::unique_lock<WriterMutex> lock_within(WriterMutex& m, int bound_ms) {
  if (m.try_lock_for(std::chrono::milliseconds(bound_ms))) return std::unique_lock(m, std::adopt_lock);
  return std::unique_lock(m, std::defer_lock);
}

// The link the device entry names: "LPT1" and "LPT2" exactly are the parallel ports, "USB" a
// USB printer, "TCP:host[:port]" a network printer, a COM port a serial port; anything else
// (no COM number) gets the NullLink, which has no printer behind it.
std::unique_ptr<PrinterLink> make_printer_link(const device_registry::PrinterEntry& entry);

// A link of the caller's own in place of the one a device entry names (a test's recording
// link): while a factory is set, make_printer_link returns what it builds. Returns the factory
// set before (empty: none); an empty factory puts the device entries' links back.
using PrinterLinkFactory = std::function<std::unique_ptr<PrinterLink>(const device_registry::PrinterEntry&)>;
PrinterLinkFactory set_printer_link_factory(PrinterLinkFactory factory);

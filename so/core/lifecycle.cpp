// CPOSPrinterSO's lifecycle: construction, OpenService, ClaimDevice, ReleaseDevice,
// CloseService, destruction, and the results the other modules store (report and the claim's
// gate). The state itself is in its parts: the property store (property_store.cpp), the link
// slot (link_slot.cpp), the worker's start and bounded stop (worker_control.cpp).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry.h"
#include "platform/text.h"
#include "platform/time.h"
#include "so/core/POSPrinterSO.h"
#include "so/registry/device_registry.h"
#include "so/render/text_encoding.h"

namespace {

using namespace opos;

// The capabilities OpenService switches on and CloseService switches off again.
constexpr int32_t kCapabilities[] = {
    PIDX_CapCoverSensor,     PIDX_CapRecBarCode,     PIDX_CapRecBitmap,   PIDX_CapRecBold,
    PIDX_CapRecDhigh,        PIDX_CapRecDwide,       PIDX_CapRecDwideDhigh, PIDX_CapRecEmptySensor,
    PIDX_CapRecLeft90,       PIDX_CapRecNearEndSensor, PIDX_CapRecPapercut, PIDX_CapRecPresent,
    PIDX_CapRecRight90,      PIDX_CapRecRotate180,   PIDX_CapRecUnderline, PIDX_CapTransaction,
};

using command_set::kIdentificationReply;
using command_set::kIdentify;
using command_set::kInitialize;
using command_set::kSelectPrinter;

// Waits that let the worker write a request and the printer act on it.
constexpr int kSelectWaitMs = 1000;
constexpr int kIdentifyWaitMs = 500;
constexpr int kInitializeWaitMs = 1000;

// " 5F 41 ...": each byte as a space and two hex digits.
std::string hex_bytes(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (const uint8_t b : bytes) {
    s += ' ';
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

std::string ansi(BSTR s) { return platform::wide_to_ansi(platform::bstr_view(s)); }

}  // namespace

SoInternals::SoInternals() {
  TraceLog::use_file_from_environment();
  prop(PIDX_State) = OPOS_S_CLOSED;
  prop(PIDX_RecLinesToPaperCut) = 5;
}

SoInternals::~SoInternals() { shut_down(); }

void SoInternals::shut_down() {
  // No event waits for the control any more, so a worker waiting for an error event's answer
  // goes on. What the application printed still reaches the printer, as CloseService lets it
  // (within the same bound, without the reset); then the queue is emptied. No thread outlives
  // the object.
  events_.close();
  pipe_.stop();
  stop_worker(true);
  link().Close();
}

CPOSPrinterSO::CPOSPrinterSO() = default;
// The threads stop while the whole object is still there: they call into it.
CPOSPrinterSO::~CPOSPrinterSO() { shut_down(); }

int32_t SoInternals::report(int32_t code, LONG* pRC) {
  prop(PIDX_ResultCode) = code;
  if (pRC && code != OPOS_SUCCESS) *pRC = code;
  return code;
}

std::optional<int32_t> SoInternals::refuse_unclaimed(LONG* pRC, bool store_closed) {
  if (claimed()) return std::nullopt;
  // An application that forgot the claim, or whose claim failed, is told so: nothing happened.
  if (prop(PIDX_State) != OPOS_S_CLOSED) return report(OPOS_E_NOTCLAIMED, pRC);
  return store_closed ? report(OPOS_SUCCESS) : OPOS_SUCCESS;
}

void SoInternals::start_worker() { worker_.start(this); }

bool SoInternals::stop_worker(bool drain) { return worker_.stop(drain, trace()); }

HRESULT CPOSPrinterSO::OpenService(BSTR DeviceClass, BSTR DeviceName, IDispatch* pDispatch,
                                   LONG* pRC) {
  const std::tm local = platform::local_time(std::time(nullptr));
  // The threads of an object opened before trace through the log they were started with: a
  // second OpenService keeps it.
  if (!trace_log_ || (!worker_.running() && !pipe_.started()))
    trace_log_ = std::make_unique<TraceLog>(MakeTraceLogFileName(local, platform::process_clock_ms()));

  const std::string device = ansi(DeviceName);
  // Where the trace goes, when nobody has said yet: $QORVA_TRACE, else the device entry's
  // "TraceFile" value; installed first, so that a failing open says why.
  TraceLog::use_file_from_environment();
  // A registry that others may write names no file for this process to write to either.
  if (!TraceLog::enabled() && platform::registry_trusted(nullptr)) {
    platform::RegKey key;
    if (platform::RegKey::open(platform::RegRoot::LocalMachine, device_registry::device_key_path("POSPrinter", device),
                               platform::RegAccess::Read, key) == platform::RegStatus::Ok)
      if (const auto file = key.get_string("TraceFile"); file && !file->empty() && !TraceLog::use_file(*file))
        std::fprintf(stderr, "QORVAPTR: cannot open the trace file %s\n", file->c_str());
  }
  SO_TRACE(trace(),
           "CPOSPrinterSO::OpenService(): DeviceClass = %s , DeviceName = %s , pDispatch = 0x%08X , "
           "*pRC = %d",
           ansi(DeviceClass).c_str(), device.c_str(),
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(pDispatch)), pRC ? static_cast<int>(*pRC) : 0);
  events_.open(pDispatch);
  device_.failure_reason.clear();

  const bool started_worker = !worker_.running();
  start_worker();
  {
    std::lock_guard lock(session_.mutex);
    session_.DeviceName = device;
  }

  device_registry::PrinterEntry entry;
  if (const auto status = device_registry::read_printer_entry(device, entry); status != device_registry::EntryStatus::Ok) {
    using device_registry::EntryStatus;
    device_.failure_reason = "HKEY_LOCAL_MACHINE\\" + device_registry::device_key_path("POSPrinter", device) + ": " +
                      (status == EntryStatus::NoDeviceKey ? "no such key"
                       : status == EntryStatus::Untrusted ? entry.refusal
                       : status == EntryStatus::NoPort    ? "no \"Port\" value"
                                                          : "no \"BaudRate\" value for a serial port");
    SO_TRACE(trace(), "CPOSPrinterSO::OpenService(): %s", device_.failure_reason.c_str());
    // Leave nothing running that this call started.
    if (started_worker) stop_worker(false);
    return report(OPOS_E_FAILURE, pRC);
  }
  // The same entry keeps the link it has; another gets a link of its own.
  link_.use_entry(entry);

  if (device_registry::read_prtcdr() && !pipe_.started()) pipe_.start(this);
  watch_.poll_setting = entry.status_poll_ms;
  device_.entry = std::move(entry);

  prop(PIDX_State) = OPOS_S_IDLE;
  prop(PIDX_DeviceEnabled) = 0;
  prop(PIDX_BinaryConversion) = 0;
  prop(PIDX_PowerNotify) = 0;
  prop(PIDX_PowerState) = OPOS_PS_UNKNOWN;
  prop(PIDX_ServiceObjectVersion) = 1007001;
  prop(PIDX_MapMode) = PTR_MM_DOTS;
  prop(PIDX_RotateSpecial) = PTR_RP_NORMAL;
  prop(PIDX_CartridgeNotify) = 0;
  prop(PIDX_CapCharacterSet) = 998;
  prop(PIDX_CapRecColor) = 1;
  for (int32_t cap : kCapabilities) prop(cap) = 1;
  prop(PIDX_CapRecPageMode) = 1;

  string_prop(PIDX_DeviceDescription) = u"RX10 POS Printer";
  string_prop(PIDX_ServiceObjectDescription) =
      platform::ansi_to_wide("Printer " + device + " OPOS SO version " + kServiceObjectVersionText);
  string_prop(PIDX_CheckHealthText) = u"Interactive Check : Canceled";
  string_prop(PIDX_CharacterSetList) = render::kCharacterSetList;
  string_prop(PIDX_RecBarCodeRotationList) = u"Normal, Right90, Left90, Rotate180";

  {
    // A transaction left open by an earlier session must not print in this one.
    std::lock_guard lock(session_.mutex);
    session_.write_to_buffer_flag = 0;
    session_.print_mode_byte = 0;
    session_.TRPBuffer_flag = 1;
    session_.transaction_buffer.clear();
  }
  if (pRC) *pRC = OPOS_SUCCESS;
  report(OPOS_SUCCESS);
  return OPOS_SUCCESS;
}

HRESULT CPOSPrinterSO::CloseService(LONG* pRC) {
  SO_TRACE(trace(), "CPOSPrinterSO::CloseService(): *pRC = %d", pRC ? static_cast<int>(*pRC) : 0);
  // No event reaches the control from here on, and an error event waiting for its answer gets
  // none, so the worker's drain is never held by it.
  events_.close();
  // The drawer pipe stops first, so that no client's job can follow the reset. A query it is
  // serving is still answered: the worker runs until the queue has drained.
  pipe_.stop();
  // The reset goes out as a job of its own even inside a transaction; it is the last job.
  if (worker_.running()) queue_job(ByteSeq(std::begin(kInitialize), std::end(kInitialize)));
  session_.code_table = 0;
  // Output the printer could not take is reported, not passed over.
  const bool delivered = stop_worker(true);

  prop(PIDX_State) = OPOS_S_CLOSED;
  watch_.power_reporting = false;
  watch_.poll_setting = 0;
  prop(PIDX_PowerState) = OPOS_PS_UNKNOWN;
  prop(PIDX_BinaryConversion) = 0;
  prop(PIDX_MapMode) = 0;
  prop(PIDX_RotateSpecial) = 0;
  prop(PIDX_CapCharacterSet) = 0;
  prop(PIDX_CapRecColor) = 0;
  for (int32_t cap : kCapabilities) prop(cap) = 0;
  prop(PIDX_ResultCode) = OPOS_E_CLOSED;

  link().Close();
  if (!delivered) {
    SO_TRACE(trace(), "CPOSPrinterSO::CloseService(): the printer did not take all the output");
    trace_log_.reset();
    return report(OPOS_E_FAILURE, pRC);
  }
  trace_log_.reset();
  return OPOS_SUCCESS;
}

HRESULT CPOSPrinterSO::ClaimDevice(LONG Timeout, LONG* pRC) {
  SO_TRACE(trace(), "CPOSPrinterSO::ClaimDevice(): Timeout = %d , *pRC = %d",
           static_cast<int>(Timeout), pRC ? static_cast<int>(*pRC) : 0);
  // Nothing to claim before OpenService has read the device entry.
  if (prop(PIDX_State) == OPOS_S_CLOSED) return report(OPOS_E_CLOSED, pRC);
  // The link stays open from the first claim to CloseService; a later claim uses it as it is.
  const std::shared_ptr<PrinterLink> link = shared_link();
  device_.failure_reason.clear();
  if (!link->OpenLink()) {
    device_.failure_reason = "cannot open " + device_.entry.port_text + ": " + link->LastErrorText();
    SO_TRACE(trace(), "CPOSPrinterSO::ClaimDevice(): %s", device_.failure_reason.c_str());
    return report(OPOS_E_FAILURE, pRC);
  }

  watch_.process_id_answers = 0;  // a printer on this line may answer differently from the last
  // The claim's requests are jobs of their own: they must reach the printer even while a
  // transaction collects print output.
  queue_job(ByteSeq(std::begin(kSelectPrinter), std::end(kSelectPrinter)));
  platform::sleep_ms(kSelectWaitMs);

  // The identification goes out under the link's writer lock, after the job being written,
  // and its reply is read in the same exchange (a parallel printer answers over the reverse
  // channel in the same transfer).
  uint8_t reply[sizeof kIdentificationReply] = {};
  // The lock is fair: behind drawer queries and short jobs the claim gets its turn. A line held
  // past the caller's bound (a long job, a stalled printer) says nothing about which printer
  // is there: that is a failure, not a wrong printer.
  auto writer = link->WriterLockWithin(PrinterLink::kCallerLockWaitMs);
  if (!writer.owns_lock()) {
    SO_TRACE(trace(), "CPOSPrinterSO::ClaimDevice(): the line stayed busy for %d ms (waiting for the writer lock); no identification sent",
             PrinterLink::kCallerLockWaitMs);
    return report(OPOS_E_FAILURE, pRC);
  }
  const std::vector<uint8_t> raw =
      link->Exchange(kIdentify, sizeof kIdentify, sizeof reply, kIdentifyWaitMs);
  writer.unlock();
  bool identified = raw.size() >= sizeof reply;
  if (identified) std::copy_n(raw.begin(), sizeof reply, reply);
  identified = identified && std::equal(std::begin(reply), std::end(reply), kIdentificationReply);

  if (!identified) {
    // The reply is shown as bytes: it is the printer's own identification, not a text.
    device_.failure_reason = raw.empty() ? "the printer did not answer the identification request within " +
                                        std::to_string(kIdentifyWaitMs) + " ms"
                                  : "the printer answered with a different printer's identification:" +
                                        hex_bytes(raw);
    SO_TRACE(trace(), "CPOSPrinterSO::ClaimDevice(): %s", device_.failure_reason.c_str());
    // A repeat claim that fails (the printer busy with a stalled job) leaves the claim this
    // object holds as it was: the output already queued and every later call still print.
    return report(OPOS_E_ILLEGAL, pRC);
  }
  platform::sleep_ms(kInitializeWaitMs);
  prop(PIDX_Claimed) = 1;
  // Reported before the initialisation reaches the worker (see report_hand_over).
  report(OPOS_SUCCESS, pRC);
  queue_job(ByteSeq(std::begin(kInitialize), std::end(kInitialize)));
  session_.code_table = 0;  // the power-on table
  return OPOS_SUCCESS;
}

HRESULT CPOSPrinterSO::ReleaseDevice(LONG* pRC) {
  SO_TRACE(trace(), "CPOSPrinterSO::ReleaseDevice(): *pRC = %d", pRC ? static_cast<int>(*pRC) : 0);
  prop(PIDX_Claimed) = 0;
  return report(OPOS_SUCCESS, pRC);
}

// The health check (internal and interactive) and its dialog.
#include <cstdio>
#include <optional>
#include <string>

#include "platform/text.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "so/core/POSPrinterSO.h"
#include "so/core/check_health_dlg.h"
#include "so/registry/device_registry.h"

namespace {

constexpr const char* kReportCaption = "RiruvURU";

std::string error_report(int32_t result_code, int32_t result_code_extended) {
  char text[160];
  std::snprintf(text, sizeof text,
                "Error occurred in calling the CheckHealth method:\n\nClaim(5000) = %d\n"
                "ResultCodeExtended = %d",
                static_cast<int>(result_code), static_cast<int>(result_code_extended));
  return text;
}

// Asks the printer on the object's own link for its status byte, outside the output queue: a
// job the worker is writing finishes first, and no job's bytes (or a drawer query's reply) come
// between the request and its answer. A serial printer has 300 ms to answer.
std::optional<uint8_t> query_status(SoInternals& so) {
  return so.read_status_byte(CCheckHealthDlg::kStatusReplyWaitMs);
}

void set_codes(SoInternals& so, int32_t result_code, int32_t result_code_extended) {
  so.prop(opos::PIDX_ResultCode) = result_code;
  so.prop(opos::PIDX_ResultCodeExtended) = result_code_extended;
}

void check_health_interactive(SoInternals& so) {
  const std::optional<uint8_t> status = query_status(so);
  if (status == opos::STATUS_READY) set_codes(so, opos::OPOS_SUCCESS, 0);
  else if (status == opos::STATUS_COVER_OPEN)
    set_codes(so, opos::OPOS_E_ILLEGAL, opos::OPOS_EPTR_COVER_OPEN);

  if (so.prop(opos::PIDX_ResultCodeExtended) != 0) {
    platform::MessageBoxSpec box;
    box.caption = kReportCaption;
    box.text = error_report(so.prop(opos::PIDX_ResultCode), so.prop(opos::PIDX_ResultCodeExtended));
    box.icon = platform::MsgIcon::Information;
    platform::message_box(box);
    return;
  }

  CCheckHealthDlg::Copies copies;
  copies.port = so.device_entry().port_text;
  {
    std::lock_guard lock(so.session().mutex);
    copies.device_name = so.session().DeviceName;
  }
  if (const auto& text = so.string_prop(opos::PIDX_CheckHealthText))
    copies.check_health_text = platform::wide_to_ansi(*text);
  copies.service_object_version = so.prop(opos::PIDX_ServiceObjectVersion);
  copies.result_code_extended = so.prop(opos::PIDX_ResultCodeExtended);
  copies.result_code = so.prop(opos::PIDX_ResultCode);
  copies.baud_rate = so.device_entry().baud_rate;
  copies.com_number = so.device_entry().com_number;
  CCheckHealthDlg dialog(std::move(copies));

  // The dialog drives the printer on a link of its own, so the object's link lets go of the
  // port while the dialog runs. Its writer lock stays held meanwhile: the worker finishes the
  // job it is writing before the port closes, and jobs queued while the dialog is open wait
  // for the port to be back instead of being dropped on a closed link; no job's bytes come
  // between the dialog's status request and its test receipt.
  // The wait for that lock is bounded like every wait of the caller's: a job on a stalled
  // printer holds it, and the printer is then reported as not answering instead.
  const std::shared_ptr<PrinterLink> link = so.shared_link();
  auto writer = link->WriterLockWithin(PrinterLink::kCallerLockWaitMs);
  if (!writer.owns_lock()) {
    SO_TRACE(so.trace(), "CPOSPrinterSO::CheckHealth(): the printer is busy with a job that does not end; not answering");
    set_codes(so, opos::OPOS_E_TIMEOUT, 0);
    platform::MessageBoxSpec box;
    box.caption = kReportCaption;
    box.text = error_report(opos::OPOS_E_TIMEOUT, 0);
    box.icon = platform::MsgIcon::Information;
    platform::message_box(box);
    return;
  }
  link->Close();
  platform::run_dialog(dialog);
  link->Reopen();
}

// The internal check's result, which it also leaves in ResultCode: 0 for a ready printer, 106
// with the extended code for an open cover or an empty receipt roll, 111 for a printer that did
// not answer within the bound (off, unplugged, or busy with a job that does not end). A byte
// that means none of these leaves the codes as they were.
int32_t check_health_internal(SoInternals& so) {
  const std::optional<uint8_t> status = query_status(so);
  if (!status) {
    SO_TRACE(so.trace(), "CPOSPrinterSO::CheckHealth(): no answer to the status query");
    set_codes(so, opos::OPOS_E_FAILURE, 0);
    return opos::OPOS_E_FAILURE;
  }
  if (status == opos::STATUS_READY) {
    set_codes(so, opos::OPOS_SUCCESS, 0);
    so.fire_status_update(opos::PTR_SUE_COVER_OK);
    so.fire_status_update(opos::PTR_SUE_REC_PAPEROK);
  } else if (status == opos::STATUS_COVER_OPEN) {
    set_codes(so, opos::OPOS_E_ILLEGAL, opos::OPOS_EPTR_COVER_OPEN);
    so.fire_status_update(opos::PTR_SUE_COVER_OPEN);
  } else if (status == opos::STATUS_REC_EMPTY) {
    set_codes(so, opos::OPOS_E_ILLEGAL, opos::OPOS_EPTR_REC_EMPTY);
    so.fire_status_update(opos::PTR_SUE_REC_EMPTY);
  } else {
    return opos::OPOS_SUCCESS;
  }
  return so.prop(opos::PIDX_ResultCode);
}

}  // namespace

// ---- the service object's methods ----------------------------------------------------------

HRESULT CPOSPrinterSO::CheckHealth(LONG Level, LONG* pRC) {
  SO_TRACE(trace(), "CPOSPrinterSO::CheckHealth(): Level = %d , *pRC = %d", static_cast<int>(Level),
           pRC ? static_cast<int>(*pRC) : 0);
  if (const auto refused = refuse_unclaimed(pRC, false)) return *refused;
  // The outcome is left in ResultCode and ResultCodeExtended; the internal check also returns
  // it (and writes a failure into pRC), so that a failure never reads as success.
  if (Level == opos::OPOS_CH_INTERACTIVE) check_health_interactive(*this);
  else if (Level == opos::OPOS_CH_INTERNAL) {
    const int32_t result = check_health_internal(*this);
    if (result != opos::OPOS_SUCCESS && pRC) *pRC = result;
    return result;
  }
  return S_OK;
}

// ---- the dialog ----------------------------------------------------------------------------

CCheckHealthDlg::CCheckHealthDlg(Copies copies) : copies_(std::move(copies)) {
  if (copies_.check_health_text.size() > kCheckHealthTextBytes - 1)
    copies_.check_health_text.resize(kCheckHealthTextBytes - 1);
}

void CCheckHealthDlg::on_init(platform::DialogView& view) {
  view.check_item(IDC_RADIO_RECEIPT, true);
}

void CCheckHealthDlg::on_command(int id, platform::DialogView& view) {
  if (id == IDC_CHECKHEALTH_START) OnStart(view);
  else if (id == IDC_CHECKHEALTH_CLOSE) OnClose(view);
}

void CCheckHealthDlg::show_result(platform::DialogView& view, const std::string& text) {
  view.check_item(IDC_RADIO_RECEIPT, true);
  view.set_item_text(IDC_EDIT_RESULT, text);
}

void CCheckHealthDlg::OnStart(platform::DialogView& view) {
  device_registry::PrinterEntry entry;
  entry.port_text = copies_.port;
  entry.com_number = copies_.com_number;
  entry.baud_rate = copies_.baud_rate;
  const std::unique_ptr<PrinterLink> link = make_printer_link(entry);

  // A port that cannot be opened reads no byte: the codes stay as they are.
  link->OpenLink();
  const std::optional<uint8_t> status = link->QueryStatus(kStatusReplyWaitMs);
  if (status == opos::STATUS_READY) {
    set_codes(opos::OPOS_SUCCESS, 0);
  } else if (status == opos::STATUS_REC_EMPTY && link->CarriesRawStatus()) {
    set_codes(opos::OPOS_E_ILLEGAL, opos::OPOS_EPTR_REC_EMPTY);
    show_result(view, "OPOS_E_ILLEGAL, OPOS_EPTR_REC_EMPTY");
  } else if (status == opos::STATUS_COVER_OPEN) {
    set_codes(opos::OPOS_E_ILLEGAL, opos::OPOS_EPTR_COVER_OPEN);
    if (link->CarriesRawStatus()) show_result(view, "OPOS_E_ILLEGAL, OPOS_EPTR_COVER_OPEN");
  }

  if (copies_.result_code_extended == 0) {
    if (print_test_receipt(*link)) {
      show_result(view, "OPOS_SUCCESS");
    } else {
      // The printer stopped taking the receipt (off, offline, stalled): said, not hidden.
      receipt_failed_ = true;
      set_codes(opos::OPOS_E_FAILURE, 0);
      show_result(view, "OPOS_E_FAILURE");
    }
  }
  link->Close();
  copies_.check_health_text = "Interactive Check : Complete";
}

bool CCheckHealthDlg::print_test_receipt(PrinterLink& link) {
  std::string receipt = "Interactive Check!\n";
  receipt += "XXXXX OPOS \n";
  receipt += "ServiceObjectVersion = " + std::to_string(copies_.service_object_version) + "\n";
  receipt += "DeviceName = " + copies_.device_name + "\n";
  receipt.append(std::begin(command_set::kFeedAndCut), std::end(command_set::kFeedAndCut));

  // One job: the link's bounds then hold for the receipt as a whole, and the first byte the
  // printer does not take ends it. A serial port that could not be opened has no printer
  // behind it and takes everything (its check reports as before).
  return link.WriteCounted(reinterpret_cast<const uint8_t*>(receipt.data()), receipt.size()) == receipt.size();
}

void CCheckHealthDlg::OnClose(platform::DialogView& view) {
  platform::MessageBoxSpec box;
  box.caption = kReportCaption;
  box.owner = view.window();
  if (copies_.result_code_extended != 0 || receipt_failed_) {
    box.text = error_report(copies_.result_code, copies_.result_code_extended);
  } else {
    box.text = "CheckHealth method successful.\n\nCheckHealthText = " + copies_.check_health_text +
               "\nResultCodeExtended = " + std::to_string(copies_.result_code_extended);
  }
  platform::message_box(box);
  view.end(IDC_CHECKHEALTH_CLOSE);
}

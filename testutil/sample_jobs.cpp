// The sample jobs. Every PrintNormal goes to the receipt station; ESC below is the 1B that
// starts an OPOS escape sequence.
#include "testutil/sample_jobs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/registry.h"
#include "platform/time.h"
#include "platform/ui.h"

namespace slipbench {

namespace {

const std::string ESC = "\x1B";

// Puts the arrow back when a job ends, whichever way it ends.
class ArrowOnExit {
 public:
  explicit ArrowOnExit(JobHost& host) : host_(host) {}
  ~ArrowOnExit() { host_.restore_arrow_cursor(); }
  ArrowOnExit(const ArrowOnExit&) = delete;
  ArrowOnExit& operator=(const ArrowOnExit&) = delete;

 private:
  JobHost& host_;
};

}  // namespace

std::string format_amount(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "$%.2f", value);
  return buf;
}

std::string padded_line(const std::string& text, const std::string& amount, int width) {
  const long pad = static_cast<long>(width) - static_cast<long>(text.size()) - static_cast<long>(amount.size());
  return text + std::string(pad > 0 ? static_cast<size_t>(pad) : 0, ' ') + amount;
}

std::string format_receipt_date(std::time_t when, bool utc) {
  const std::optional<std::tm> tm = platform::calendar_time(when, utc);
  if (!tm) return {};
  char buf[129];  // the date text holds at most 128 characters
  const size_t n = std::strftime(buf, sizeof buf, "%B %d, %Y  %p %I:%M", &*tm);
  return std::string(buf, n);
}

std::string receipt_date_text() {
  // Only a plain number of seconds counts, as the reproducible-builds convention has it.
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
    const std::string s = epoch;
    if (s.size() <= 18 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); }))
      return format_receipt_date(static_cast<std::time_t>(std::stoll(s)), true);
  }
  return format_receipt_date(std::time(nullptr), false);
}

std::optional<std::vector<std::string>> registered_devices() {
  platform::RegKey key;
  if (platform::RegKey::open(platform::RegRoot::LocalMachine, "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter",
                             platform::RegAccess::Read, key) != platform::RegStatus::Ok)
    return std::nullopt;
  std::vector<std::string> names;
  for (std::string& name : key.subkeys())
    if (name.size() <= 255) names.push_back(std::move(name));
  std::sort(names.begin(), names.end());
  return names;
}

void SampleJobs::message(const std::string& text) {
  ++failures_;
  platform::MessageBoxSpec box;
  box.caption = kAppTitle;
  box.text = text;
  box.owner = host_.owner_window();
  platform::message_box(box);
}

bool SampleJobs::open_sequence(const std::string& device_name) {
  // A message's second line says why, where the control does.
  auto with_reason = [this](std::string text) {
    if (const std::string why = printer_.FailureReason(); !why.empty()) text += "\n" + why;
    return text;
  };
  printer_.Open(device_name);
  if (printer_.GetResultCode() != OPOS_SUCCESS) {
    message(with_reason("Open error"));
    return false;
  }
  printer_.ClaimDevice(100);
  if (printer_.GetResultCode() != OPOS_SUCCESS) {
    message(with_reason("Claim error"));
    return false;
  }
  printer_.SetDeviceEnabled(true);
  if (printer_.GetResultCode() != OPOS_SUCCESS) {
    message("SetDevice error");
    return false;
  }
  printer_.SetMapMode(PTR_MM_DOTS);
  printer_.SetRecLetterQuality(true);
  if (printer_.GetCapRecBitmap()) {
    // The control may answer that it cannot take the bitmap yet: wait and try again, a few
    // times, pausing after each such answer.
    // The logo from the current directory, else from the program's data folders.
    const std::vector<std::string> folders = host_.data_folders();
    const std::optional<std::string> logo = find_data_file(kBitmapFile, folders);
    LONG rc = OPOS_SUCCESS;
    for (int tries = 0; tries < kBitmapTries; ++tries) {
      printer_.SetBitmap(1, PTR_S_RECEIPT, logo.value_or(kBitmapFile), 131, PTR_BM_LEFT);
      rc = printer_.GetResultCode();
      if (rc != OPOS_E_ILLEGAL || printer_.GetResultCodeExtended() != kBitmapBusyExtended) break;
      host_.pause_ms(kBitmapPauseMs);
    }
    if (rc != OPOS_SUCCESS) {
      message(logo ? std::string("Fails to set bitmap.")
                   : "Fails to set bitmap.\n" + missing_data_file_text("the logo", kBitmapFile, folders));
      return false;
    }
  }
  return true;
}

void SampleJobs::print_receipt(const std::string& date_text) {
  auto print = [this](const std::string& data) { printer_.PrintNormal(PTR_S_RECEIPT, data); };
  if (printer_.GetCapRecBitmap()) print(ESC + "|1B");
  print(ESC + "|N" + "123xxstreet, Taipei, Taiwan\n");
  print(ESC + "|rA" + "TEL 9999-99-9999   C#2\n");
  print(ESC + "|200uF");
  print(ESC + "|cA" + date_text + "\n");
  print(ESC + "|500uF");

  const int width = printer_.GetRecLineChars();
  int subtotal = 0;
  for (const ReceiptItem& item : kReceiptItems) {
    if (printer_.GetResultCode() != OPOS_SUCCESS) break;
    print(padded_line(item.name, format_amount(item.price), width) + "\n");
    subtotal += item.price;
  }
  const double total = subtotal * 1.05;
  print(ESC + "|200uF");
  print(ESC + "|bC" + padded_line("Before adding tax", format_amount(subtotal), width) + "\n");
  print(ESC + "|N" + ESC + "|uC" + padded_line("tax   5.0%", format_amount(subtotal * 0.05), width) + "\n");
  // Printed at double width: half as many characters fit.
  print(ESC + "|N" + ESC + "|bC" + ESC + "|2C" + padded_line("total", format_amount(total), width / 2) + "\n");
  print(ESC + "|N" + padded_line("Customer's payment", format_amount(200), width) + "\n");
  print(padded_line("Change", format_amount(200 - total), width) + "\n");
  if (printer_.GetCapRecBarCode())
    printer_.PrintBarCode(PTR_S_RECEIPT, "4902720005074", PTR_BCS_EAN13, 1000, printer_.GetRecLineWidth(),
                          PTR_BC_CENTER, PTR_BC_TEXT_BELOW);
  print(ESC + "|" + std::to_string(printer_.GetRecLinesToPaperCut()) + "lF");
  if (printer_.GetCapRecPapercut()) printer_.CutPaper(100);
}

void SampleJobs::sample_receipt() {
  ArrowOnExit arrow(host_);
  if (!printer_.GetCapRecPresent()) {
    message("This Printer doesn't have Receipt Station.");
    return;
  }
  host_.show_wait_cursor();
  const std::string date_text = receipt_date_text();  // the same on every retry
  printer_.SetAsyncMode(true);
  printer_.TransactionPrint(PTR_S_RECEIPT, PTR_TP_NORMAL);
  if (printer_.GetResultCode() != OPOS_SUCCESS) {
    message("Cannot use a POS Printer.");
    return;
  }
  for (;;) {
    print_receipt(date_text);
    if (printer_.GetResultCode() == OPOS_SUCCESS) return;
    ++failures_;
    platform::MessageBoxSpec box;
    box.caption = "OPOS SUMPLE";
    box.text = "Fails to output to a printer.\n\nRetry?";
    box.buttons = platform::MsgButtons::AbortRetryIgnore;
    box.icon = platform::MsgIcon::Question;
    box.owner = host_.owner_window();
    const platform::MsgAnswer answer = platform::message_box(box);
    if (answer == platform::MsgAnswer::Ignore) return;  // queued output stays
    printer_.ClearOutput();
    if (answer != platform::MsgAnswer::Retry) return;
  }
}

void SampleJobs::barcode_sheet() {
  ArrowOnExit arrow(host_);
  host_.show_wait_cursor();
  if (printer_.GetCapRecBarCode()) {
    for (const SheetBarcode& b : kSheetBarcodes) {
      printer_.PrintNormal(PTR_S_RECEIPT, ESC + "|N" + ESC + "|1fT" + b.label);
      // -14: the human-readable text above and below the bars.
      printer_.PrintBarCode(PTR_S_RECEIPT, b.data, b.symbology, 800, printer_.GetRecLineWidth(), PTR_BC_CENTER, -14);
    }
  }
  printer_.CutPaper(50);
  LONG state = printer_.GetState();
  for (int polls = 0; state != OPOS_S_IDLE; ++polls) {
    if (polls == kIdlePolls) {
      message("The printer did not finish its output within " + std::to_string(kIdlePolls * kIdlePollMs / 1000) +
              " seconds (State = " + std::to_string(state) + ").");
      return;
    }
    host_.pause_ms(kIdlePollMs);
    state = printer_.GetState();
  }
  printer_.TransactionPrint(PTR_S_RECEIPT, PTR_TP_NORMAL);
  const LONG rc = printer_.GetResultCode();
  if (rc != OPOS_SUCCESS) {
    const LONG extended = printer_.GetResultCodeExtended();
    message("Cannot use a POS Printer\nResultCode = " + std::to_string(rc) +
            "\nResultCodeExtended = " + std::to_string(extended));
    printer_.ClearOutput();
  }
}

void SampleJobs::bitmap_job() {
  ArrowOnExit arrow(host_);
  printer_.PrintNormal(PTR_S_RECEIPT, ESC + "|1B");
  printer_.PrintNormal(PTR_S_RECEIPT, ESC + "|10fP");
  // The colour logo, where it lies beside the monochrome one and the printer takes it
  // (PTR_BM_ASIS: one pixel a dot).
  const std::optional<std::string> colour_logo = find_data_file(kColourLogoFile, host_.data_folders());
  if (colour_logo &&
      printer_.SetBitmap(kColourLogoNumber, PTR_S_RECEIPT, *colour_logo, -11, PTR_BM_CENTER) == OPOS_SUCCESS &&
      printer_.GetResultCode() == OPOS_SUCCESS) {
    printer_.PrintNormal(PTR_S_RECEIPT, ESC + "|" + std::to_string(kColourLogoNumber) + "B");
    printer_.PrintNormal(PTR_S_RECEIPT, ESC + "|10fP");
  }
}

void SampleJobs::check_health() {
  ArrowOnExit arrow(host_);
  printer_.CheckHealth(OPOS_CH_INTERACTIVE);  // the service object shows its own dialog
}

void SampleJobs::exit() {
  printer_.ReleaseDevice();
  printer_.Close();
}

}  // namespace slipbench

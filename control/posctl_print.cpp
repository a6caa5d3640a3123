// posctl print: the steps of printing a file, and the text made from it.
#include "control/posctl_print.h"

#include <fstream>
#include <iterator>
#include <ostream>

#include "control/control_members.h"
#include "control/pos_printer_control.h"
#include "control/posctl_script.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "platform/ui_script.h"
#include "so/opos/opos.h"

namespace posctl {

namespace {

constexpr LONG kReceipt = 2;          // PTR_S_RECEIPT
constexpr LONG kTransaction = 11;     // PTR_TP_TRANSACTION
constexpr LONG kTransactionEnd = 12;  // PTR_TP_NORMAL
constexpr LONG kClaimTimeoutMs = 1000;
// Not 100 (1B 69, a cut where the paper stands): any other percentage feeds the last line past
// the cutter first (1D 56 42 00).
constexpr LONG kCutPercentage = 90;

std::string result_text(LONG rc) {
  std::string s = std::to_string(rc);
  if (const char* name = opos::result_name(rc)) s += std::string(" ") + name;
  return s;
}

class Printing {
 public:
  Printing(CPosPrinterControl& control, std::ostream& err) : control_(control), err_(err) {}

  // One step: true when it succeeded, else reported.
  bool step(const std::string& what, LONG result) {
    if (result == 0 && control_.ResultCode() == 0) return true;
    const LONG rc = result != 0 ? result : control_.ResultCode();
    err_ << "posctl: " << what << ": " << result_text(rc) << " (ResultCodeExtended " << control_.ResultCodeExtended()
         << ")\n";
    // The reason: the cause, then where it was read, each on a line of its own.
    for (const std::string& line : reason_lines(control_.FailureReason())) err_ << "posctl: " << line << '\n';
    return false;
  }

  bool write(const char* property, int32_t value) {
    const control::Property* p = control::find_property(property);
    if (!p) return false;
    control::put_property(control_, *p, control::Value::of_long(value));
    return step(std::string(property) + " = " + std::to_string(value), 0);
  }

 private:
  CPosPrinterControl& control_;
  std::ostream& err_;
};

}  // namespace

std::u16string print_text(const std::string& file_bytes) {
  std::u16string text = platform::utf8_to_utf16(file_bytes);
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\\' && i + 3 < text.size() && (text[i + 1] == u'x' || text[i + 1] == u'X') &&
        text[i + 2] == u'1' && (text[i + 3] == u'B' || text[i + 3] == u'b')) {
      out += u'\x1B';
      i += 3;
    } else {
      out += text[i];
    }
  }
  if (!out.empty() && out.back() != u'\n') out += u'\n';
  return out;
}

int print_file(const PrintOptions& options, Session& session, std::istream& stdin_stream, std::ostream& out,
               std::ostream& err) {
  std::string bytes;
  if (options.file == "-") {
    bytes.assign(std::istreambuf_iterator<char>(stdin_stream), std::istreambuf_iterator<char>());
  } else {
    std::ifstream file(options.file, std::ios::binary);
    if (!file) {
      err << "posctl: cannot read " << options.file << '\n';
      return 2;
    }
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  const std::u16string text = print_text(bytes);

  // The service object's message boxes are written out and take their default answer.
  platform::ScriptedUiHook ui;
  ui.on_event([&err](const platform::UiEvent& e) {
    if (e.kind == platform::UiEvent::Kind::MessageBox) err << "posctl: message \"" << e.caption << "\" \"" << e.text << "\"\n";
  });
  platform::UiHook* previous = platform::set_ui_hook(&ui);
  bool ok = true;
  {
    CPosPrinterControl control;
    // An error the worker meets on the way out is a failure of the print; the output goes.
    int output_errors = 0;
    control.set_error_handler([&](int32_t rc, int32_t rce, int32_t, int32_t) {
      ++output_errors;
      err << "posctl: the printer's output failed: " << result_text(rc) << " (ResultCodeExtended " << rce << ")\n";
      return opos::OPOS_ER_CLEAR;
    });
    Printing p(control, err);
    session.before_open(options.device);
    ok = p.step("Open " + options.device, control.Open(options.device)) &&
         p.step("ClaimDevice " + std::to_string(kClaimTimeoutMs), control.ClaimDevice(kClaimTimeoutMs)) &&
         p.write("DeviceEnabled", 1) &&
         (!options.character_set || p.write("CharacterSet", *options.character_set)) &&
         p.step("TransactionPrint", control.TransactionPrint(kReceipt, kTransaction));
    for (int copy = 0; ok && copy < options.copies; ++copy) {
      ok = p.step("PrintNormal", control.PrintNormal(kReceipt, text)) &&
           (options.no_cut || p.step("CutPaper", control.CutPaper(kCutPercentage)));
    }
    if (ok) ok = p.step("TransactionPrint", control.TransactionPrint(kReceipt, kTransactionEnd));
    if (control.is_open()) {
      control.ReleaseDevice();
      // Close waits for the output to have gone out.
      if (!p.step("Close", control.Close())) ok = false;
    }
    if (output_errors > 0) ok = false;
  }
  platform::set_ui_hook(previous);
  out.flush();
  return ok ? 0 : 1;
}

}  // namespace posctl

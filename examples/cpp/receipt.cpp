// Prints a short sales receipt with an EAN-13 barcode on a POS printer through the control:
// open, claim, enable, the receipt in one transaction, the cut, a wait for the printer to take
// it, release, close. Output is asynchronous: the transaction's OutputID comes back in the
// output complete event once the printer has the receipt. An output error (the printer
// stopped taking data: paper out, cover open, cable pulled) arrives as the error event; the
// answer is to retry twice, then to clear, which drops the receipt.
//
//   receipt [DEVICE]     (DEVICE: a POSPrinter device of the registry, RX10 unless given)
// Exit status: 0 printed, 1 not (the failing call and its result, or the error, are printed).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <qorva/pos_printer.h>

namespace {

class Events : public qorva::POSPrinterEvents {
 public:
  void ErrorEvent(int32_t ResultCode, int32_t ResultCodeExtended, int32_t ErrorLocus,
                  int32_t& ErrorResponse) override {
    ErrorResponse = retries_ < 2 ? qorva::OPOS_ER_RETRY : qorva::OPOS_ER_CLEAR;
    std::printf("error event: ResultCode %d, ResultCodeExtended %d, locus %d: %s\n", ResultCode,
                ResultCodeExtended, ErrorLocus, ErrorResponse == qorva::OPOS_ER_RETRY ? "retry" : "clear");
    std::fflush(stdout);
    if (ErrorResponse == qorva::OPOS_ER_CLEAR) cleared_ = true;
    ++retries_;
  }
  void OutputCompleteEvent(int32_t OutputID) override { completed_ = OutputID; }
  void StatusUpdateEvent(int32_t Data) override { std::printf("status update %d\n", Data); }

  bool cleared() const { return cleared_; }
  int32_t completed() const { return completed_; }

 private:
  // The handlers may run on another thread than main's.
  std::atomic<int> retries_{0};
  std::atomic<bool> cleared_{false};
  std::atomic<int32_t> completed_{0};
};

// Waits (at most 60 s) for the output complete event of output `id`, or for an error event
// answered with clear. A service object that numbers no output (OutputID 0) gives no such
// event: Close then waits for the printer to take what is queued.
bool wait_until_printed(qorva::POSPrinter& printer, const Events& events, int32_t id) {
  if (id == 0) return true;
  for (int i = 0; i < 600; ++i) {
    if (events.cleared()) {
      std::printf("the printer did not take the receipt: cleared\n");
      return false;
    }
    if (events.completed() >= id) return true;  // completions come in job order
    printer.GetState();  // a call into the control, which may deliver events waiting for it
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::printf("the printer did not take the receipt within 60 s\n");
  return false;
}

// Prints a failed call with the printer's result, and says whether the call succeeded.
bool check(qorva::POSPrinter& printer, const char* call, int32_t result) {
  if (result == qorva::OPOS_SUCCESS) return true;
  std::printf("%s failed: %d (ResultCodeExtended %d)\n", call, result, printer.GetResultCodeExtended());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string device = argc > 1 ? argv[1] : "RX10";
  Events events;
  qorva::POSPrinter printer(&events);

  if (!check(printer, "Open", printer.Open(device))) {
    if (!printer.OpenFailureReason().empty()) std::printf("  %s\n", printer.OpenFailureReason().c_str());
    return 1;
  }
  bool ok = check(printer, "ClaimDevice", printer.ClaimDevice(1000));
  if (ok) {
    printer.SetDeviceEnabled(true);
    ok = check(printer, "DeviceEnabled", printer.GetResultCode());
  }
  if (ok) {
    constexpr int32_t rec = qorva::PTR_S_RECEIPT;
    printer.SetMapMode(qorva::PTR_MM_DOTS);
    printer.SetAsyncMode(true);
    ok = check(printer, "TransactionPrint", printer.TransactionPrint(rec, qorva::PTR_TP_TRANSACTION)) &&
         check(printer, "PrintNormal",
               printer.PrintNormal(rec, "\x1B|cA\x1B|bC\x1B|2CQORVA MARKET\n\x1B|N"
                                        "\x1B|cA12 Harbour Road\n\n"
                                        "Coffee beans 500 g        7.90\n"
                                        "Oat milk 1 l              1.95\n"
                                        "\x1B|bCTOTAL                     9.85\x1B|N\n\n")) &&
         check(printer, "PrintBarCode",
               printer.PrintBarCode(rec, "4902720005074", qorva::PTR_BCS_EAN13, 120, printer.GetRecLineWidth(),
                                    qorva::PTR_BC_CENTER, qorva::PTR_BC_TEXT_BELOW)) &&
         check(printer, "PrintNormal", printer.PrintNormal(rec, "\x1B|cAThank you\n\x1B|4lF")) &&
         check(printer, "CutPaper", printer.CutPaper(qorva::PTR_CP_FULLCUT)) &&
         check(printer, "TransactionPrint", printer.TransactionPrint(rec, qorva::PTR_TP_NORMAL)) &&
         wait_until_printed(printer, events, printer.GetOutputID());
  }
  if (ok) std::printf("printed the receipt on %s\n", device.c_str());
  printer.ReleaseDevice();
  printer.Close();
  return ok ? 0 : 1;
}

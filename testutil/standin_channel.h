// The control stand-in as CPosprinter1's dispatch channel: each call goes to the stand-in's
// member of the same dispatch ID, as a late-bound client reaches the control.
#pragma once

#include "control/pos_printer_control.h"
#include "testutil/posprinter1.h"

namespace slipbench {

class StandinChannel final : public DispatchChannel {
 public:
  explicit StandinChannel(CPosPrinterControl& control) : control_(control) {}
  HRESULT invoke(DISPID dispid, WORD kind, ArgType result_type, const std::vector<Arg>& args,
                 Arg* result) override;
  std::string failure_reason() override { return control_.FailureReason(); }

 private:
  CPosPrinterControl& control_;
};

// A channel that owns its stand-in control.
class OwnedStandinChannel final : public DispatchChannel {
 public:
  OwnedStandinChannel() : channel_(control_) {}
  HRESULT invoke(DISPID dispid, WORD kind, ArgType result_type, const std::vector<Arg>& args,
                 Arg* result) override {
    return channel_.invoke(dispid, kind, result_type, args, result);
  }
  std::string failure_reason() override { return control_.FailureReason(); }
  CPosPrinterControl& control() { return control_; }

 private:
  CPosPrinterControl control_;
  StandinChannel channel_;
};

}  // namespace slipbench

// CPosprinter1's channel on Windows: late-bound IDispatch::Invoke on the control's dispatch
// interface, the arguments as VARIANTs (integers VT_I4, Booleans VT_BOOL, strings BSTRs
// converted from the ANSI code page), a property write with its DISPID_PROPERTYPUT argument.
// A control that answers to the name FailureReason (the control stand-in's COM object) gives
// why its last Open or ClaimDevice failed; another control gives no reason.
#pragma once

#include <optional>

#include <windows.h>
#include <oaidl.h>

#include "testutil/posprinter1.h"

namespace slipbench {

class IDispatchChannel final : public DispatchChannel {
 public:
  explicit IDispatchChannel(IDispatch* control);  // takes a reference of its own
  ~IDispatchChannel() override;
  IDispatchChannel(const IDispatchChannel&) = delete;
  IDispatchChannel& operator=(const IDispatchChannel&) = delete;

  HRESULT invoke(DISPID dispid, WORD kind, ArgType result_type, const std::vector<Arg>& args,
                 Arg* result) override;
  std::string failure_reason() override;

 private:
  IDispatch* control_;
  std::optional<DISPID> reason_id_;  // FailureReason's, once asked; DISPID_UNKNOWN: not offered
};

}  // namespace slipbench

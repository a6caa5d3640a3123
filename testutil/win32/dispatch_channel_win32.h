// CPosprinter1's channel on Windows: late-bound IDispatch::Invoke on the control's dispatch
// interface, the arguments as VARIANTs (integers VT_I4, Booleans VT_BOOL, strings BSTRs
// converted from the ANSI code page), a property write with its DISPID_PROPERTYPUT argument.
#pragma once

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

 private:
  IDispatch* control_;
};

}  // namespace slipbench

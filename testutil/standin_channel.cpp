// Calls of the stand-in by dispatch ID, with the values converted both ways.
#include "testutil/standin_channel.h"

#include "control/control_members.h"
#include "platform/text.h"

namespace slipbench {

HRESULT StandinChannel::invoke(DISPID dispid, WORD kind, ArgType result_type, const std::vector<Arg>& args,
                               Arg* result) {
  std::vector<control::Value> values;
  for (const Arg& a : args) {
    switch (a.type) {
      case ArgType::Long: values.push_back(control::Value::of_long(a.number)); break;
      case ArgType::Bool: values.push_back(control::Value::of_bool(a.number != 0)); break;
      case ArgType::String: values.push_back(control::Value::of_string(platform::ansi_to_wide(a.text))); break;
      case ArgType::Empty: return DISP_E_TYPEMISMATCH;
    }
  }
  control::Value out;
  const HRESULT hr = control::invoke(control_, dispid, kind, values, &out);
  if (hr != S_OK || !result) return hr;
  switch (result_type) {
    case ArgType::Empty: *result = Arg{}; break;
    case ArgType::Long: *result = Arg::of_long(out.number); break;
    case ArgType::Bool: *result = Arg::of_bool(out.number != 0); break;
    case ArgType::String: *result = Arg::of_string(platform::wide_to_ansi(out.text)); break;
  }
  return S_OK;
}

}  // namespace slipbench

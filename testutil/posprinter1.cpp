// CPosprinter1's calls: one dispatch call each, and the memory of a call that failed.
#include "testutil/posprinter1.h"

namespace slipbench {

HRESULT CPosprinter1::call(DISPID id, WORD kind, ArgType result_type, const std::vector<Arg>& args, Arg* result) {
  const HRESULT hr = channel_ ? channel_->invoke(id, kind, result_type, args, result) : E_POINTER;
  if (hr != S_OK) {
    last_failure_ = hr;
    failed_since_result_ = true;
  }
  return hr;
}

LONG CPosprinter1::method(DISPID id, const std::vector<Arg>& args) {
  Arg r;
  return call(id, DISPATCH_METHOD, ArgType::Long, args, &r) == S_OK ? r.number : 0;
}

LONG CPosprinter1::get_long(DISPID id) {
  Arg r;
  return call(id, DISPATCH_PROPERTYGET, ArgType::Long, {}, &r) == S_OK ? r.number : 0;
}

bool CPosprinter1::get_bool(DISPID id) {
  Arg r;
  return call(id, DISPATCH_PROPERTYGET, ArgType::Bool, {}, &r) == S_OK && r.number != 0;
}

void CPosprinter1::put(DISPID id, const Arg& value) {
  call(id, DISPATCH_PROPERTYPUT, ArgType::Empty, {value}, nullptr);
}

LONG CPosprinter1::GetResultCode() {
  const bool failed_before = failed_since_result_;
  Arg r;
  const bool read = call(dispid::ResultCode, DISPATCH_PROPERTYGET, ArgType::Long, {}, &r) == S_OK;
  failed_since_result_ = false;
  if (!read || failed_before) return OPOS_E_FAILURE;
  return r.number;
}

}  // namespace slipbench

// The shape of the DISPPARAMS an IDispatch::Invoke receives, checked before any argument is
// read: a caller may pass counts without the arrays they count, and the system's dispatch
// would follow them.
#pragma once

#include "platform/com.h"

namespace qorvaptr {

// E_INVALIDARG for no parameters at all, or for arguments or named arguments counted without
// their array; DISP_E_BADPARAMCOUNT for more named arguments than arguments; else S_OK.
inline HRESULT check_dispparams(const DISPPARAMS* params) {
  if (!params) return E_INVALIDARG;
  if (params->cArgs > 0 && !params->rgvarg) return E_INVALIDARG;
  if (params->cNamedArgs > 0 && !params->rgdispidNamedArgs) return E_INVALIDARG;
  if (params->cNamedArgs > params->cArgs) return DISP_E_BADPARAMCOUNT;
  return S_OK;
}

}  // namespace qorvaptr

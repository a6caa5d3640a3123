// What the COM frame of QORVAPTR asks of its system besides module_info.h: the type library and late-bound dispatch. Windows works from the module's resources
// and OLE Automation (win32/), other systems from the embedded script and the method table
// (posix/).
#pragma once

#include <string>

#include "so/com/IPOSPrinterSO.h"
#include "so/com/module_info.h"

namespace qorvaptr {

// IDispatch of IPOSPrinterSO.
HRESULT type_info_count(uint32_t* count);
HRESULT type_info(uint32_t index, LCID lcid, ITypeInfo** info);
HRESULT ids_of_names(LPOLESTR* names, uint32_t count, LCID lcid, DISPID* ids);
HRESULT invoke(IPOSPrinterSO* self, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
               EXCEPINFO* excep, uint32_t* arg_error);

}  // namespace qorvaptr

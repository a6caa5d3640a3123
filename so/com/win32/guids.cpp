// The identifiers of QORVAPTR.idl, defined once for everything that links the method table.
#include <initguid.h>

#include "so/com/IPOSPrinterSO.h"

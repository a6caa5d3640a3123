// The service object interface IPOSPrinterSO and the identifiers of QORVAPTR: on Windows the
// header that widl makes from QORVAPTR.idl; elsewhere declared from the method table, with the
// same identifiers (a Windows test compares them with the IDL's).
#pragma once

#include "platform/com.h"
#include "so/com/method_table.h"

// The identifiers as the build without the IDL's header knows them.
namespace qorvaptr::ids {
inline constexpr GUID kIPOSPrinterSO = {0x9D3F228A, 0x7927, 0x409B, {0x91, 0xE9, 0x73, 0xC7, 0x33, 0x89, 0x53, 0xFF}};
inline constexpr GUID kPOSPrinterSO = {0xD2B79A09, 0xA42C, 0x4F08, {0x97, 0xB8, 0x96, 0xE8, 0x92, 0xA3, 0xDF, 0x24}};
inline constexpr GUID kQORVAPTRLib = {0x39AAF31E, 0xC4FF, 0x445F, {0x91, 0x45, 0x91, 0xCD, 0xF6, 0xA5, 0x1A, 0xA2}};
inline constexpr GUID kIPOSPrinterSOEvents = {0xBF505C69, 0x119A, 0x42E4, {0xA4, 0xFE, 0xB7, 0x25, 0xF1, 0xD2, 0xB5, 0x1A}};
}  // namespace qorvaptr::ids

#ifdef _WIN32
#include "QORVAPTR_h.h"  // generated from QORVAPTR.idl at build time
#else

inline constexpr IID IID_IPOSPrinterSO = qorvaptr::ids::kIPOSPrinterSO;
inline constexpr CLSID CLSID_POSPrinterSO = qorvaptr::ids::kPOSPrinterSO;
inline constexpr GUID LIBID_QORVAPTRLib = qorvaptr::ids::kQORVAPTRLib;
inline constexpr IID DIID__IPOSPrinterSOEvents = qorvaptr::ids::kIPOSPrinterSOEvents;

struct IPOSPrinterSO : IDispatch {
  QORVA_IPOSPRINTERSO_METHODS(QORVA_SO_DECLARE_ROW)
 protected:
  ~IPOSPrinterSO() = default;
};

#endif

namespace qorvaptr {

// The identifiers as the registry writes them.
inline constexpr const char* kClsidText = "{D2B79A09-A42C-4F08-97B8-96E892A3DF24}";
inline constexpr const char* kProgId = "QORVAPTR.POSPrinterSO.1";
inline constexpr const char* kVersionIndependentProgId = "QORVAPTR.POSPrinterSO";

}  // namespace qorvaptr

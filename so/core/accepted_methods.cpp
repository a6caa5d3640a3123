// Three methods the service object accepts and does nothing with: ClearOutput, DirectIO and
// COFreezeEvents. The slip station's methods (BeginInsertion, EndInsertion, BeginRemoval,
// EndRemoval, ChangePrintSide), which do nothing either since the printer has no slip station,
// stand with the other station methods in print_methods.cpp.
#include "platform/text.h"
#include "so/core/POSPrinterSO.h"

// Queued jobs are not discarded: they are still written.
HRESULT CPOSPrinterSO::ClearOutput(LONG* pRC) {
  SO_TRACE(trace(), "CPOSPrinterSO::ClearOutput(): *pRC = %d", pRC ? static_cast<int>(*pRC) : 0);
  report(opos::OPOS_SUCCESS);
  return S_OK;
}

// No vendor commands are defined: the data and the string go back as they came.
HRESULT CPOSPrinterSO::DirectIO(LONG Command, LONG* pData, BSTR* pString, LONG* pRC) {
  SO_TRACE(trace(), "CPOSPrinterSO::DirectIO(): Command = %d , *pData = %d , *pString = %s , *pRC = %d",
           static_cast<int>(Command), pData ? static_cast<int>(*pData) : 0,
           pString ? platform::wide_to_ansi(platform::bstr_view(*pString)).c_str() : "",
           pRC ? static_cast<int>(*pRC) : 0);
  report(opos::OPOS_SUCCESS);
  return S_OK;
}

// Events are never held back: each is delivered when it is raised.
HRESULT CPOSPrinterSO::COFreezeEvents(VARIANT_BOOL Freeze, LONG* pRC) {
  SO_TRACE(trace(), "CPOSPrinterSO::COFreezeEvents(): Freeze = %d , *pRC = %d", static_cast<int>(Freeze),
           pRC ? static_cast<int>(*pRC) : 0);
  report(opos::OPOS_SUCCESS);
  return S_OK;
}

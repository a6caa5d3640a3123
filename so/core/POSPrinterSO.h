// CPOSPrinterSO: the POS printer service object. The public methods are those of the dispatch
// interface IPOSPrinterSO (dispatch IDs 1 to 29, in this order) with the argument types the
// interface exposes, so that the COM frame only forwards. What the modules of the service
// object share is its private base SoInternals (so_internal.h).
#pragma once

#include "so/core/so_internal.h"

class CPOSPrinterSO : private SoInternals {
 public:
  CPOSPrinterSO();
  ~CPOSPrinterSO();
  CPOSPrinterSO(const CPOSPrinterSO&) = delete;
  CPOSPrinterSO& operator=(const CPOSPrinterSO&) = delete;

  // ---- IPOSPrinterSO --------------------------------------------------------------------
  HRESULT OpenService(BSTR DeviceClass, BSTR DeviceName, IDispatch* pDispatch, LONG* pRC);  // 1
  HRESULT CloseService(LONG* pRC);                                                           // 2
  HRESULT ClaimDevice(LONG Timeout, LONG* pRC);                                              // 3
  HRESULT ReleaseDevice(LONG* pRC);                                                          // 4
  HRESULT CheckHealth(LONG Level, LONG* pRC);                                                // 5
  HRESULT ClearOutput(LONG* pRC);                                                            // 6
  HRESULT DirectIO(LONG Command, LONG* pData, BSTR* pString, LONG* pRC);                     // 7
  HRESULT BeginInsertion(LONG Timeout, LONG* pRC);                                           // 8
  HRESULT BeginRemoval(LONG Timeout, LONG* pRC);                                             // 9
  HRESULT ChangePrintSide(LONG Side, LONG* pRC);                                             // 10
  HRESULT CutPaper(LONG Percentage, LONG* pRC);                                              // 11
  HRESULT EndInsertion(LONG* pRC);                                                           // 12
  HRESULT EndRemoval(LONG* pRC);                                                             // 13
  HRESULT MarkFeed(LONG Type, LONG* pRC);                                                    // 14
  HRESULT PrintBarCode(LONG Station, BSTR Data, LONG Symbology, LONG Height, LONG Width,
                       LONG Alignment, LONG TextPosition, LONG* pRC);                        // 15
  HRESULT PrintBitmap(LONG Station, BSTR FileName, LONG Width, LONG Alignment, LONG* pRC);   // 16
  HRESULT PrintImmediate(LONG Station, BSTR Data, LONG* pRC);                                // 17
  HRESULT PrintNormal(LONG Station, BSTR Data, LONG* pRC);                                   // 18
  HRESULT PrintTwoNormal(LONG Stations, BSTR Data1, BSTR Data2, LONG* pRC);                  // 19
  HRESULT RotatePrint(LONG Station, LONG Rotation, LONG* pRC);                               // 20
  HRESULT SetBitmap(LONG BitmapNumber, LONG Station, BSTR FileName, LONG Width,
                    LONG Alignment, LONG* pRC);                                              // 21
  HRESULT SetLogo(LONG Location, BSTR Data, LONG* pRC);                                      // 22
  HRESULT TransactionPrint(LONG Station, LONG Control, LONG* pRC);                           // 23
  HRESULT ValidateData(LONG Station, BSTR Data);                                             // 24
  HRESULT GetPropertyNumber(LONG PropIndex, LONG* pNumber);                                  // 25
  HRESULT SetPropertyNumber(LONG PropIndex, LONG Number);                                    // 26
  HRESULT GetPropertyString(LONG PropIndex, BSTR* pString);                                  // 27
  HRESULT SetPropertyString(LONG PropIndex, BSTR String);                                    // 28
  HRESULT COFreezeEvents(VARIANT_BOOL Freeze, LONG* pRC);                                    // 29

 private:
  friend SoInternals& so_internals(CPOSPrinterSO& so);
};

// The internal side of an object, for the service object's modules and its tests.
inline SoInternals& so_internals(CPOSPrinterSO& so) { return so; }

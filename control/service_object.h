// The service object as the control sees it: the 29 methods of the service object interface,
// in dispatch order, and the one place where a ProgID becomes a service object. Today the
// ProgID of this package's printer service object creates CPOSPrinterSO in-process; activation
// by ProgID through the component model replaces the body of create_service_object and nothing
// else.
#pragma once

#include <memory>
#include <string>

#include "platform/com.h"

class ServiceObject {
 public:
  virtual ~ServiceObject() = default;

  virtual HRESULT OpenService(BSTR DeviceClass, BSTR DeviceName, IDispatch* pDispatch, LONG* pRC) = 0;
  virtual HRESULT CloseService(LONG* pRC) = 0;
  virtual HRESULT ClaimDevice(LONG Timeout, LONG* pRC) = 0;
  virtual HRESULT ReleaseDevice(LONG* pRC) = 0;
  virtual HRESULT CheckHealth(LONG Level, LONG* pRC) = 0;
  virtual HRESULT ClearOutput(LONG* pRC) = 0;
  virtual HRESULT DirectIO(LONG Command, LONG* pData, BSTR* pString, LONG* pRC) = 0;
  virtual HRESULT BeginInsertion(LONG Timeout, LONG* pRC) = 0;
  virtual HRESULT BeginRemoval(LONG Timeout, LONG* pRC) = 0;
  virtual HRESULT ChangePrintSide(LONG Side, LONG* pRC) = 0;
  virtual HRESULT CutPaper(LONG Percentage, LONG* pRC) = 0;
  virtual HRESULT EndInsertion(LONG* pRC) = 0;
  virtual HRESULT EndRemoval(LONG* pRC) = 0;
  virtual HRESULT MarkFeed(LONG Type, LONG* pRC) = 0;
  virtual HRESULT PrintBarCode(LONG Station, BSTR Data, LONG Symbology, LONG Height, LONG Width,
                               LONG Alignment, LONG TextPosition, LONG* pRC) = 0;
  virtual HRESULT PrintBitmap(LONG Station, BSTR FileName, LONG Width, LONG Alignment, LONG* pRC) = 0;
  virtual HRESULT PrintImmediate(LONG Station, BSTR Data, LONG* pRC) = 0;
  virtual HRESULT PrintNormal(LONG Station, BSTR Data, LONG* pRC) = 0;
  virtual HRESULT PrintTwoNormal(LONG Stations, BSTR Data1, BSTR Data2, LONG* pRC) = 0;
  virtual HRESULT RotatePrint(LONG Station, LONG Rotation, LONG* pRC) = 0;
  virtual HRESULT SetBitmap(LONG BitmapNumber, LONG Station, BSTR FileName, LONG Width,
                            LONG Alignment, LONG* pRC) = 0;
  virtual HRESULT SetLogo(LONG Location, BSTR Data, LONG* pRC) = 0;
  virtual HRESULT TransactionPrint(LONG Station, LONG Control, LONG* pRC) = 0;
  virtual HRESULT ValidateData(LONG Station, BSTR Data) = 0;
  virtual HRESULT GetPropertyNumber(LONG PropIndex, LONG* pNumber) = 0;
  virtual HRESULT SetPropertyNumber(LONG PropIndex, LONG Number) = 0;
  virtual HRESULT GetPropertyString(LONG PropIndex, BSTR* pString) = 0;
  virtual HRESULT SetPropertyString(LONG PropIndex, BSTR String) = 0;
  virtual HRESULT COFreezeEvents(VARIANT_BOOL Freeze, LONG* pRC) = 0;
};

// Creates the service object that a device entry's ProgID names; null for a ProgID that names
// no service object known here.
std::unique_ptr<ServiceObject> create_service_object(const std::string& progid);

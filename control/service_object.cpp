// The in-process service object: CPOSPrinterSO behind the control's view of it.
#include "control/service_object.h"

#include "so/core/POSPrinterSO.h"
#include "so/registry/device_registry.h"

namespace {

class DirectServiceObject final : public ServiceObject {
 public:
  HRESULT OpenService(BSTR DeviceClass, BSTR DeviceName, IDispatch* pDispatch, LONG* pRC) override {
    return so_.OpenService(DeviceClass, DeviceName, pDispatch, pRC);
  }
  HRESULT CloseService(LONG* pRC) override { return so_.CloseService(pRC); }
  HRESULT ClaimDevice(LONG Timeout, LONG* pRC) override { return so_.ClaimDevice(Timeout, pRC); }
  HRESULT ReleaseDevice(LONG* pRC) override { return so_.ReleaseDevice(pRC); }
  HRESULT CheckHealth(LONG Level, LONG* pRC) override { return so_.CheckHealth(Level, pRC); }
  HRESULT ClearOutput(LONG* pRC) override { return so_.ClearOutput(pRC); }
  HRESULT DirectIO(LONG Command, LONG* pData, BSTR* pString, LONG* pRC) override {
    return so_.DirectIO(Command, pData, pString, pRC);
  }
  HRESULT BeginInsertion(LONG Timeout, LONG* pRC) override { return so_.BeginInsertion(Timeout, pRC); }
  HRESULT BeginRemoval(LONG Timeout, LONG* pRC) override { return so_.BeginRemoval(Timeout, pRC); }
  HRESULT ChangePrintSide(LONG Side, LONG* pRC) override { return so_.ChangePrintSide(Side, pRC); }
  HRESULT CutPaper(LONG Percentage, LONG* pRC) override { return so_.CutPaper(Percentage, pRC); }
  HRESULT EndInsertion(LONG* pRC) override { return so_.EndInsertion(pRC); }
  HRESULT EndRemoval(LONG* pRC) override { return so_.EndRemoval(pRC); }
  HRESULT MarkFeed(LONG Type, LONG* pRC) override { return so_.MarkFeed(Type, pRC); }
  HRESULT PrintBarCode(LONG Station, BSTR Data, LONG Symbology, LONG Height, LONG Width,
                       LONG Alignment, LONG TextPosition, LONG* pRC) override {
    return so_.PrintBarCode(Station, Data, Symbology, Height, Width, Alignment, TextPosition, pRC);
  }
  HRESULT PrintBitmap(LONG Station, BSTR FileName, LONG Width, LONG Alignment, LONG* pRC) override {
    return so_.PrintBitmap(Station, FileName, Width, Alignment, pRC);
  }
  HRESULT PrintImmediate(LONG Station, BSTR Data, LONG* pRC) override {
    return so_.PrintImmediate(Station, Data, pRC);
  }
  HRESULT PrintNormal(LONG Station, BSTR Data, LONG* pRC) override {
    return so_.PrintNormal(Station, Data, pRC);
  }
  HRESULT PrintTwoNormal(LONG Stations, BSTR Data1, BSTR Data2, LONG* pRC) override {
    return so_.PrintTwoNormal(Stations, Data1, Data2, pRC);
  }
  HRESULT RotatePrint(LONG Station, LONG Rotation, LONG* pRC) override {
    return so_.RotatePrint(Station, Rotation, pRC);
  }
  HRESULT SetBitmap(LONG BitmapNumber, LONG Station, BSTR FileName, LONG Width, LONG Alignment,
                    LONG* pRC) override {
    return so_.SetBitmap(BitmapNumber, Station, FileName, Width, Alignment, pRC);
  }
  HRESULT SetLogo(LONG Location, BSTR Data, LONG* pRC) override { return so_.SetLogo(Location, Data, pRC); }
  HRESULT TransactionPrint(LONG Station, LONG Control, LONG* pRC) override {
    return so_.TransactionPrint(Station, Control, pRC);
  }
  HRESULT ValidateData(LONG Station, BSTR Data) override { return so_.ValidateData(Station, Data); }
  HRESULT GetPropertyNumber(LONG PropIndex, LONG* pNumber) override {
    return so_.GetPropertyNumber(PropIndex, pNumber);
  }
  HRESULT SetPropertyNumber(LONG PropIndex, LONG Number) override {
    return so_.SetPropertyNumber(PropIndex, Number);
  }
  HRESULT GetPropertyString(LONG PropIndex, BSTR* pString) override {
    return so_.GetPropertyString(PropIndex, pString);
  }
  HRESULT SetPropertyString(LONG PropIndex, BSTR String) override {
    return so_.SetPropertyString(PropIndex, String);
  }
  HRESULT COFreezeEvents(VARIANT_BOOL Freeze, LONG* pRC) override { return so_.COFreezeEvents(Freeze, pRC); }

 private:
  CPOSPrinterSO so_;
};

}  // namespace

// ProgIDs are registry key names, which compare without regard to case.
static bool same_progid(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return i == a.size() && !b[i];
}

std::unique_ptr<ServiceObject> create_service_object(const std::string& progid) {
  if (same_progid(progid, device_registry::kPrinterProgId) || same_progid(progid, device_registry::kPrinterVersionIndependentProgId))
    return std::make_unique<DirectServiceObject>();
  return nullptr;
}

// CPosPrinterControl: a stand-in for the standard POS printer control, the layer between an
// application and the service object. What it does for the service object: it finds the
// device entry by the name given to Open, creates the service object by the entry's ProgID,
// opens it with its own dispatch pointer, and passes the two events the service object raises
// ("SOStatusUpdate", "SOOutputComplete") on to the application. What it offers the
// application: the members of the standard control under their standard names.
//
// Result convention of the standard control: each method hands the service object a result
// argument set to OPOS_SUCCESS and returns the service object's own return value when that is
// non-zero, else the result argument. ResultCode and ResultCodeExtended are the service
// object's properties while it is open, and the control's own result of its last call while
// none is (Open's failure, or OPOS_E_CLOSED for a call on a closed control).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "control/service_object.h"
#include "platform/com.h"

class CPosPrinterControl {
 public:
  // Receives each event as the service object raises it, on the thread of the call that
  // raised it, named as the service object calls it.
  using EventHandler = std::function<void(const std::string& name, int32_t value)>;

  // Receives the error event ("SOError": ResultCode, ResultCodeExtended, ErrorLocus and the
  // response the service object proposes) and returns the response (OPOS_ER_RETRY,
  // OPOS_ER_CLEAR). Without one the control answers OPOS_ER_CLEAR.
  using ErrorHandler = std::function<int32_t(int32_t result_code, int32_t result_code_extended,
                                             int32_t locus, int32_t response)>;

  explicit CPosPrinterControl(EventHandler on_event = {});
  ~CPosPrinterControl();  // closes an open service object
  CPosPrinterControl(const CPosPrinterControl&) = delete;
  CPosPrinterControl& operator=(const CPosPrinterControl&) = delete;

  void set_event_handler(EventHandler on_event);
  void set_error_handler(ErrorHandler on_error);
  bool is_open() const { return so_ != nullptr; }

  // ---- methods of the standard control ----------------------------------------------------
  // DeviceName is a device key of the POSPrinter class, or a logical name: a value of that key
  // whose data is the device name. OPOS_E_NOSERVICE when no entry or no service object for
  // its ProgID is found, OPOS_E_ILLEGAL when already open, the service object's code (or
  // OPOS_E_FAILURE) when it cannot be opened.
  LONG Open(const std::string& DeviceName);
  // Why the last Open failed with OPOS_E_NOSERVICE (no entry, a ProgID not registered, a
  // module that cannot be loaded), for a console to show; empty after any other outcome.
  const std::string& OpenFailureReason() const { return open_failure_; }
  // Why the last Open or ClaimDevice failed, for a console or a log: the cause, then on a
  // second line where it was read ("the registry file ... holds the POSPrinter devices ...").
  // Empty after a success, and when nobody said why.
  const std::string& FailureReason() const { return failure_reason_; }
  // The device entry (or logical name) that Open finds for a name: false when there is none.
  // Gives the device name and the entry's ProgID.
  static bool FindDeviceEntry(const std::string& name, std::string* device, std::string* progid);
  LONG Close();  // closes the service object and lets it go
  LONG ClaimDevice(LONG Timeout);
  LONG ReleaseDevice();
  LONG CheckHealth(LONG Level);
  LONG ClearOutput();
  LONG DirectIO(LONG Command, LONG* pData, std::u16string* pString);
  LONG BeginInsertion(LONG Timeout);
  LONG BeginRemoval(LONG Timeout);
  LONG ChangePrintSide(LONG Side);
  LONG CutPaper(LONG Percentage);
  LONG EndInsertion();
  LONG EndRemoval();
  LONG MarkFeed(LONG Type);
  LONG PrintBarCode(LONG Station, const std::u16string& Data, LONG Symbology, LONG Height,
                    LONG Width, LONG Alignment, LONG TextPosition);
  LONG PrintBitmap(LONG Station, const std::u16string& FileName, LONG Width, LONG Alignment);
  LONG PrintImmediate(LONG Station, const std::u16string& Data);
  LONG PrintNormal(LONG Station, const std::u16string& Data);
  LONG PrintTwoNormal(LONG Stations, const std::u16string& Data1, const std::u16string& Data2);
  LONG RotatePrint(LONG Station, LONG Rotation);
  LONG SetBitmap(LONG BitmapNumber, LONG Station, const std::u16string& FileName, LONG Width,
                 LONG Alignment);
  LONG SetLogo(LONG Location, const std::u16string& Data);
  LONG TransactionPrint(LONG Station, LONG Control);
  LONG ValidateData(LONG Station, const std::u16string& Data);

  // ---- properties, by OPOS property index --------------------------------------------------
  // Numbers as the service object keeps them (a Boolean property of the standard reads 0 or 1
  // through control_members.h). While closed: State reads OPOS_S_CLOSED, ResultCode and
  // ResultCodeExtended the control's own result, every other property 0 or an empty string,
  // and a write does nothing but set the control's result to OPOS_E_CLOSED.
  LONG GetNumberProperty(int32_t pidx);
  void SetNumberProperty(int32_t pidx, LONG value);
  std::u16string GetStringProperty(int32_t pidx);
  void SetStringProperty(int32_t pidx, const std::u16string& value);
  LONG ResultCode();
  LONG ResultCodeExtended();
  LONG State();

  // ---- the service object's own methods, beyond the standard control's members -------------
  // COFreezeEvents is not offered to applications by the standard; the console calls it.
  LONG COFreezeEvents(bool Freeze);
  // The four property methods, called as they are (HRESULT returned; OPOS_E_CLOSED when no
  // service object is open).
  HRESULT SOGetPropertyNumber(LONG PropIndex, LONG* pNumber);
  HRESULT SOSetPropertyNumber(LONG PropIndex, LONG Number);
  HRESULT SOGetPropertyString(LONG PropIndex, std::u16string* pString, bool* is_null = nullptr);
  HRESULT SOSetPropertyString(LONG PropIndex, const std::u16string& String);

  // Any method of the service object but OpenService and CloseService (which Open and Close
  // make), by its row of the method table, with one slot per argument: for the four property
  // methods the service object's own return value, for the others the control's result
  // convention (the result argument's slot starts as OPOS_SUCCESS). OPOS_E_CLOSED when no
  // service object is open.
  LONG CallServiceObject(const so_methods::Method& method, so_methods::Slot* slots);

  // The dispatch pointer the control hands to OpenService.
  IDispatch* dispatch();

 private:
  class EventSink;
  template <class Call>
  LONG call(Call&& c);
  LONG own(LONG result);
  // A call the control refuses itself while a service object is open (a second Open): its
  // result is what ResultCode reads until the next call.
  LONG refuse(LONG result);
  static std::string service_object_reason(ServiceObject& so);

  platform::ComApartment apartment_;  // entered first, left last
  std::unique_ptr<EventSink> sink_;  // outlives the service object, which keeps its pointer
  std::unique_ptr<ServiceObject> so_;
  LONG own_result_ = 101;  // OPOS_E_CLOSED: nothing opened yet
  LONG own_result_extended_ = 0;
  bool refused_ = false;  // ResultCode reads own_result_ while a service object is open
  std::string open_failure_;
  std::string failure_reason_;
};

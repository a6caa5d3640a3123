// qorva::POSPrinter: the POS printer control for C++ applications on Linux. It offers the
// members of the standard OPOS POS printer control under their standard names (methods as they
// are, each property as GetName() and, where the standard lets an application write it,
// SetName()), finds the device entry in the registry, loads the service object registered for
// it and passes the service object's events to a POSPrinterEvents the application gives.
//
//   #include <qorva/pos_printer.h>
//   qorva::POSPrinter printer;
//   if (printer.Open("RX10") == qorva::OPOS_SUCCESS && printer.ClaimDevice(1000) == qorva::OPOS_SUCCESS) {
//     printer.SetDeviceEnabled(true);
//     printer.PrintNormal(qorva::PTR_S_RECEIPT, "\x1B|cAHello\n");
//     printer.ReleaseDevice();
//   }
//   printer.Close();
//
// Results follow the standard control: each method returns its OPOS result code (OPOS_SUCCESS,
// OPOS_E_ILLEGAL, ...), which GetResultCode() and GetResultCodeExtended() then give too. Text
// (print data, file names, device names) is UTF-8; the OPOS escape sequences are written as
// they are ("\x1B|bC", "\x1B|1lF", ...). Like the standard control, one object is used from one
// thread at a time.
//
// CMake: find_package(QorvaPOSPrinter) and target_link_libraries(app Qorva::POSPrinter);
// pkg-config: qorva-posprinter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "qorva/opos.h"

#define QORVA_POSPRINTER_API __attribute__((visibility("default")))

// The standard control's properties, by kind. Read and written (the standard's writable ones):
#define QORVA_POSPRINTER_BOOL_PROPERTIES_RW(X)                                                  \
  X(AsyncMode) X(AutoDisable) X(DataEventEnabled) X(DeviceEnabled) X(FlagWhenIdle)              \
  X(FreezeEvents) X(JrnLetterQuality) X(RecLetterQuality) X(SlpLetterQuality)
#define QORVA_POSPRINTER_LONG_PROPERTIES_RW(X)                                                  \
  X(BinaryConversion) X(CartridgeNotify) X(CharacterSet) X(JrnCurrentCartridge)                 \
  X(JrnLineChars) X(JrnLineHeight) X(JrnLineSpacing) X(MapMode) X(PowerNotify)                  \
  X(RecCurrentCartridge) X(RecLineChars) X(RecLineHeight) X(RecLineSpacing) X(RotateSpecial)    \
  X(SlpCurrentCartridge) X(SlpLineChars) X(SlpLineHeight) X(SlpLineSpacing)
// Read only:
#define QORVA_POSPRINTER_BOOL_PROPERTIES_RO(X)                                                  \
  X(Claimed) X(CoverOpen) X(JrnEmpty) X(JrnNearEnd) X(RecEmpty) X(RecNearEnd) X(SlpEmpty)       \
  X(SlpNearEnd) X(CapConcurrentJrnRec) X(CapConcurrentJrnSlp) X(CapConcurrentRecSlp)            \
  X(CapCoverSensor) X(CapJrn2Color) X(CapJrnBold) X(CapJrnDhigh) X(CapJrnDwide)                 \
  X(CapJrnDwideDhigh) X(CapJrnEmptySensor) X(CapJrnItalic) X(CapJrnNearEndSensor)               \
  X(CapJrnPresent) X(CapJrnUnderline) X(CapRec2Color) X(CapRecBarCode) X(CapRecBitmap)          \
  X(CapRecBold) X(CapRecDhigh) X(CapRecDwide) X(CapRecDwideDhigh) X(CapRecEmptySensor)          \
  X(CapRecLeft90) X(CapRecNearEndSensor) X(CapRecPapercut) X(CapRecPresent) X(CapRecRight90)    \
  X(CapRecRotate180) X(CapRecStamp) X(CapRecUnderline) X(CapSlp2Color) X(CapSlpBarCode)         \
  X(CapSlpBitmap) X(CapSlpBold) X(CapSlpDhigh) X(CapSlpDwide) X(CapSlpDwideDhigh)               \
  X(CapSlpEmptySensor) X(CapSlpFullslip) X(CapSlpItalic) X(CapSlpLeft90)                        \
  X(CapSlpNearEndSensor) X(CapSlpPresent) X(CapSlpRight90) X(CapSlpRotate180)                   \
  X(CapSlpUnderline) X(CapTransaction) X(CapSlpBothSidesPrint) X(CapRecPageMode)
#define QORVA_POSPRINTER_LONG_PROPERTIES_RO(X)                                                  \
  X(DataCount) X(ErrorLevel) X(ErrorStation) X(JrnCartridgeState) X(JrnLineWidth) X(OutputID)   \
  X(PowerState) X(RecCartridgeState) X(RecLinesToPaperCut) X(RecLineWidth)                      \
  X(RecSidewaysMaxChars) X(RecSidewaysMaxLines) X(ServiceObjectVersion) X(SlpCartridgeState)    \
  X(SlpLinesNearEndToEnd) X(SlpLineWidth) X(SlpMaxLines) X(SlpPrintSide)                        \
  X(SlpSidewaysMaxChars) X(SlpSidewaysMaxLines) X(CapCharacterSet) X(CapJrnCartridgeSensor)     \
  X(CapJrnColor) X(CapRecCartridgeSensor) X(CapRecColor) X(CapRecMarkFeed)                      \
  X(CapSlpCartridgeSensor) X(CapSlpColor)
#define QORVA_POSPRINTER_STRING_PROPERTIES_RO(X)                                                \
  X(CheckHealthText) X(DeviceDescription) X(DeviceName) X(ServiceObjectDescription)             \
  X(CharacterSetList) X(JrnLineCharsList) X(RecLineCharsList) X(SlpLineCharsList)               \
  X(ErrorString) X(FontTypefaceList) X(RecBarCodeRotationList) X(SlpBarCodeRotationList)

namespace qorva {

// The events of the standard control. Override the ones wanted; each is called as the service
// object raises it, on the thread that raises it (a call of the application's, or the service
// object's output thread for an error the printer meets later), so keep the handlers short.
class QORVA_POSPRINTER_API POSPrinterEvents {
 public:
  virtual ~POSPrinterEvents();
  // Data: a status the printer reported (PTR_SUE_COVER_OPEN, PTR_SUE_REC_EMPTY, ...,
  // PTR_SUE_IDLE).
  virtual void StatusUpdateEvent(int32_t Data);
  // OutputID: the asynchronous output that is done.
  virtual void OutputCompleteEvent(int32_t OutputID);
  // Output the printer did not take: answer with ErrorResponse (OPOS_ER_RETRY, or
  // OPOS_ER_CLEAR to drop it, the proposal it comes with unless changed).
  virtual void ErrorEvent(int32_t ResultCode, int32_t ResultCodeExtended, int32_t ErrorLocus,
                          int32_t& ErrorResponse);
};

class QORVA_POSPRINTER_API POSPrinter {
 public:
  // events: not owned; it must outlive the POSPrinter or be replaced by SetEvents first.
  explicit POSPrinter(POSPrinterEvents* events = nullptr);
  ~POSPrinter();  // closes a device left open
  POSPrinter(const POSPrinter&) = delete;
  POSPrinter& operator=(const POSPrinter&) = delete;

  void SetEvents(POSPrinterEvents* events);

  // ---- methods -------------------------------------------------------------------------
  // DeviceName: a device of the POSPrinter class in the registry, or a logical name of one.
  int32_t Open(std::string_view DeviceName);
  // Why the last Open found no service object (no such device entry, a ProgID not registered,
  // a library that cannot be loaded), for a message; empty after any other outcome.
  std::string OpenFailureReason() const;
  int32_t Close();
  int32_t ClaimDevice(int32_t Timeout);
  int32_t ReleaseDevice();
  int32_t CheckHealth(int32_t Level);
  int32_t ClearOutput();
  int32_t DirectIO(int32_t Command, int32_t& pData, std::string& pString);
  int32_t BeginInsertion(int32_t Timeout);
  int32_t BeginRemoval(int32_t Timeout);
  int32_t ChangePrintSide(int32_t Side);
  int32_t CutPaper(int32_t Percentage);
  int32_t EndInsertion();
  int32_t EndRemoval();
  int32_t MarkFeed(int32_t Type);
  int32_t PrintBarCode(int32_t Station, std::string_view Data, int32_t Symbology, int32_t Height,
                       int32_t Width, int32_t Alignment, int32_t TextPosition);
  int32_t PrintBitmap(int32_t Station, std::string_view FileName, int32_t Width, int32_t Alignment);
  int32_t PrintImmediate(int32_t Station, std::string_view Data);
  int32_t PrintNormal(int32_t Station, std::string_view Data);
  int32_t PrintTwoNormal(int32_t Stations, std::string_view Data1, std::string_view Data2);
  int32_t RotatePrint(int32_t Station, int32_t Rotation);
  int32_t SetBitmap(int32_t BitmapNumber, int32_t Station, std::string_view FileName, int32_t Width,
                    int32_t Alignment);
  int32_t SetLogo(int32_t Location, std::string_view Data);
  int32_t TransactionPrint(int32_t Station, int32_t Control);
  int32_t ValidateData(int32_t Station, std::string_view Data);

  // ---- properties ----------------------------------------------------------------------
  // While no device is open: GetState() is OPOS_S_CLOSED, GetResultCode() the control's own
  // result, every other property false, 0 or empty, and a Set only makes the result
  // OPOS_E_CLOSED. A Set's outcome is GetResultCode().
  int32_t GetResultCode();
  int32_t GetResultCodeExtended();
  int32_t GetState();

#define QORVA_POSPRINTER_GET_BOOL(name) bool Get##name();
#define QORVA_POSPRINTER_GET_LONG(name) int32_t Get##name();
#define QORVA_POSPRINTER_GET_STRING(name) std::string Get##name();
#define QORVA_POSPRINTER_RW_BOOL(name) bool Get##name(); void Set##name(bool value);
#define QORVA_POSPRINTER_RW_LONG(name) int32_t Get##name(); void Set##name(int32_t value);
  QORVA_POSPRINTER_BOOL_PROPERTIES_RW(QORVA_POSPRINTER_RW_BOOL)
  QORVA_POSPRINTER_LONG_PROPERTIES_RW(QORVA_POSPRINTER_RW_LONG)
  QORVA_POSPRINTER_BOOL_PROPERTIES_RO(QORVA_POSPRINTER_GET_BOOL)
  QORVA_POSPRINTER_LONG_PROPERTIES_RO(QORVA_POSPRINTER_GET_LONG)
  QORVA_POSPRINTER_STRING_PROPERTIES_RO(QORVA_POSPRINTER_GET_STRING)
#undef QORVA_POSPRINTER_GET_BOOL
#undef QORVA_POSPRINTER_GET_LONG
#undef QORVA_POSPRINTER_GET_STRING
#undef QORVA_POSPRINTER_RW_BOOL
#undef QORVA_POSPRINTER_RW_LONG

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The library's version, "MAJOR.MINOR.PATCH.TWEAK" of the package.
QORVA_POSPRINTER_API const char* Version();

}  // namespace qorva

// qorva::POSPrinter over the control stand-in: the members by name onto CPosPrinterControl,
// UTF-8 text to the control's wide strings, and the control's events to POSPrinterEvents.
#include "qorva/pos_printer.h"

#include <atomic>
#include <string_view>

#include "control/pos_printer_control.h"
#include "platform/text.h"
#include "so/opos/opos.h"
#include "so/opos/property_table.h"

namespace qorva {

namespace {

// The property index of a standard name, found in the service object's table when this file
// is compiled: a name the table lacks does not build.
constexpr int32_t number_index(std::string_view name) {
  for (const auto& p : opos::kNumberProperties)
    if (name == p.name) return p.index;
  return -1;
}
constexpr int32_t string_index(std::string_view name) {
  for (const auto& p : opos::kStringProperties)
    if (name == p.name) return p.index;
  return -1;
}
constexpr bool is_boolean(std::string_view name) {
  for (const auto& p : opos::kNumberProperties)
    if (name == p.name) return p.width == 16;
  return false;
}

// The public numbers are the service object's.
static_assert(OPOS_E_ILLEGAL == opos::OPOS_E_ILLEGAL && OPOS_E_FAILURE == opos::OPOS_E_FAILURE &&
              OPOS_E_EXTENDED == opos::OPOS_E_EXTENDED && OPOS_EPTR_REC_EMPTY == opos::OPOS_EPTR_REC_EMPTY);
static_assert(OPOS_S_ERROR == opos::OPOS_S_ERROR && OPOS_ER_RETRY == opos::OPOS_ER_RETRY &&
              OPOS_ER_CLEAR == opos::OPOS_ER_CLEAR && OPOS_EL_OUTPUT == opos::OPOS_EL_OUTPUT);
static_assert(PTR_S_RECEIPT == opos::PTR_S_RECEIPT && PTR_MM_DOTS == opos::PTR_MM_DOTS &&
              PTR_TP_TRANSACTION == opos::PTR_TP_TRANSACTION && PTR_TP_NORMAL == opos::PTR_TP_NORMAL);
static_assert(PTR_BCS_EAN13 == opos::PTR_BCS_EAN13 && PTR_BCS_Code128 == opos::PTR_BCS_Code128 &&
              PTR_BC_CENTER == opos::PTR_BC_CENTER && PTR_BC_TEXT_BELOW == opos::PTR_BC_TEXT_BELOW);
static_assert(PTR_BM_CENTER == opos::PTR_BM_CENTER && PTR_RP_ROTATE180 == opos::PTR_RP_ROTATE180 &&
              PTR_SUE_REC_EMPTY == opos::PTR_SUE_REC_EMPTY && PTR_SUE_COVER_OPEN == opos::PTR_SUE_COVER_OPEN);

std::u16string wide(std::string_view utf8) { return platform::utf8_to_utf16(utf8); }
std::string narrow(const std::u16string& text) { return platform::utf16_to_utf8(text); }

}  // namespace

POSPrinterEvents::~POSPrinterEvents() = default;
void POSPrinterEvents::StatusUpdateEvent(int32_t) {}
void POSPrinterEvents::OutputCompleteEvent(int32_t) {}
void POSPrinterEvents::ErrorEvent(int32_t, int32_t, int32_t, int32_t&) {}

struct POSPrinter::Impl {
  // Read by the event handlers, which may run on the service object's thread; declared
  // before the control, so that it outlives the control's closing of the service object.
  std::atomic<POSPrinterEvents*> events{nullptr};
  CPosPrinterControl control;

  int32_t number(int32_t index) { return control.GetNumberProperty(index); }
  void set_number(int32_t index, int32_t value) { control.SetNumberProperty(index, value); }
};

POSPrinter::POSPrinter(POSPrinterEvents* events) : impl_(std::make_unique<Impl>()) {
  Impl* impl = impl_.get();
  impl->events = events;
  impl->control.set_event_handler([impl](const std::string& name, int32_t value) {
    POSPrinterEvents* events = impl->events;
    if (!events) return;
    if (name == "SOStatusUpdate") events->StatusUpdateEvent(value);
    else if (name == "SOOutputComplete") events->OutputCompleteEvent(value);
  });
  impl->control.set_error_handler([impl](int32_t rc, int32_t rce, int32_t locus, int32_t response) {
    if (POSPrinterEvents* events = impl->events) events->ErrorEvent(rc, rce, locus, response);
    return response;
  });
}

POSPrinter::~POSPrinter() = default;

void POSPrinter::SetEvents(POSPrinterEvents* events) { impl_->events = events; }

int32_t POSPrinter::Open(std::string_view DeviceName) { return impl_->control.Open(std::string(DeviceName)); }
std::string POSPrinter::OpenFailureReason() const { return impl_->control.OpenFailureReason(); }
int32_t POSPrinter::Close() { return impl_->control.Close(); }
int32_t POSPrinter::ClaimDevice(int32_t Timeout) { return impl_->control.ClaimDevice(Timeout); }
int32_t POSPrinter::ReleaseDevice() { return impl_->control.ReleaseDevice(); }
int32_t POSPrinter::CheckHealth(int32_t Level) { return impl_->control.CheckHealth(Level); }
int32_t POSPrinter::ClearOutput() { return impl_->control.ClearOutput(); }
int32_t POSPrinter::DirectIO(int32_t Command, int32_t& pData, std::string& pString) {
  LONG data = pData;
  std::u16string text = wide(pString);
  const int32_t result = impl_->control.DirectIO(Command, &data, &text);
  pData = data;
  pString = narrow(text);
  return result;
}
int32_t POSPrinter::BeginInsertion(int32_t Timeout) { return impl_->control.BeginInsertion(Timeout); }
int32_t POSPrinter::BeginRemoval(int32_t Timeout) { return impl_->control.BeginRemoval(Timeout); }
int32_t POSPrinter::ChangePrintSide(int32_t Side) { return impl_->control.ChangePrintSide(Side); }
int32_t POSPrinter::CutPaper(int32_t Percentage) { return impl_->control.CutPaper(Percentage); }
int32_t POSPrinter::EndInsertion() { return impl_->control.EndInsertion(); }
int32_t POSPrinter::EndRemoval() { return impl_->control.EndRemoval(); }
int32_t POSPrinter::MarkFeed(int32_t Type) { return impl_->control.MarkFeed(Type); }
int32_t POSPrinter::PrintBarCode(int32_t Station, std::string_view Data, int32_t Symbology, int32_t Height,
                                 int32_t Width, int32_t Alignment, int32_t TextPosition) {
  return impl_->control.PrintBarCode(Station, wide(Data), Symbology, Height, Width, Alignment, TextPosition);
}
int32_t POSPrinter::PrintBitmap(int32_t Station, std::string_view FileName, int32_t Width, int32_t Alignment) {
  return impl_->control.PrintBitmap(Station, wide(FileName), Width, Alignment);
}
int32_t POSPrinter::PrintImmediate(int32_t Station, std::string_view Data) {
  return impl_->control.PrintImmediate(Station, wide(Data));
}
int32_t POSPrinter::PrintNormal(int32_t Station, std::string_view Data) {
  return impl_->control.PrintNormal(Station, wide(Data));
}
int32_t POSPrinter::PrintTwoNormal(int32_t Stations, std::string_view Data1, std::string_view Data2) {
  return impl_->control.PrintTwoNormal(Stations, wide(Data1), wide(Data2));
}
int32_t POSPrinter::RotatePrint(int32_t Station, int32_t Rotation) {
  return impl_->control.RotatePrint(Station, Rotation);
}
int32_t POSPrinter::SetBitmap(int32_t BitmapNumber, int32_t Station, std::string_view FileName, int32_t Width,
                              int32_t Alignment) {
  return impl_->control.SetBitmap(BitmapNumber, Station, wide(FileName), Width, Alignment);
}
int32_t POSPrinter::SetLogo(int32_t Location, std::string_view Data) {
  return impl_->control.SetLogo(Location, wide(Data));
}
int32_t POSPrinter::TransactionPrint(int32_t Station, int32_t Control) {
  return impl_->control.TransactionPrint(Station, Control);
}
int32_t POSPrinter::ValidateData(int32_t Station, std::string_view Data) {
  return impl_->control.ValidateData(Station, wide(Data));
}

int32_t POSPrinter::GetResultCode() { return impl_->control.ResultCode(); }
int32_t POSPrinter::GetResultCodeExtended() { return impl_->control.ResultCodeExtended(); }
int32_t POSPrinter::GetState() { return impl_->control.State(); }

#define QORVA_NUMBER_INDEX(name)                                                          \
  constexpr int32_t index = number_index(#name);                                          \
  static_assert(index >= 0, "no such property: " #name);
#define QORVA_DEFINE_GET_BOOL(name)                                                       \
  bool POSPrinter::Get##name() {                                                          \
    QORVA_NUMBER_INDEX(name)                                                              \
    static_assert(is_boolean(#name), #name " is not a Boolean property");                 \
    return impl_->number(index) != 0;                                                     \
  }
#define QORVA_DEFINE_GET_LONG(name)                                                       \
  int32_t POSPrinter::Get##name() {                                                       \
    QORVA_NUMBER_INDEX(name)                                                              \
    static_assert(!is_boolean(#name), #name " is a Boolean property");                    \
    return impl_->number(index);                                                          \
  }
#define QORVA_DEFINE_RW_BOOL(name)                                                        \
  QORVA_DEFINE_GET_BOOL(name)                                                             \
  void POSPrinter::Set##name(bool value) {                                                \
    QORVA_NUMBER_INDEX(name)                                                              \
    impl_->set_number(index, value ? 1 : 0);                                              \
  }
#define QORVA_DEFINE_RW_LONG(name)                                                        \
  QORVA_DEFINE_GET_LONG(name)                                                             \
  void POSPrinter::Set##name(int32_t value) {                                             \
    QORVA_NUMBER_INDEX(name)                                                              \
    impl_->set_number(index, value);                                                      \
  }
#define QORVA_DEFINE_GET_STRING(name)                                                     \
  std::string POSPrinter::Get##name() {                                                   \
    constexpr int32_t index = string_index(#name);                                        \
    static_assert(index >= 0, "no such property: " #name);                                \
    return narrow(impl_->control.GetStringProperty(index));                               \
  }

QORVA_POSPRINTER_BOOL_PROPERTIES_RW(QORVA_DEFINE_RW_BOOL)
QORVA_POSPRINTER_LONG_PROPERTIES_RW(QORVA_DEFINE_RW_LONG)
QORVA_POSPRINTER_BOOL_PROPERTIES_RO(QORVA_DEFINE_GET_BOOL)
QORVA_POSPRINTER_LONG_PROPERTIES_RO(QORVA_DEFINE_GET_LONG)
QORVA_POSPRINTER_STRING_PROPERTIES_RO(QORVA_DEFINE_GET_STRING)

const char* Version() { return QORVA_POSPRINTER_VERSION; }

}  // namespace qorva

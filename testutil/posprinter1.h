// CPosprinter1: the printer test utility's wrapper of the POS printer control. Each member is
// one late-bound call through a dispatch channel, with the control's dispatch ID, the invocation
// kind and the argument type codes; the wrapper adds no checks of its own. The channel is the
// control's IDispatch on Windows (dispatch_channel_win32.h) and the control stand-in, called by
// dispatch ID, on Linux and in tests (standin_channel.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com.h"
#include "so/opos/opos.h"

namespace slipbench {

// Argument and result type codes of the dispatch calls: a 32-bit signed integer, a Boolean,
// and a narrow string that travels to the control as a BSTR.
enum class ArgType : uint8_t { Empty = 0x00, Long = 0x03, Bool = 0x0B, String = 0x0E };

struct Arg {
  ArgType type = ArgType::Empty;
  int32_t number = 0;  // Long; Bool as 0 or 1
  std::string text;    // String, in the ANSI code page

  static Arg of_long(int32_t v) { return {ArgType::Long, v, {}}; }
  static Arg of_bool(bool v) { return {ArgType::Bool, v ? 1 : 0, {}}; }
  static Arg of_string(std::string s) { return {ArgType::String, 0, std::move(s)}; }
};

// One way to call the control late-bound.
class DispatchChannel {
 public:
  virtual ~DispatchChannel() = default;
  // kind: DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT (args: the new value).
  // On S_OK *result holds a value of result_type (nothing for Empty). Any failure of the call
  // itself (no control, a member it does not know, arguments it refuses) is the HRESULT.
  virtual HRESULT invoke(DISPID dispid, WORD kind, ArgType result_type, const std::vector<Arg>& args,
                         Arg* result) = 0;
  // Why the control's last Open or ClaimDevice failed, where the control says (the stand-in
  // does); empty where it does not.
  virtual std::string failure_reason() { return {}; }
};

// The OPOS numbers, with the standard's names.
using namespace opos;

// The control's dispatch IDs of the members the utility calls.
namespace dispid {
inline constexpr DISPID DeviceEnabled = 17;
inline constexpr DISPID ResultCode = 22;
inline constexpr DISPID ResultCodeExtended = 23;
inline constexpr DISPID State = 24;
inline constexpr DISPID CheckHealth = 31;
inline constexpr DISPID ClaimDevice = 32;
inline constexpr DISPID ClearOutput = 34;
inline constexpr DISPID Close = 35;
inline constexpr DISPID Open = 37;
inline constexpr DISPID ReleaseDevice = 38;
inline constexpr DISPID AsyncMode = 50;
inline constexpr DISPID CapRecBarCode = 67;
inline constexpr DISPID CapRecBitmap = 68;
inline constexpr DISPID CapRecPapercut = 77;
inline constexpr DISPID CapRecPresent = 78;
inline constexpr DISPID MapMode = 116;
inline constexpr DISPID RecLetterQuality = 119;
inline constexpr DISPID RecLineChars = 120;
inline constexpr DISPID RecLinesToPaperCut = 124;
inline constexpr DISPID RecLineWidth = 125;
inline constexpr DISPID CutPaper = 162;
inline constexpr DISPID PrintBarCode = 165;
inline constexpr DISPID PrintNormal = 168;
inline constexpr DISPID SetBitmap = 171;
inline constexpr DISPID TransactionPrint = 173;
}  // namespace dispid

class CPosprinter1 {
 public:
  // No channel: every call fails as a dispatch call to a missing control does.
  explicit CPosprinter1(DispatchChannel* channel = nullptr) : channel_(channel) {}
  void attach(DispatchChannel* channel) { channel_ = channel; }
  bool has_control() const { return channel_ != nullptr; }

  // A dispatch call that could not be made must never read as success: the utility checks
  // its steps through ResultCode, so once a call has failed, the next read of ResultCode gives
  // OPOS_E_FAILURE (as does a read of ResultCode that fails itself). Failed gets give 0/FALSE.
  HRESULT last_failure() const { return last_failure_; }
  // The control's words for its last failed Open or ClaimDevice (empty when it has none).
  std::string FailureReason() { return channel_ ? channel_->failure_reason() : std::string(); }

  void SetDeviceEnabled(bool value) { put(dispid::DeviceEnabled, Arg::of_bool(value)); }
  LONG GetResultCode();
  LONG GetResultCodeExtended() { return get_long(dispid::ResultCodeExtended); }
  LONG GetState() { return get_long(dispid::State); }
  LONG CheckHealth(LONG Level) { return method(dispid::CheckHealth, {Arg::of_long(Level)}); }
  LONG ClaimDevice(LONG Timeout) { return method(dispid::ClaimDevice, {Arg::of_long(Timeout)}); }
  LONG ClearOutput() { return method(dispid::ClearOutput, {}); }
  LONG Close() { return method(dispid::Close, {}); }
  LONG Open(const std::string& DeviceName) { return method(dispid::Open, {Arg::of_string(DeviceName)}); }
  LONG ReleaseDevice() { return method(dispid::ReleaseDevice, {}); }
  void SetAsyncMode(bool value) { put(dispid::AsyncMode, Arg::of_bool(value)); }
  bool GetCapRecBarCode() { return get_bool(dispid::CapRecBarCode); }
  bool GetCapRecBitmap() { return get_bool(dispid::CapRecBitmap); }
  bool GetCapRecPapercut() { return get_bool(dispid::CapRecPapercut); }
  bool GetCapRecPresent() { return get_bool(dispid::CapRecPresent); }
  void SetMapMode(LONG value) { put(dispid::MapMode, Arg::of_long(value)); }
  void SetRecLetterQuality(bool value) { put(dispid::RecLetterQuality, Arg::of_bool(value)); }
  LONG GetRecLineChars() { return get_long(dispid::RecLineChars); }
  LONG GetRecLinesToPaperCut() { return get_long(dispid::RecLinesToPaperCut); }
  LONG GetRecLineWidth() { return get_long(dispid::RecLineWidth); }
  LONG CutPaper(LONG Percentage) { return method(dispid::CutPaper, {Arg::of_long(Percentage)}); }
  LONG PrintBarCode(LONG Station, const std::string& Data, LONG Symbology, LONG Height, LONG Width,
                    LONG Alignment, LONG TextPosition) {
    return method(dispid::PrintBarCode,
                  {Arg::of_long(Station), Arg::of_string(Data), Arg::of_long(Symbology), Arg::of_long(Height),
                   Arg::of_long(Width), Arg::of_long(Alignment), Arg::of_long(TextPosition)});
  }
  LONG PrintNormal(LONG Station, const std::string& Data) {
    return method(dispid::PrintNormal, {Arg::of_long(Station), Arg::of_string(Data)});
  }
  LONG SetBitmap(LONG BitmapNumber, LONG Station, const std::string& FileName, LONG Width, LONG Alignment) {
    return method(dispid::SetBitmap, {Arg::of_long(BitmapNumber), Arg::of_long(Station), Arg::of_string(FileName),
                                      Arg::of_long(Width), Arg::of_long(Alignment)});
  }
  LONG TransactionPrint(LONG Station, LONG Control) {
    return method(dispid::TransactionPrint, {Arg::of_long(Station), Arg::of_long(Control)});
  }

 private:
  LONG method(DISPID id, const std::vector<Arg>& args);
  LONG get_long(DISPID id);
  bool get_bool(DISPID id);
  void put(DISPID id, const Arg& value);
  HRESULT call(DISPID id, WORD kind, ArgType result_type, const std::vector<Arg>& args, Arg* result);

  DispatchChannel* channel_;
  HRESULT last_failure_ = S_OK;
  bool failed_since_result_ = false;
};

}  // namespace slipbench

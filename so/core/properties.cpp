// Property access: the four property methods of the service object. Which index is which value,
// its width and what a write does come from the property table (property_table.h).
#include <string>

#include "platform/text.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "so/core/POSPrinterSO.h"
#include "so/render/text_encoding.h"

using namespace opos;

namespace {

// The receipt line lengths the printer offers; a constant, not a stored text.
constexpr char16_t kRecLineCharsList[] = u"32,36,40,42,58";
// The longest receipt line the printer can print, in characters.
constexpr int32_t kMaxRecLineChars = 60;
// AsyncMode 0 answers with an output-complete event after this wait.
constexpr int kAsyncModeOffWaitMs = 1000;

int32_t low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

struct Assign {
  int32_t index;
  int32_t value;
};

// Enabling the device (DeviceEnabled exactly 1) sets the station metrics of the printer.
constexpr Assign kEnableMetrics[] = {
    {PIDX_CharacterSet, 437},       {PIDX_RecLineChars, 42},        {PIDX_RecLineHeight, 24},
    {PIDX_RecLineSpacing, 30},      {PIDX_RecLinesToPaperCut, 5},   {PIDX_RecLineWidth, 512},
    {PIDX_RecSidewaysMaxChars, 56}, {PIDX_RecSidewaysMaxLines, 17}, {PIDX_SlpLineChars, 42},
    {PIDX_SlpLineWidth, 512},       {PIDX_SlpLineSpacing, 30},      {PIDX_SlpLineHeight, 24},
};

// The metrics each map mode sets, in its own unit. Metric mode leaves the slip values alone.
struct MapModeMetrics {
  int32_t map_mode;
  Assign values[9];
  int count;
};
constexpr MapModeMetrics kMapModeMetrics[] = {
    {PTR_MM_DOTS,
     {{PIDX_CharacterSet, 998}, {PIDX_RecLineChars, 42}, {PIDX_RecLineHeight, 10},
      {PIDX_RecLineSpacing, 30}, {PIDX_RecLineWidth, 576}, {PIDX_SlpLineChars, 42},
      {PIDX_SlpLineWidth, 512}, {PIDX_SlpLineSpacing, 30}, {PIDX_SlpLineHeight, 24}},
     9},
    {PTR_MM_TWIPS,
     {{PIDX_CharacterSet, 998}, {PIDX_RecLineChars, 42}, {PIDX_RecLineHeight, 24},
      {PIDX_RecLineSpacing, 30}, {PIDX_RecLineWidth, 4082}, {PIDX_SlpLineChars, 30},
      {PIDX_SlpLineWidth, 4096}, {PIDX_SlpLineSpacing, 30}, {PIDX_SlpLineHeight, 24}},
     9},
    {PTR_MM_ENGLISH,
     {{PIDX_CharacterSet, 998}, {PIDX_RecLineChars, 42}, {PIDX_RecLineHeight, 24},
      {PIDX_RecLineSpacing, 30}, {PIDX_RecLineWidth, 2835}, {PIDX_SlpLineChars, 30},
      {PIDX_SlpLineWidth, 2845}, {PIDX_SlpLineSpacing, 30}, {PIDX_SlpLineHeight, 24}},
     9},
    {PTR_MM_METRIC,
     {{PIDX_CharacterSet, 998}, {PIDX_RecLineChars, 42}, {PIDX_RecLineHeight, 99},
      {PIDX_RecLineSpacing, 30}, {PIDX_RecLineWidth, 7225}},
     5},
};

void show_box(const char* caption, const char* text, platform::MsgIcon icon) {
  platform::MessageBoxSpec box;
  box.caption = caption;
  box.text = text;
  box.icon = icon;
  platform::message_box(box);
}

BSTR copy_to_bstr(std::u16string_view s) { return BStr(s).release(); }

}  // namespace

// A character set that is one of the printer's code tables selects it (1B 74 n) when the printer
// is on another one.
static void select_code_table_for(SoInternals& so, ByteSeq& output) {
  const int t = render::code_table_index(so.prop(PIDX_CharacterSet));
  if (t < 0) return;
  SoSessionState& ps = so.session();
  const uint8_t n = render::kCodeTables[t].table;
  if (render::table_for_job(ps.code_table, ps.TRPBuffer_flag == 0) == n) return;
  const render::Bytes select = render::select_table_command(n);
  output.insert(output.end(), select.begin(), select.end());
  if (ps.TRPBuffer_flag != 0) ps.code_table = n;
}

HRESULT CPOSPrinterSO::GetPropertyNumber(LONG PropIndex, LONG* pNumber) {
  SO_TRACE(trace(), "CPOSPrinterSO::GetPropertyNumber(): PropIndex = %d, *pNumber = %d",
           static_cast<int>(PropIndex), pNumber ? static_cast<int>(*pNumber) : 0);
  if (!pNumber) return E_POINTER;
  // An index the object does not answer leaves the caller's number as it was.
  if (number_slot(PropIndex) >= 0) *pNumber = prop(PropIndex);
  return S_OK;
}

HRESULT CPOSPrinterSO::SetPropertyNumber(LONG PropIndex, LONG Number) {
  SO_TRACE(trace(), "CPOSPrinterSO::SetPropertyNumber(): PropIndex = %d , Number = %d",
           static_cast<int>(PropIndex), static_cast<int>(Number));
  // Nothing is stored; an open object says why in ResultCode.
  if (refuse_unclaimed(nullptr, false)) return S_OK;

  ByteSeq output;
  const int slot = number_slot(PropIndex);
  const PropRule rule = slot >= 0 ? kNumberProperties[slot].rule : PropRule::Rejected;
  const int32_t value = Number;

  switch (rule) {
    case PropRule::Store:
      prop(PropIndex) = kNumberProperties[slot].width == 16 ? low16(value) : value;
      break;

    case PropRule::StoreLow16:
      prop(PropIndex) = low16(value);
      break;

    case PropRule::DeviceEnabled:
      // Enabling opens nothing and checks nothing: the port was opened by the claim.
      prop(PIDX_DeviceEnabled) = low16(value);
      report(OPOS_SUCCESS);
      // PowerState follows the printer from here on when PowerNotify was 1 as the device was
      // enabled; disabled, it is unknown again.
      if (prop(PIDX_DeviceEnabled) == 1) {
        watch_.power_reporting = prop(PIDX_PowerNotify) == OPOS_PN_ENABLED;
      } else if (prop(PIDX_DeviceEnabled) == 0 && watch_.power_reporting.exchange(false)) {
        prop(PIDX_PowerState) = OPOS_PS_UNKNOWN;
      }
      if (prop(PIDX_DeviceEnabled) == 1) {
        for (const Assign& a : kEnableMetrics) prop(a.index) = a.value;
        select_code_table_for(*this, output);
      }
      break;

    case PropRule::AsyncMode:
      // Output is always asynchronous; switching the mode off is answered with the event that
      // says all output so far is complete.
      prop(PIDX_AsyncMode) = low16(value);
      if (prop(PIDX_AsyncMode) == 0) {
        platform::sleep_ms(kAsyncModeOffWaitMs);
        fire_output_complete(0);
      }
      break;

    case PropRule::CharacterSet:
      // Stored as given; CharacterSetList is not consulted.
      prop(PIDX_CharacterSet) = value;
      // Character set 11 turns the two-byte (kanji) character mode on, every other set off.
      if (value == 11) output.assign(std::begin(command_set::kKanjiModeOn), std::end(command_set::kKanjiModeOn));
      else output.assign(std::begin(command_set::kKanjiModeOff), std::end(command_set::kKanjiModeOff));
      select_code_table_for(*this, output);
      break;

    case PropRule::MapMode: {
      prop(PIDX_MapMode) = value;  // kept even when it is not a map mode
      const MapModeMetrics* metrics = nullptr;
      for (const auto& m : kMapModeMetrics)
        if (m.map_mode == value) metrics = &m;
      if (!metrics) {
        // Refused through the return value alone: ResultCode is left as it was.
        send_to_queue(output);
        return OPOS_E_ILLEGAL;
      }
      for (int i = 0; i < metrics->count; ++i) prop(metrics->values[i].index) = metrics->values[i].value;
      break;
    }

    case PropRule::RecLineChars:
      prop(PIDX_RecLineChars) = value;  // kept even when out of range
      if (value < 0 || value > kMaxRecLineChars) {
        show_box("QORVAPTR", "RecLineChars is out of range", platform::MsgIcon::Warning);
        report(OPOS_E_ILLEGAL);
      } else {
        report(OPOS_SUCCESS);
      }
      break;

    case PropRule::Rejected:
    case PropRule::Capability:
      show_box("error", "set error", platform::MsgIcon::None);
      break;
  }

  // Every accepted write ends with one job, empty unless the rule produced printer bytes.
  send_to_queue(output);
  return S_OK;
}

HRESULT CPOSPrinterSO::GetPropertyString(LONG PropIndex, BSTR* pString) {
  SO_TRACE(trace(), "CPOSPrinterSO::GetPropertyString(): PropIndex = %d , *pString = %s",
           static_cast<int>(PropIndex),
           pString ? platform::wide_to_ansi(platform::bstr_view(*pString)).c_str() : "");
  if (!pString) return E_POINTER;
  // The caller's string is an out argument: it is replaced, never freed here.
  *pString = nullptr;
  if (PropIndex == PIDX_DeviceName) {
    std::string name;
    {
      std::lock_guard lock(session_.mutex);
      name = session_.DeviceName;
    }
    *pString = copy_to_bstr(platform::ansi_to_wide(name));
  } else if (PropIndex == PIDX_RecLineCharsList) {
    *pString = copy_to_bstr(kRecLineCharsList);
  } else if (PropIndex == opos::PIDX_QorvaFailureReason) {
    *pString = copy_to_bstr(platform::ansi_to_wide(device_.failure_reason));
  } else if (string_slot(PropIndex) >= 0) {
    if (const auto& text = string_prop(PropIndex)) *pString = copy_to_bstr(*text);
  }
  return S_OK;
}

// No string property can be written: every index is accepted and nothing is stored.
HRESULT CPOSPrinterSO::SetPropertyString(LONG PropIndex, BSTR String) {
  SO_TRACE(trace(), "CPOSPrinterSO::SetPropertyString(): PropIndex = %d , String = %s",
           static_cast<int>(PropIndex), platform::wide_to_ansi(platform::bstr_view(String)).c_str());
  return S_OK;
}

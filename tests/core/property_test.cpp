// Property access through the control stand-in against the virtual printer: what each write
// stores, what it sends to the printer, the boxes it shows, and what the reads give.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>

#include "control/control_members.h"
#include "platform/text.h"
#include "so/opos/opos.h"
#include "so/opos/property_table.h"
#include "tests/control/control_env.h"

using namespace opos;
using namespace control_test;
using platform::MsgButtons;
using platform::MsgIcon;
using sim::Bytes;

namespace {

class PropertyTest : public ControlTest {
 protected:
  LONG get(int32_t pidx) {
    LONG v = 0;
    EXPECT_EQ(control_->SOGetPropertyNumber(pidx, &v), S_OK);
    return v;
  }
  HRESULT set(int32_t pidx, LONG value) { return control_->SOSetPropertyNumber(pidx, value); }
  std::u16string text(int32_t pidx, bool* is_null = nullptr) {
    std::u16string s;
    EXPECT_EQ(control_->SOGetPropertyString(pidx, &s, is_null), S_OK);
    return s;
  }
  struct Expect {
    int32_t pidx;
    LONG value;
  };
  void expect_values(std::initializer_list<Expect> values, const char* what) {
    for (const Expect& e : values) EXPECT_EQ(get(e.pidx), e.value) << what << ": index " << e.pidx;
  }
};

}  // namespace

TEST_F(PropertyTest, WritesBeforeTheClaimChangeNothing) {
  TraceCapture trace;
  ASSERT_EQ(control_->Open(device()), 0);
  EXPECT_EQ(set(PIDX_DeviceEnabled, 1), S_OK);
  EXPECT_EQ(set(PIDX_MapMode, 5), S_OK);  // not even the map mode's refusal
  EXPECT_EQ(set(PIDX_RecLineChars, 61), S_OK);
  EXPECT_EQ(set(PIDX_RecLinesToPaperCut, 3), S_OK);
  EXPECT_EQ(set(PIDX_CharacterSet, 11), S_OK);
  EXPECT_EQ(get(PIDX_DeviceEnabled), 0);
  EXPECT_EQ(get(PIDX_MapMode), 1);
  EXPECT_EQ(get(PIDX_RecLineChars), 0);
  EXPECT_EQ(get(PIDX_CharacterSet), 0);
  EXPECT_TRUE(ui_.boxes().empty());
  EXPECT_EQ(trace.count_starting("CPOSPrinterSO::send_to_queue()"), 0u);
}

TEST_F(PropertyTest, DeviceEnabledSetsTheStationMetricsOnlyForOne) {
  open_and_claim();
  // A failed write leaves ResultCode at 106; enabling sets it back to 0.
  set(PIDX_RecLineChars, 61);
  ASSERT_EQ(control_->ResultCode(), OPOS_E_ILLEGAL);
  EXPECT_EQ(set(PIDX_DeviceEnabled, 2), S_OK);
  EXPECT_EQ(get(PIDX_DeviceEnabled), 2);
  EXPECT_EQ(control_->ResultCode(), 0);
  EXPECT_EQ(get(PIDX_RecLineChars), 61);
  EXPECT_EQ(get(PIDX_RecLineWidth), 0);  // no metrics yet

  EXPECT_EQ(set(PIDX_DeviceEnabled, 1), S_OK);
  expect_values(
                {{PIDX_DeviceEnabled, 1}, {PIDX_CharacterSet, 437}, {PIDX_RecLineChars, 42},
                 {PIDX_RecLineHeight, 24}, {PIDX_RecLineSpacing, 30}, {PIDX_RecLinesToPaperCut, 5},
                 {PIDX_RecLineWidth, 512}, {PIDX_RecSidewaysMaxChars, 56},
                 {PIDX_RecSidewaysMaxLines, 17}, {PIDX_SlpLineChars, 42}, {PIDX_SlpLineWidth, 512},
                 {PIDX_SlpLineSpacing, 30}, {PIDX_SlpLineHeight, 24}},
                "enabled");
  EXPECT_EQ(control_->ResultCode(), 0);

  // The standard's Boolean write gives 1, whatever true the application passed.
  set(PIDX_DeviceEnabled, 0);
  const control::Property* enabled = control::find_property("DeviceEnabled");
  ASSERT_NE(enabled, nullptr);
  ASSERT_TRUE(control::put_property(*control_, *enabled, control::Value::of_long(-1)));
  EXPECT_EQ(get(PIDX_DeviceEnabled), 1);
  EXPECT_EQ(control::get_property(*control_, *enabled).number, 1);
}

TEST_F(PropertyTest, MapModeSetsTheMetricsOfItsUnit) {
  open_and_claim();
  set(PIDX_JrnLineChars, 33);
  struct Row {
    LONG mode;
    LONG rec_height, rec_width, slp_chars, slp_width;
  };
  const Row rows[] = {{1, 10, 576, 42, 512}, {2, 24, 4082, 30, 4096}, {3, 24, 2835, 30, 2845}};
  for (const Row& r : rows) {
    EXPECT_EQ(set(PIDX_MapMode, r.mode), S_OK);
    expect_values(
                  {{PIDX_MapMode, r.mode}, {PIDX_CharacterSet, 998}, {PIDX_RecLineChars, 42},
                   {PIDX_RecLineHeight, r.rec_height}, {PIDX_RecLineSpacing, 30},
                   {PIDX_RecLineWidth, r.rec_width}, {PIDX_SlpLineChars, r.slp_chars},
                   {PIDX_SlpLineWidth, r.slp_width}, {PIDX_SlpLineSpacing, 30}, {PIDX_SlpLineHeight, 24}},
                  "map mode");
  }
  // Metric: the receipt values change, the slip values stay as English left them.
  EXPECT_EQ(set(PIDX_MapMode, 4), S_OK);
  expect_values(
                {{PIDX_MapMode, 4}, {PIDX_RecLineHeight, 99}, {PIDX_RecLineWidth, 7225},
                 {PIDX_SlpLineChars, 30}, {PIDX_SlpLineWidth, 2845}},
                "metric");

  // Any other value is kept and refused through the return value alone.
  set(PIDX_RecLineChars, 61);  // ResultCode 106
  ui_.clear();
  EXPECT_EQ(set(PIDX_MapMode, 5), OPOS_E_ILLEGAL);
  EXPECT_EQ(get(PIDX_MapMode), 5);
  EXPECT_EQ(control_->ResultCode(), OPOS_E_ILLEGAL);
  set(PIDX_RecLineChars, 60);  // ResultCode 0
  EXPECT_EQ(set(PIDX_MapMode, 0), OPOS_E_ILLEGAL);
  EXPECT_EQ(control_->ResultCode(), 0);
  EXPECT_EQ(get(PIDX_RecLineWidth), 7225);
  EXPECT_TRUE(ui_.boxes().empty());
  EXPECT_EQ(get(PIDX_JrnLineChars), 33);
}

TEST_F(PropertyTest, RecLineCharsOutOfRangeAndReadOnlyIndexesShowTheirBoxes) {
  open_and_claim();
  struct RangeRow {
    LONG value;
    bool box;
  };
  for (const RangeRow& r : {RangeRow{61, true}, RangeRow{60, false}, RangeRow{-1, true}, RangeRow{0, false}}) {
    ui_.clear();
    EXPECT_EQ(set(PIDX_RecLineChars, r.value), S_OK);
    EXPECT_EQ(get(PIDX_RecLineChars), r.value) << "kept either way";
    EXPECT_EQ(control_->ResultCode(), r.box ? OPOS_E_ILLEGAL : 0) << r.value;
    const auto boxes = ui_.boxes();
    ASSERT_EQ(boxes.size(), r.box ? 1u : 0u) << r.value;
    if (r.box) {
      EXPECT_EQ(boxes[0].text, "RecLineChars is out of range");
      EXPECT_EQ(boxes[0].buttons, MsgButtons::Ok);
    }
  }

  // Read-only, capability and unknown indexes: "set error", nothing stored, ResultCode as it was.
  TraceCapture trace;
  struct ReadOnlyRow {
    int32_t pidx;
    LONG before;
  };
  const ReadOnlyRow rows[] = {{PIDX_RecLinesToPaperCut, 5}, {PIDX_State, 2}, {PIDX_ResultCode, 0},
                              {PIDX_CapRecBarCode, 1},      {PIDX_CapCharacterSet, 998},
                              {PIDX_PowerState, 2000},      {8523, 0}, {99, 0}};
  for (const ReadOnlyRow& r : rows) {
    ui_.clear();
    LONG v = r.before;
    EXPECT_EQ(set(r.pidx, 3), S_OK) << r.pidx;
    control_->SOGetPropertyNumber(r.pidx, &v);
    EXPECT_EQ(v, r.before) << r.pidx;
    const auto boxes = ui_.boxes();
    ASSERT_EQ(boxes.size(), 1u) << r.pidx;
    EXPECT_EQ(boxes[0].caption, "error");
    EXPECT_EQ(boxes[0].text, "set error");
    EXPECT_EQ(boxes[0].buttons, MsgButtons::Ok);
    EXPECT_EQ(boxes[0].icon, MsgIcon::None);
    EXPECT_FALSE(boxes[0].owned);
  }
  EXPECT_EQ(control_->ResultCode(), 0);
  // Each refused write still ends with one (empty) job.
  EXPECT_EQ(trace.count_starting("CPOSPrinterSO::send_to_queue(): pBuffer = "), std::size(rows));
}

TEST_F(PropertyTest, CharacterSetSendsTheKanjiModeCommandAndOtherWritesEmptyJobs) {
  open_and_claim();
  TraceCapture trace;
  size_t mark = received_count();
  EXPECT_EQ(set(PIDX_CharacterSet, 11), S_OK);
  EXPECT_EQ(received_after(mark, 2), (Bytes{0x1C, 0x26}));
  EXPECT_EQ(get(PIDX_CharacterSet), 11);

  // 850 is in CharacterSetList, 1252 too, 12345 is not: none is checked, all cancel the mode.
  // A code page the printer holds as a code table selects it (1B 74 n) unless the printer is
  // on it already.
  const struct {
    LONG cs;
    Bytes bytes;
  } writes[] = {
      {850, {0x1C, 0x2E, 0x1B, 0x74, 0x02}},  {1252, {0x1C, 0x2E, 0x1B, 0x74, 0x10}},
      {1252, {0x1C, 0x2E}},                    {12345, {0x1C, 0x2E}},
      {997, {0x1C, 0x2E}},                     {866, {0x1C, 0x2E, 0x1B, 0x74, 0x11}},
  };
  for (const auto& w : writes) {
    mark = received_count();
    EXPECT_EQ(set(PIDX_CharacterSet, w.cs), S_OK);
    EXPECT_EQ(received_after(mark, w.bytes.size()), w.bytes) << w.cs;
    EXPECT_EQ(get(PIDX_CharacterSet), w.cs);
  }
  // Enabling the device sets CharacterSet 437: the printer goes back to table 0.
  mark = received_count();
  EXPECT_EQ(set(PIDX_DeviceEnabled, 1), S_OK);
  EXPECT_EQ(received_after(mark, 3), (Bytes{0x1B, 0x74, 0x00}));
  EXPECT_EQ(get(PIDX_CharacterSet), 437);

  // A plain store queues an empty job: the printer gets nothing, the next bytes follow at once.
  const size_t jobs = trace.count_starting("CPOSPrinterSO::send_to_queue(): pBuffer = ");
  mark = received_count();
  EXPECT_EQ(set(PIDX_RecLineSpacing, 30), S_OK);
  EXPECT_EQ(trace.count_starting("CPOSPrinterSO::send_to_queue(): pBuffer = "), jobs + 1);
  set(PIDX_CharacterSet, 11);
  EXPECT_EQ(received_after(mark, 2), (Bytes{0x1C, 0x26}));
  EXPECT_EQ(get(PIDX_RecLineSpacing), 30);
}

TEST_F(PropertyTest, StoredValuesKeepTheirWidthsAndAReleasedClaimStopsWrites) {
  open_and_claim();
  struct Row {
    int32_t pidx;
    LONG written, reads;
  };
  const Row rows[] = {
      {PIDX_JrnLineChars, 70000, 4464},      // low 16 bits, sign-extended
      {PIDX_JrnLineHeight, -70000, -4464},
      {PIDX_JrnCurrentCartridge, 0x18000, -32768},
      {PIDX_FlagWhenIdle, 65537, 1},         // a 16-bit property
      {PIDX_RecLetterQuality, 0xFFFF, -1},
      {PIDX_SlpLineChars, 70000, 70000},     // 32 bits
      {PIDX_BinaryConversion, 2, 2},
      {PIDX_RotateSpecial, 0x0101, 0x0101},
      {PIDX_FreezeEvents, 1, 1},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(set(r.pidx, r.written), S_OK);
    EXPECT_EQ(get(r.pidx), r.reads) << r.pidx;
  }
  EXPECT_TRUE(ui_.boxes().empty());

  // Writing 0 to Claimed is stored, and then every write is ignored until the next claim.
  EXPECT_EQ(set(PIDX_Claimed, 0), S_OK);
  EXPECT_EQ(get(PIDX_Claimed), 0);
  EXPECT_EQ(set(PIDX_MapMode, 3), S_OK);
  EXPECT_EQ(get(PIDX_MapMode), 1);
  ASSERT_EQ(control_->ClaimDevice(100), 0);
  EXPECT_EQ(set(PIDX_MapMode, 3), S_OK);
  EXPECT_EQ(get(PIDX_MapMode), 3);
}

TEST_F(PropertyTest, AsyncModeOffWaitsASecondAndReportsOutputComplete) {
  open_and_claim();
  EXPECT_EQ(set(PIDX_AsyncMode, 1), S_OK);
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(get(PIDX_AsyncMode), 1);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(set(PIDX_AsyncMode, 0), S_OK);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 1000ms);
  // Delivered inside the write, once.
  EXPECT_EQ(events_, (std::vector<Event>{{"SOOutputComplete", 0}}));
  EXPECT_EQ(get(PIDX_AsyncMode), 0);
}

TEST_F(PropertyTest, ReadsAfterOpenServiceAndUnknownIndexes) {
  ASSERT_EQ(control_->Open(device()), 0);
  // Indexes the object does not answer leave the caller's number alone.
  for (int32_t pidx : {8523, 8558, 8559, 99, 0, 15, 8045, 8561}) {
    LONG v = -7;
    EXPECT_EQ(control_->SOGetPropertyNumber(pidx, &v), S_OK);
    EXPECT_EQ(v, -7) << pidx;
  }
  // The capabilities as OpenService sets them.
  const int32_t ones[] = {8504, 8516, 8517, 8518, 8519, 8520, 8521, 8522, 8524, 8525,
                          8526, 8527, 8528, 8529, 8531, 8549, 8553, 8560};
  for (const auto& p : kNumberProperties) {
    if (p.rule != PropRule::Capability) continue;
    LONG expected = std::find(std::begin(ones), std::end(ones), p.index) != std::end(ones) ? 1 : 0;
    if (p.index == PIDX_CapCharacterSet) expected = 998;
    EXPECT_EQ(get(p.index), expected) << p.name;
  }

  struct StringRow {
    int32_t pidx;
    const char16_t* text;  // null: no string
  };
  const StringRow rows[] = {
      {PIDX_CheckHealthText, u"Interactive Check : Canceled"},
      {PIDX_DeviceDescription, u"RX10 POS Printer"},
      {PIDX_DeviceName, nullptr},
      {PIDX_ServiceObjectDescription, nullptr},
      {PIDX_CharacterSetList, u"255,437,850,852,858,860,863,865,866,997,998,999,1252"},
      {PIDX_JrnLineCharsList, nullptr},
      {PIDX_RecLineCharsList, u"32,36,40,42,58"},
      {PIDX_SlpLineCharsList, nullptr},
      {PIDX_ErrorString, nullptr},
      {PIDX_FontTypefaceList, nullptr},
      {PIDX_RecBarCodeRotationList, u"Normal, Right90, Left90, Rotate180"},
      {PIDX_SlpBarCodeRotationList, nullptr},
      {1008009, nullptr},
      {99, nullptr},
  };
  const std::u16string name = platform::ansi_to_wide(device());
  const std::u16string description = u"Printer " + name + u" OPOS SO version 3.1.3.7";
  for (int round = 0; round < 2; ++round) {  // each copy is the caller's: reading again is the same
    for (const StringRow& r : rows) {
      bool is_null = false;
      const std::u16string s = text(r.pidx, &is_null);
      const bool has_text = r.text || r.pidx == PIDX_DeviceName || r.pidx == PIDX_ServiceObjectDescription;
      EXPECT_EQ(is_null, !has_text) << r.pidx;
      if (r.text) {
        EXPECT_EQ(s, r.text) << r.pidx;
      }
    }
    EXPECT_EQ(text(PIDX_DeviceName), name);
    EXPECT_EQ(text(PIDX_ServiceObjectDescription), description);
  }
  // No string property can be written.
  EXPECT_EQ(control_->SOSetPropertyString(PIDX_CheckHealthText, u"x"), S_OK);
  EXPECT_EQ(text(PIDX_CheckHealthText), u"Interactive Check : Canceled");
  EXPECT_EQ(control_->SOSetPropertyString(PIDX_ErrorString, u"x"), S_OK);
  bool is_null = false;
  text(PIDX_ErrorString, &is_null);
  EXPECT_TRUE(is_null);
}

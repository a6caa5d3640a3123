// The service object's properties: every OPOS property index (PIDX) it answers, with its
// standard name, its width and what a write does. This one table drives the getter, the setter
// and the names that the control stand-in and its console use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace opos {

enum Pidx : int32_t {
  PIDX_Claimed = 1,
  PIDX_DataEventEnabled = 2,
  PIDX_DeviceEnabled = 3,
  PIDX_FreezeEvents = 4,
  PIDX_OutputID = 5,
  PIDX_ResultCode = 6,
  PIDX_ResultCodeExtended = 7,
  PIDX_ServiceObjectVersion = 8,
  PIDX_State = 9,
  PIDX_AutoDisable = 10,
  PIDX_BinaryConversion = 11,
  PIDX_DataCount = 12,
  PIDX_PowerNotify = 13,
  PIDX_PowerState = 14,
  PIDX_AsyncMode = 8001,
  PIDX_CharacterSet = 8002,
  PIDX_CoverOpen = 8003,
  PIDX_ErrorStation = 8004,
  PIDX_FlagWhenIdle = 8005,
  PIDX_JrnEmpty = 8006,
  PIDX_JrnLetterQuality = 8007,
  PIDX_JrnLineChars = 8008,
  PIDX_JrnLineHeight = 8009,
  PIDX_JrnLineSpacing = 8010,
  PIDX_JrnLineWidth = 8011,
  PIDX_JrnNearEnd = 8012,
  PIDX_MapMode = 8013,
  PIDX_RecEmpty = 8014,
  PIDX_RecLetterQuality = 8015,
  PIDX_RecLineChars = 8016,
  PIDX_RecLineHeight = 8017,
  PIDX_RecLineSpacing = 8018,
  PIDX_RecLinesToPaperCut = 8019,
  PIDX_RecLineWidth = 8020,
  PIDX_RecNearEnd = 8021,
  PIDX_RecSidewaysMaxChars = 8022,
  PIDX_RecSidewaysMaxLines = 8023,
  PIDX_SlpEmpty = 8024,
  PIDX_SlpLetterQuality = 8025,
  PIDX_SlpLineChars = 8026,
  PIDX_SlpLineHeight = 8027,
  PIDX_SlpLinesNearEndToEnd = 8028,
  PIDX_SlpLineSpacing = 8029,
  PIDX_SlpLineWidth = 8030,
  PIDX_SlpMaxLines = 8031,
  PIDX_SlpNearEnd = 8032,
  PIDX_SlpSidewaysMaxChars = 8033,
  PIDX_SlpSidewaysMaxLines = 8034,
  PIDX_ErrorLevel = 8035,
  PIDX_RotateSpecial = 8036,
  PIDX_CartridgeNotify = 8037,
  PIDX_JrnCartridgeState = 8038,
  PIDX_JrnCurrentCartridge = 8039,
  PIDX_RecCartridgeState = 8040,
  PIDX_RecCurrentCartridge = 8041,
  PIDX_SlpPrintSide = 8042,
  PIDX_SlpCartridgeState = 8043,
  PIDX_SlpCurrentCartridge = 8044,
  PIDX_CapConcurrentJrnRec = 8501,
  PIDX_CapConcurrentJrnSlp = 8502,
  PIDX_CapConcurrentRecSlp = 8503,
  PIDX_CapCoverSensor = 8504,
  PIDX_CapJrn2Color = 8505,
  PIDX_CapJrnBold = 8506,
  PIDX_CapJrnDhigh = 8507,
  PIDX_CapJrnDwide = 8508,
  PIDX_CapJrnDwideDhigh = 8509,
  PIDX_CapJrnEmptySensor = 8510,
  PIDX_CapJrnItalic = 8511,
  PIDX_CapJrnNearEndSensor = 8512,
  PIDX_CapJrnPresent = 8513,
  PIDX_CapJrnUnderline = 8514,
  PIDX_CapRec2Color = 8515,
  PIDX_CapRecBarCode = 8516,
  PIDX_CapRecBitmap = 8517,
  PIDX_CapRecBold = 8518,
  PIDX_CapRecDhigh = 8519,
  PIDX_CapRecDwide = 8520,
  PIDX_CapRecDwideDhigh = 8521,
  PIDX_CapRecEmptySensor = 8522,
  PIDX_CapRecLeft90 = 8524,
  PIDX_CapRecNearEndSensor = 8525,
  PIDX_CapRecPapercut = 8526,
  PIDX_CapRecPresent = 8527,
  PIDX_CapRecRight90 = 8528,
  PIDX_CapRecRotate180 = 8529,
  PIDX_CapRecStamp = 8530,
  PIDX_CapRecUnderline = 8531,
  PIDX_CapSlp2Color = 8532,
  PIDX_CapSlpBarCode = 8533,
  PIDX_CapSlpBitmap = 8534,
  PIDX_CapSlpBold = 8535,
  PIDX_CapSlpDhigh = 8536,
  PIDX_CapSlpDwide = 8537,
  PIDX_CapSlpDwideDhigh = 8538,
  PIDX_CapSlpEmptySensor = 8539,
  PIDX_CapSlpFullslip = 8540,
  PIDX_CapSlpItalic = 8541,
  PIDX_CapSlpLeft90 = 8542,
  PIDX_CapSlpNearEndSensor = 8543,
  PIDX_CapSlpPresent = 8544,
  PIDX_CapSlpRight90 = 8545,
  PIDX_CapSlpRotate180 = 8546,
  PIDX_CapSlpUnderline = 8547,
  PIDX_CapCharacterSet = 8548,
  PIDX_CapTransaction = 8549,
  PIDX_CapJrnCartridgeSensor = 8550,
  PIDX_CapJrnColor = 8551,
  PIDX_CapRecCartridgeSensor = 8552,
  PIDX_CapRecColor = 8553,
  PIDX_CapRecMarkFeed = 8554,
  PIDX_CapSlpBothSidesPrint = 8555,
  PIDX_CapSlpCartridgeSensor = 8556,
  PIDX_CapSlpColor = 8557,
  PIDX_CapRecPageMode = 8560,
  PIDX_CheckHealthText = 1000001,
  PIDX_DeviceDescription = 1000002,
  PIDX_DeviceName = 1000003,
  PIDX_ServiceObjectDescription = 1000004,
  PIDX_CharacterSetList = 1008001,
  PIDX_JrnLineCharsList = 1008002,
  PIDX_RecLineCharsList = 1008003,
  PIDX_SlpLineCharsList = 1008004,
  PIDX_ErrorString = 1008005,
  PIDX_FontTypefaceList = 1008006,
  PIDX_RecBarCodeRotationList = 1008007,
  PIDX_SlpBarCodeRotationList = 1008008,
};

// What SetPropertyNumber does with a write to the index.
enum class PropRule : uint8_t {
  Store,           // stores the value (a 16-bit property keeps its low 16 bits)
  StoreLow16,      // a 32-bit property that keeps the low 16 bits, sign-extended
  Rejected,        // read-only: the "set error" box
  Capability,      // read-only capability: the "set error" box
  DeviceEnabled,   // stores; 1 also sets the receipt and slip metrics
  AsyncMode,       // stores; 0 also raises output-complete after 1000 ms
  CharacterSet,    // stores and queues 1C 26 (11) or 1C 2E
  MapMode,         // stores and sets the metrics of the map mode; 106 outside 1..4
  RecLineChars,    // stores; outside 0..60 the range box and ResultCode 106
};

struct NumberProperty {
  int32_t index;
  const char* name;
  uint8_t width;  // 16 or 32 bits; a 16-bit value reads sign-extended
  PropRule rule;
};

struct StringProperty {
  int32_t index;
  const char* name;
};

// Ordered by index.
inline constexpr NumberProperty kNumberProperties[] = {
    {1, "Claimed", 16, PropRule::Store},
    {2, "DataEventEnabled", 16, PropRule::Rejected},
    {3, "DeviceEnabled", 16, PropRule::DeviceEnabled},
    {4, "FreezeEvents", 16, PropRule::Store},
    {5, "OutputID", 32, PropRule::Rejected},
    {6, "ResultCode", 32, PropRule::Rejected},
    {7, "ResultCodeExtended", 32, PropRule::Rejected},
    {8, "ServiceObjectVersion", 32, PropRule::Rejected},
    {9, "State", 32, PropRule::Rejected},
    {10, "AutoDisable", 16, PropRule::Rejected},
    {11, "BinaryConversion", 32, PropRule::Store},
    {12, "DataCount", 32, PropRule::Rejected},
    {13, "PowerNotify", 32, PropRule::Store},
    {14, "PowerState", 32, PropRule::Rejected},
    {8001, "AsyncMode", 16, PropRule::AsyncMode},
    {8002, "CharacterSet", 32, PropRule::CharacterSet},
    {8003, "CoverOpen", 16, PropRule::Rejected},
    {8004, "ErrorStation", 32, PropRule::Rejected},
    {8005, "FlagWhenIdle", 16, PropRule::Store},
    {8006, "JrnEmpty", 16, PropRule::Rejected},
    {8007, "JrnLetterQuality", 16, PropRule::Store},
    {8008, "JrnLineChars", 32, PropRule::StoreLow16},
    {8009, "JrnLineHeight", 32, PropRule::StoreLow16},
    {8010, "JrnLineSpacing", 32, PropRule::StoreLow16},
    {8011, "JrnLineWidth", 32, PropRule::Rejected},
    {8012, "JrnNearEnd", 16, PropRule::Rejected},
    {8013, "MapMode", 32, PropRule::MapMode},
    {8014, "RecEmpty", 16, PropRule::Rejected},
    {8015, "RecLetterQuality", 16, PropRule::Store},
    {8016, "RecLineChars", 32, PropRule::RecLineChars},
    {8017, "RecLineHeight", 32, PropRule::Store},
    {8018, "RecLineSpacing", 32, PropRule::Store},
    {8019, "RecLinesToPaperCut", 32, PropRule::Rejected},
    {8020, "RecLineWidth", 32, PropRule::Rejected},
    {8021, "RecNearEnd", 16, PropRule::Rejected},
    {8022, "RecSidewaysMaxChars", 32, PropRule::Rejected},
    {8023, "RecSidewaysMaxLines", 32, PropRule::Rejected},
    {8024, "SlpEmpty", 16, PropRule::Rejected},
    {8025, "SlpLetterQuality", 16, PropRule::Store},
    {8026, "SlpLineChars", 32, PropRule::Store},
    {8027, "SlpLineHeight", 32, PropRule::Store},
    {8028, "SlpLinesNearEndToEnd", 32, PropRule::Rejected},
    {8029, "SlpLineSpacing", 32, PropRule::Store},
    {8030, "SlpLineWidth", 32, PropRule::Rejected},
    {8031, "SlpMaxLines", 32, PropRule::Rejected},
    {8032, "SlpNearEnd", 16, PropRule::Rejected},
    {8033, "SlpSidewaysMaxChars", 32, PropRule::Rejected},
    {8034, "SlpSidewaysMaxLines", 32, PropRule::Rejected},
    {8035, "ErrorLevel", 32, PropRule::Rejected},
    {8036, "RotateSpecial", 32, PropRule::Store},
    {8037, "CartridgeNotify", 32, PropRule::Store},
    {8038, "JrnCartridgeState", 32, PropRule::Rejected},
    {8039, "JrnCurrentCartridge", 32, PropRule::StoreLow16},
    {8040, "RecCartridgeState", 32, PropRule::Rejected},
    {8041, "RecCurrentCartridge", 32, PropRule::Store},
    {8042, "SlpPrintSide", 32, PropRule::Rejected},
    {8043, "SlpCartridgeState", 32, PropRule::Rejected},
    {8044, "SlpCurrentCartridge", 32, PropRule::Store},
    {8501, "CapConcurrentJrnRec", 16, PropRule::Capability},
    {8502, "CapConcurrentJrnSlp", 16, PropRule::Capability},
    {8503, "CapConcurrentRecSlp", 16, PropRule::Capability},
    {8504, "CapCoverSensor", 16, PropRule::Capability},
    {8505, "CapJrn2Color", 16, PropRule::Capability},
    {8506, "CapJrnBold", 16, PropRule::Capability},
    {8507, "CapJrnDhigh", 16, PropRule::Capability},
    {8508, "CapJrnDwide", 16, PropRule::Capability},
    {8509, "CapJrnDwideDhigh", 16, PropRule::Capability},
    {8510, "CapJrnEmptySensor", 16, PropRule::Capability},
    {8511, "CapJrnItalic", 16, PropRule::Capability},
    {8512, "CapJrnNearEndSensor", 16, PropRule::Capability},
    {8513, "CapJrnPresent", 16, PropRule::Capability},
    {8514, "CapJrnUnderline", 16, PropRule::Capability},
    {8515, "CapRec2Color", 16, PropRule::Capability},
    {8516, "CapRecBarCode", 16, PropRule::Capability},
    {8517, "CapRecBitmap", 16, PropRule::Capability},
    {8518, "CapRecBold", 16, PropRule::Capability},
    {8519, "CapRecDhigh", 16, PropRule::Capability},
    {8520, "CapRecDwide", 16, PropRule::Capability},
    {8521, "CapRecDwideDhigh", 16, PropRule::Capability},
    {8522, "CapRecEmptySensor", 16, PropRule::Capability},
    {8524, "CapRecLeft90", 16, PropRule::Capability},
    {8525, "CapRecNearEndSensor", 16, PropRule::Capability},
    {8526, "CapRecPapercut", 16, PropRule::Capability},
    {8527, "CapRecPresent", 16, PropRule::Capability},
    {8528, "CapRecRight90", 16, PropRule::Capability},
    {8529, "CapRecRotate180", 16, PropRule::Capability},
    {8530, "CapRecStamp", 16, PropRule::Capability},
    {8531, "CapRecUnderline", 16, PropRule::Capability},
    {8532, "CapSlp2Color", 16, PropRule::Capability},
    {8533, "CapSlpBarCode", 16, PropRule::Capability},
    {8534, "CapSlpBitmap", 16, PropRule::Capability},
    {8535, "CapSlpBold", 16, PropRule::Capability},
    {8536, "CapSlpDhigh", 16, PropRule::Capability},
    {8537, "CapSlpDwide", 16, PropRule::Capability},
    {8538, "CapSlpDwideDhigh", 16, PropRule::Capability},
    {8539, "CapSlpEmptySensor", 16, PropRule::Capability},
    {8540, "CapSlpFullslip", 16, PropRule::Capability},
    {8541, "CapSlpItalic", 16, PropRule::Capability},
    {8542, "CapSlpLeft90", 16, PropRule::Capability},
    {8543, "CapSlpNearEndSensor", 16, PropRule::Capability},
    {8544, "CapSlpPresent", 16, PropRule::Capability},
    {8545, "CapSlpRight90", 16, PropRule::Capability},
    {8546, "CapSlpRotate180", 16, PropRule::Capability},
    {8547, "CapSlpUnderline", 16, PropRule::Capability},
    {8548, "CapCharacterSet", 32, PropRule::Capability},
    {8549, "CapTransaction", 16, PropRule::Capability},
    {8550, "CapJrnCartridgeSensor", 32, PropRule::Capability},
    {8551, "CapJrnColor", 32, PropRule::Capability},
    {8552, "CapRecCartridgeSensor", 32, PropRule::Capability},
    {8553, "CapRecColor", 32, PropRule::Capability},
    {8554, "CapRecMarkFeed", 32, PropRule::Capability},
    {8555, "CapSlpBothSidesPrint", 16, PropRule::Capability},
    {8556, "CapSlpCartridgeSensor", 32, PropRule::Capability},
    {8557, "CapSlpColor", 32, PropRule::Capability},
    {8560, "CapRecPageMode", 16, PropRule::Capability},
};
inline constexpr size_t kNumberPropertyCount = sizeof(kNumberProperties) / sizeof(kNumberProperties[0]);

inline constexpr StringProperty kStringProperties[] = {
    {1000001, "CheckHealthText"},
    {1000002, "DeviceDescription"},
    {1000003, "DeviceName"},
    {1000004, "ServiceObjectDescription"},
    {1008001, "CharacterSetList"},
    {1008002, "JrnLineCharsList"},
    {1008003, "RecLineCharsList"},
    {1008004, "SlpLineCharsList"},
    {1008005, "ErrorString"},
    {1008006, "FontTypefaceList"},
    {1008007, "RecBarCodeRotationList"},
    {1008008, "SlpBarCodeRotationList"},
};
inline constexpr size_t kStringPropertyCount = sizeof(kStringProperties) / sizeof(kStringProperties[0]);

// The property indexes come in a few dense blocks (the common properties from 1, the printer's
// from 8001, its capabilities from 8501, the strings from 1000001 and 1008001): a slot is one
// look-up in a table made from kNumberProperties at compile time, never a search.
namespace property_slots {

struct Block {
  int32_t first;
  int32_t count;
};
inline constexpr Block kNumberBlocks[] = {{1, 14}, {8001, 44}, {8501, 60}};
inline constexpr Block kStringBlocks[] = {{1000001, 4}, {1008001, 8}};

constexpr size_t block_total(const Block* blocks, size_t n) {
  size_t total = 0;
  for (size_t i = 0; i < n; ++i) total += static_cast<size_t>(blocks[i].count);
  return total;
}
inline constexpr size_t kNumberCells = block_total(kNumberBlocks, std::size(kNumberBlocks));

// Position of the index among the cells of the blocks, or -1 outside every block.
constexpr int cell_of(const Block* blocks, size_t n, int32_t index) {
  int base = 0;
  for (size_t i = 0; i < n; ++i) {
    if (index >= blocks[i].first && index < blocks[i].first + blocks[i].count)
      return base + (index - blocks[i].first);
    base += blocks[i].count;
  }
  return -1;
}

struct NumberSlots {
  int16_t slot[kNumberCells];
};
constexpr NumberSlots make_number_slots() {
  NumberSlots t{};
  for (auto& s : t.slot) s = -1;
  for (size_t i = 0; i < kNumberPropertyCount; ++i) {
    const int cell = cell_of(kNumberBlocks, std::size(kNumberBlocks), kNumberProperties[i].index);
    if (cell >= 0) t.slot[cell] = static_cast<int16_t>(i);
  }
  return t;
}
inline constexpr NumberSlots kNumberSlots = make_number_slots();

// Every property of the table lies in a block, so the look-up finds them all.
constexpr bool every_index_in_a_block() {
  for (size_t i = 0; i < kNumberPropertyCount; ++i)
    if (cell_of(kNumberBlocks, std::size(kNumberBlocks), kNumberProperties[i].index) < 0) return false;
  for (size_t i = 0; i < kStringPropertyCount; ++i)
    if (cell_of(kStringBlocks, std::size(kStringBlocks), kStringProperties[i].index) !=
        static_cast<int>(i))
      return false;
  return block_total(kStringBlocks, std::size(kStringBlocks)) == kStringPropertyCount;
}
static_assert(every_index_in_a_block(), "a property index outside the look-up blocks");

}  // namespace property_slots

// Position of an index in kNumberProperties, or -1 for an index the object does not answer
// (8523, 8558, 8559 and every unknown number among them).
constexpr int number_slot(int32_t index) {
  using namespace property_slots;
  const int cell = cell_of(kNumberBlocks, std::size(kNumberBlocks), index);
  return cell < 0 ? -1 : kNumberSlots.slot[cell];
}
// Position of an index in kStringProperties, or -1.
constexpr int string_slot(int32_t index) {
  using namespace property_slots;
  return cell_of(kStringBlocks, std::size(kStringBlocks), index);
}

// By standard name (exact, case-sensitive); null when unknown.
const NumberProperty* find_number_property(std::string_view name);
const StringProperty* find_string_property(std::string_view name);

static_assert(number_slot(PIDX_Claimed) == 0);
static_assert(number_slot(8523) == -1 && number_slot(8558) == -1 && number_slot(99) == -1);

}  // namespace opos

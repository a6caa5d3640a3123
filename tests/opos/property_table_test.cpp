// The property table: ordered, complete, and the indexes the object must not answer.
#include <gtest/gtest.h>

#include <cstdint>

#include "so/opos/property_table.h"

using namespace opos;

TEST(PropertyTable, OrderedByIndexWithoutDuplicates) {
  for (size_t i = 1; i < kNumberPropertyCount; ++i)
    EXPECT_LT(kNumberProperties[i - 1].index, kNumberProperties[i].index) << i;
}

TEST(PropertyTable, CountsAndUnreadableIndexes) {
  size_t caps = 0, others = 0;
  for (const auto& p : kNumberProperties) (p.rule == PropRule::Capability ? caps : others)++;
  EXPECT_EQ(others, 58u);                      // numeric properties other than capabilities
  EXPECT_EQ(caps, (8522 - 8501 + 1) + (8557 - 8524 + 1) + 1);  // 8501..8522, 8524..8557, 8560
  for (int32_t idx : {8523, 8558, 8559, 99, 0, 15, 8000, 8045, 8561}) EXPECT_EQ(number_slot(idx), -1) << idx;
}

// The slot of every index in the table is its own row, and every index around and between
// the table's rows that is not one of them has none.
TEST(PropertyTable, SlotsFindEveryRowAndNothingElse) {
  for (size_t i = 0; i < kNumberPropertyCount; ++i)
    EXPECT_EQ(number_slot(kNumberProperties[i].index), static_cast<int>(i)) << kNumberProperties[i].name;
  for (size_t i = 0; i < kStringPropertyCount; ++i)
    EXPECT_EQ(string_slot(kStringProperties[i].index), static_cast<int>(i)) << kStringProperties[i].name;
  auto in_numbers = [](int32_t idx) {
    for (const auto& p : kNumberProperties)
      if (p.index == idx) return true;
    return false;
  };
  auto in_strings = [](int32_t idx) {
    for (const auto& p : kStringProperties)
      if (p.index == idx) return true;
    return false;
  };
  for (int32_t base : {0, 8000, 8500, 1000000, 1008000})
    for (int32_t idx = base - 2; idx <= base + 70; ++idx) {
      if (!in_numbers(idx)) {
        EXPECT_EQ(number_slot(idx), -1) << idx;
      }
      if (!in_strings(idx)) {
        EXPECT_EQ(string_slot(idx), -1) << idx;
      }
    }
  EXPECT_EQ(number_slot(INT32_MIN), -1);
  EXPECT_EQ(string_slot(INT32_MAX), -1);
}

TEST(PropertyTable, WidthsOfThe32BitCapabilities) {
  for (int32_t idx : {8548, 8550, 8551, 8552, 8553, 8554, 8556, 8557})
    EXPECT_EQ(kNumberProperties[number_slot(idx)].width, 32) << idx;
  EXPECT_EQ(kNumberProperties[number_slot(PIDX_CapRecBarCode)].width, 16);
  EXPECT_EQ(kNumberProperties[number_slot(PIDX_Claimed)].width, 16);
  EXPECT_EQ(kNumberProperties[number_slot(PIDX_JrnLineChars)].rule, PropRule::StoreLow16);
}

TEST(PropertyTable, LookupByName) {
  ASSERT_NE(find_number_property("RecLineChars"), nullptr);
  EXPECT_EQ(find_number_property("RecLineChars")->index, 8016);
  EXPECT_EQ(find_number_property("reclinechars"), nullptr);
  ASSERT_NE(find_string_property("RecLineCharsList"), nullptr);
  EXPECT_EQ(find_string_property("RecLineCharsList")->index, 1008003);
}

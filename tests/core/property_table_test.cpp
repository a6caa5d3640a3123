// The property table: ordered, complete, and the indexes the object must not answer.
#include <gtest/gtest.h>

#include "so/core/property_table.h"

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

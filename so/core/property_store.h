// The properties' values, by OPOS index (so/opos/property_table.h says which index is which,
// its width and its rule). Values are kept as they read: a 16-bit property holds its
// sign-extended low 16 bits.
//
// Numbers are atomics: the calling thread writes most of them, and Queue_Thread writes
// ResultCode, ResultCodeExtended and State (an output error and its answer, a retried run
// delivered) and the status properties (CoverOpen, RecEmpty, RecNearEnd, PowerState) while
// the calling thread reads them. Strings are the calling thread's only: OpenService writes
// them, the methods read them.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "so/opos/property_table.h"

class PropertyStore {
 public:
  // A number of kNumberProperties; an index the table lacks hands out a scratch value of 0.
  std::atomic<int32_t>& number(int32_t pidx);
  int32_t number(int32_t pidx) const;
  // A string of kStringProperties (null: no string); any other index a scratch null string.
  std::optional<std::u16string>& string(int32_t pidx);

 private:
  std::atomic<int32_t> numbers_[opos::kNumberPropertyCount] = {};
  std::atomic<int32_t> unknown_number_{0};
  std::optional<std::u16string> strings_[opos::kStringPropertyCount];
  // A member, not a thread_local: as a thread_local this optional string made the Windows
  // build fault at the end of the thread (OpenService on a thread other than the program's
  // first).
  std::optional<std::u16string> unknown_string_;
};

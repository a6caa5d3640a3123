#include "so/core/property_store.h"

std::atomic<int32_t>& PropertyStore::number(int32_t pidx) {
  const int slot = opos::number_slot(pidx);
  if (slot < 0) {
    unknown_number_ = 0;
    return unknown_number_;
  }
  return numbers_[slot];
}

int32_t PropertyStore::number(int32_t pidx) const {
  const int slot = opos::number_slot(pidx);
  return slot < 0 ? 0 : numbers_[slot].load();
}

std::optional<std::u16string>& PropertyStore::string(int32_t pidx) {
  const int slot = opos::string_slot(pidx);
  if (slot < 0) {
    unknown_string_.reset();
    return unknown_string_;
  }
  return strings_[slot];
}

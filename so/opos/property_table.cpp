// Name lookups over the property table.
#include "so/opos/property_table.h"

namespace opos {

const NumberProperty* find_number_property(std::string_view name) {
  for (const auto& p : kNumberProperties)
    if (name == p.name) return &p;
  return nullptr;
}

const StringProperty* find_string_property(std::string_view name) {
  for (const auto& p : kStringProperties)
    if (name == p.name) return &p;
  return nullptr;
}

}  // namespace opos

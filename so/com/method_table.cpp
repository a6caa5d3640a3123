// Name lookups in the method table.
#include "so/com/method_table.h"

namespace so_methods {

namespace {

template <class Char>
bool same_name(std::basic_string_view<Char> a, const char* b, bool ignore_case) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char32_t x = static_cast<char32_t>(a[i]);
    char32_t y = static_cast<unsigned char>(b[i]);
    if (ignore_case) {
      if (x >= 'a' && x <= 'z') x -= 'a' - 'A';
      if (y >= 'a' && y <= 'z') y -= 'a' - 'A';
    }
    if (x != y) return false;
  }
  return i == a.size() && !b[i];
}

template <class Char>
const Method* find_name(std::basic_string_view<Char> name, bool ignore_case) {
  for (const Method& m : kMethods)
    if (same_name(name, m.name, ignore_case)) return &m;
  return nullptr;
}

}  // namespace

const Method* find(std::u16string_view name, bool ignore_case) { return find_name(name, ignore_case); }
const Method* find(std::string_view name, bool ignore_case) { return find_name(name, ignore_case); }

}  // namespace so_methods

// The ANSI code page on Windows: the system's own (CP_ACP), through the Win32 conversions with
// default flags, so that the replacement character is the code page's default ('?').
#include "platform/text.h"

#include <climits>

namespace platform {

// Inputs longer than the Win32 calls can count (INT_MAX units) are refused: empty result.
std::string wide_to_ansi(std::u16string_view s) {
  if (s.empty() || s.size() > INT_MAX) return {};
  const auto* src = reinterpret_cast<const wchar_t*>(s.data());
  const int len = static_cast<int>(s.size());
  const int n = WideCharToMultiByte(CP_ACP, 0, src, len, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, src, len, out.data(), n, nullptr, nullptr);
  return out;
}

std::u16string ansi_to_wide(std::string_view s) {
  if (s.empty() || s.size() > INT_MAX) return {};
  const int len = static_cast<int>(s.size());
  const int n = MultiByteToWideChar(CP_ACP, 0, s.data(), len, nullptr, 0);
  if (n <= 0) return {};
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, s.data(), len, reinterpret_cast<wchar_t*>(out.data()), n);
  return out;
}

std::string file_system_name(std::u16string_view name) { return wide_to_ansi(name); }

}  // namespace platform

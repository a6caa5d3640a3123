// Text conversion between the wide strings that cross the control boundary and the 8-bit text
// that the service object, the registry and the printer use. The "ANSI code page" is the
// system's on Windows (CP_ACP) and Windows-1252 elsewhere, so that both builds send the same
// bytes for the same text on the usual Western setup.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com.h"

namespace platform {

// Views a counted string (null allowed: empty) as UTF-16 code units.
std::u16string_view bstr_view(const OLECHAR* s);
// A null-terminated wide string of any origin as UTF-16 (null allowed: empty).
std::u16string_view wide_view(const OLECHAR* s);

// Wide to ANSI code page, as WideCharToMultiByte(CP_ACP, 0, ...) with the default replacement
// character ('?') for characters the code page cannot show.
std::string wide_to_ansi(std::u16string_view s);
// ANSI code page to wide, as MultiByteToWideChar(CP_ACP, 0, ...).
std::u16string ansi_to_wide(std::string_view s);

// UTF-8 <-> UTF-16, for file names and terminals on the Linux side.
std::string utf16_to_utf8(std::u16string_view s);
std::u16string utf8_to_utf16(std::string_view s);

// A file name given as wide text, as the 8-bit name the C library opens: the ANSI code page on
// Windows, UTF-8 elsewhere, where file names are UTF-8.
std::string file_system_name(std::u16string_view name);

// ASCII letters compared without regard to case; every other byte must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b);

// The value of a hexadecimal digit (either case), or -1 for any other character.
int hex_digit(char c);

}  // namespace platform

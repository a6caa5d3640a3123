// System error texts from FormatMessage.
#include "platform/error.h"

#include <windows.h>

namespace platform {

std::optional<std::string> system_error_text(uint32_t code) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM,
                                 nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                 reinterpret_cast<LPSTR>(&text), 0, nullptr);
  if (n == 0 || text == nullptr) {
    OutputDebugStringA("MapSystemErrorCode(): error occurred at FormatMessage()");
    return std::nullopt;
  }
  std::string result(text, n);
  LocalFree(text);
  return result;
}

}  // namespace platform

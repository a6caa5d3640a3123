// The system's own texts for its error codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The system's text for an error code (a GetLastError() value on Windows, an errno value
// elsewhere), whole, as the system gives it. None when the system has no text for the code.
std::optional<std::string> system_error_text(uint32_t code);

}  // namespace platform

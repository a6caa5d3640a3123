// The in-process server module that holds the calling code: its file and its registration
// script (resource REGISTRY 102 on Windows; built into the library elsewhere).
#pragma once

#include <string>

namespace qorvaptr {

// The module's file, as InprocServer32 names it (its full path).
std::string module_path();
std::string registration_script();

}  // namespace qorvaptr

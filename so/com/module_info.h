// The in-process server module that holds the calling code: its file, its registration
// script (resource REGISTRY 102 on Windows; built into the library elsewhere) and its type
// library (resource TYPELIB 1 on Windows; none elsewhere).
#pragma once

#include <string>

#include "platform/com.h"

namespace qorvaptr {

// The module's file, as InprocServer32 names it (its full path).
std::string module_path();
std::string registration_script();
#ifdef _WIN32
std::wstring module_path_wide();
#endif

// Registers the module's type library (S_OK where there is none) under its own locale and the
// neutral one; SELFREG_E_TYPELIB when it cannot. Unregistering removes both.
HRESULT register_type_library();
HRESULT unregister_type_library();

}  // namespace qorvaptr

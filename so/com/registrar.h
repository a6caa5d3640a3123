// The registrar: runs a registration script (the module's REGISTRY resource) against the
// registry, writing its keys or removing them. The script language is the usual one of COM
// servers:
//
//   HKCR
//   {
//       NoRemove CLSID                       a key that is never removed, only entered
//       {
//           ForceRemove {...} = s 'text'     removed whole before it is written
//           {
//               InprocServer32 = s '%MODULE%'   a default value; %MODULE% is replaced
//               {
//                   val ThreadingModel = s 'Apartment'   a named value
//               }
//           }
//       }
//   }
//
// Names are bare words or quoted with '...' ('' for a quote); values are strings (s). Removal
// takes every key not marked NoRemove away whole, with what is below it.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/com.h"

namespace registrar {

enum class Mode { Register, Unregister };

// Runs the script. `replacements` maps a name between percent signs ("MODULE") to its text.
// S_OK; E_INVALIDARG for a script that does not parse (nothing written then);
// E_ACCESSDENIED or E_FAIL when a key or value cannot be written or removed.
HRESULT run(std::string_view script, Mode mode, const std::map<std::string, std::string>& replacements);

}  // namespace registrar

// Texts that say where the device entries were read and what is there, for the second line of
// a message that reports a device that could not be found or opened.
#pragma once

#include <string>
#include <string_view>

namespace device_registry {

// "the registry file /etc/qorva/registry.reg" (the file backend), "the system registry"
// (Windows).
std::string registry_source();

// What the registry holds for a device class, as a sentence: "the registry file F holds the
// POSPrinter devices RX10, RX23", "... holds no POSPrinter device", or "the registry file F
// does not exist".
std::string class_devices_text(std::string_view class_key);

// Why the registry cannot be written, where the system can tell: "the registry file F cannot be
// written: Permission denied" when the file's folder refuses a writer (the file backend makes
// the new file there); empty when nothing is known (and in the Windows build).
std::string registry_write_problem();

}  // namespace device_registry

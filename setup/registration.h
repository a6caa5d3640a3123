// The setup tool's registration steps, apart from any window: the five rows of the main dialog,
// Setup and Delete of a device entry, the system's serial port names, and the checked writer
// through which every value goes. The dialogs (Windows and scripted) and the command-line form
// share them.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "platform/ui.h"
#include "so/registry/device_registry.h"

namespace regsmith {

// The messages and captions the tool shows.
inline constexpr const char* kMsgWrongName = "Please input the correct DeviceName.";
inline constexpr const char* kCaptionAttention = "Attention !!";
inline constexpr const char* kMsgOpenKeyError = "Open Key ERROR";
inline constexpr const char* kMsgRegistrySetupOk = "Registry Setup OK";
inline constexpr const char* kMsgSetupOk = "Setup OK";
inline constexpr const char* kCaptionProcess = "PROCESS";
inline constexpr const char* kMsgContradiction =
    "Contradiction was detected for the establishment of registry! the drawer will use the "
    "printer SO";
inline constexpr const char* kMsgNoPort = "Please select the device port.";

// How a Setup or Delete ended, as the command-line form's exit status reports it.
enum class Outcome {
  Done,         // everything written (or, for Delete, nothing there to delete)
  Refused,      // a name not in the row's list, a cancelled dialog, a field out of range
  WriteFailed,  // the registry could not be written; the box said what
};

// One row of the main dialog: its caption, its device class and its three controls.
struct Row {
  std::string_view caption;  // "Printer", "CashDrawer", "VFD", "Scanner", "MSR"
  const device_registry::DeviceClass* cls;
  int name_box, setup_button, delete_button;
};

// The rows in the dialog's order: Printer, CashDrawer, VFD (the line display), Scanner, MSR.
std::span<const Row> rows();
// The row with this caption or class key (exact), or null.
const Row* find_row(std::string_view caption_or_class_key);

// The names of the devices registered in the class (the class key's subkeys, in the store's
// order); none when the class key is missing.
std::vector<std::string> registered_devices(const device_registry::DeviceClass& cls);

// Writes the values of one key and remembers every one that did not go in, so that nothing is
// ever reported done when it was not.
class EntryWriter {
 public:
  // Opens the key below HKEY_LOCAL_MACHINE with full access (creating it when asked).
  EntryWriter(const std::string& key_path, bool create = false);
  bool opened() const { return key_.is_open(); }
  // Writes a REG_SZ value ("" is the default value); false, and remembered, when it fails.
  bool set(const std::string& name, const std::string& data);
  // What could not be written, one item each ("<key>: cannot open the key (access denied)",
  // "<key>: Port (access denied)").
  const std::vector<std::string>& failures() const { return failures_; }

 private:
  std::string path_;
  platform::RegKey key_;
  std::vector<std::string> failures_;
};

// The command-line form's messages: "Open Key ERROR" followed by a second line naming the key,
// the registry and the reason. The dialogs show the message alone.
void set_detailed_messages(bool on);

// Shows a box with an OK button, owned by the window (null: none); an empty caption is the
// system's default.
void show_box(const std::string& caption, const std::string& text, platform::MsgIcon icon,
              void* owner);

// Shows what could not be written (caption "PROCESS", error icon), owned by the window.
void show_write_failures(const std::vector<std::string>& failures, void* owner);

// Setup's registration (before the port settings dialog): the name must be one of the row's
// accepted names, else "Please input the correct DeviceName." / "Attention !!" and Refused.
// Opens HKEY_LOCAL_MACHINE\SOFTWARE with full access ("Open Key ERROR" and WriteFailed when it
// cannot), creates the device key with the class's ProgID as its default value and writes the
// fixed values in their order; any value that does not go in is shown, and WriteFailed.
Outcome register_device(const device_registry::DeviceClass& cls, const std::string& name,
                        void* owner);

// Delete: removes the device's key with everything below it. No question and no message on
// success or when there is no such key; "Open Key ERROR" when HKEY_LOCAL_MACHINE\SOFTWARE cannot
// be opened for writing, and a failure box when the key exists but cannot be deleted. An empty
// name or one with a backslash would name the class key or a key below another device: refused.
Outcome delete_device(const device_registry::DeviceClass& cls, const std::string& name,
                      void* owner);

// The system's serial port names: the data of every value of
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM, whole, in the store's order (empty ones
// left out).
std::vector<std::string> serial_port_names();

// The port of a device read through the keyboard (a card reader, a scanner): no line of its
// own, nothing for the printer service object to open.
inline constexpr const char* kPortKeyboard = "Keyboard";

// A port text that is not a serial port: the four the port settings dialog names (the
// parallel ports and USB as the service object reads them, device_registry::port_kind, and
// the keyboard).
bool is_non_serial_port(std::string_view port);
// A network printer's port, "TCP:host[:port]" (device_registry::port_kind): no line settings
// belong to it.
bool is_network_port(std::string_view port);

}  // namespace regsmith

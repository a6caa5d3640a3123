// The device registry entry: where the OPOS service object entries live under
// HKEY_LOCAL_MACHINE, the values of a device entry, the device classes that the setup tool
// writes, and how the printer service object reads its entry. Shared by the service object and
// the setup tool, so that the writer and the reader cannot drift apart.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace device_registry {

// ---- keys (below HKEY_LOCAL_MACHINE) ---------------------------------------------------------

// Holds the "PRTCDR" value; one class key per device class below it, one device key below that.
inline constexpr const char* kServiceOposKey = "SOFTWARE\\OLEforRetail\\ServiceOPOS";
// The setup tool opens "SOFTWARE" with full access and creates its keys below it.
inline constexpr const char* kSoftwareKey = "SOFTWARE";
inline constexpr const char* kServiceOposBelowSoftware = "OLEforRetail\\ServiceOPOS";
// The system's serial ports: value name = device, data = "COMn".
inline constexpr const char* kSerialCommKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// ---- device classes ----------------------------------------------------------------------------

inline constexpr const char* kClassPOSPrinter = "POSPrinter";
inline constexpr const char* kClassCashDrawer = "CashDrawer";
inline constexpr const char* kClassLineDisplay = "LineDisplay";
inline constexpr const char* kClassScanner = "Scanner";
inline constexpr const char* kClassMSR = "MSR";

// ---- value names ---------------------------------------------------------------------------

inline constexpr const char* kValueDefault =
    "";  // ProgID of the service object (the control reads it)
inline constexpr const char* kValueDescription = "Description";
inline constexpr const char* kValueDeviceClass = "DeviceClass";
inline constexpr const char* kValueDeviceName = "DeviceName";
inline constexpr const char* kValueOutputBuf = "OutputBuf";
inline constexpr const char* kValueVersion = "Version";
inline constexpr const char* kValueRegFormatType = "RegFormatType";
inline constexpr const char* kValueService = "Service";
inline constexpr const char* kValuePort = "Port";
inline constexpr const char* kValueBaudRate = "BaudRate";
inline constexpr const char* kValueBitLength = "BitLength";
inline constexpr const char* kValueParity = "Parity";
inline constexpr const char* kValueStop = "Stop";
inline constexpr const char* kValueHandShake = "HandShake";
// USB printer entries: the device path of the one printer to drive (optional).
inline constexpr const char* kValueDevicePath = "DevicePath";
// Printer entries: how often, in milliseconds, the service object asks the printer for its
// state while it is claimed (absent or "0": never, and the line carries only what the
// application prints).
inline constexpr const char* kValueStatusPoll = "StatusPoll";
// Cash drawer entry only.
inline constexpr const char* kValueOpenStatusPhase = "OpenStatusPhase";
inline constexpr const char* kValuePortUse = "PortUse";
inline constexpr const char* kValueUses = "Uses";
// On the ServiceOPOS key: "1..." makes the printer service object serve the drawer pipe.
inline constexpr const char* kValuePRTCDR = "PRTCDR";

// ---- fixed data ------------------------------------------------------------------------------

inline constexpr const char* kOutputBufData = "1024";
inline constexpr const char* kEntryVersionData = "1.9.1";
inline constexpr const char* kRegFormatTypeData = "QORVA";
inline constexpr const char* kOpenStatusPhaseData = "0";
// "StatusPoll" of the printer entries the setup tool creates: once a second.
inline constexpr const char* kStatusPollData = "1000";
inline constexpr const char* kHandShakeDtrDsr = "DTR/DSR";
inline constexpr const char* kHandShakeRtsCts = "RTS/CTS";
// "Uses" = this prefix + the printer's device name.
inline constexpr const char* kUsesPrefix = "POSPrinter/";

// The printer service object's ProgIDs (version-dependent and version-independent) and module.
inline constexpr const char* kPrinterProgId = "QORVAPTR.POSPrinterSO.1";
inline constexpr const char* kPrinterVersionIndependentProgId = "QORVAPTR.POSPrinterSO";
inline constexpr const char* kPrinterService = "QORVAPTR.dll";

// One device class that the setup tool registers.
struct DeviceClass {
  std::string_view class_key;                      // "POSPrinter", ...
  std::span<const std::string_view> device_names;  // accepted names, compared exactly
  std::string_view prog_id;                        // (default) value
  std::string_view service;                        // "Service" value
  std::string_view description;                    // "Description" value
  std::string_view reg_format_type;  // "RegFormatType" value ("" for the line display)
  bool open_status_phase;            // writes "OpenStatusPhase" = "0" (cash drawer)
};

// The five classes in the setup tool's order: POSPrinter, CashDrawer, LineDisplay, Scanner, MSR.
std::span<const DeviceClass> device_classes();
// The class with this class key (exact), or null.
const DeviceClass* find_device_class(std::string_view class_key);
// Whether the class accepts the device name (exact comparison, case included).
bool accepts_device_name(const DeviceClass& cls, std::string_view device_name);

// "SOFTWARE\OLEforRetail\ServiceOPOS\" + class key.
std::string class_key_path(std::string_view class_key);
// "SOFTWARE\OLEforRetail\ServiceOPOS\" + class key + "\" + device name.
std::string device_key_path(std::string_view class_key, std::string_view device_name);

// The values the setup tool writes into a device entry after its default value, in the order it
// writes them: Description, DeviceClass, DeviceName, OutputBuf, Version, RegFormatType, Service,
// and for the cash drawer OpenStatusPhase.
std::vector<std::pair<std::string, std::string>> fixed_values(const DeviceClass& cls,
                                                              std::string_view device_name);

// ---- the printer service object's reading of its entry -------------------------------------

// Values are read as into the 1024-byte buffers the service object has always used: a longer
// value is cut to its first 1023 characters (only the leading characters are interpreted).
inline constexpr size_t kValueBufferSize = 1024;

// Port texts of the links beyond COM and LPT, compared exactly (case included), as "LPT1" is:
// "USB" drives a USB printer-class device, "TCP:host[:port]" a network printer's raw port.
inline constexpr const char* kPortUsb = "USB";
inline constexpr const char* kPortTcpPrefix = "TCP:";
// The raw printing port of network receipt printers, when the port text names none.
inline constexpr uint16_t kRawPrintPort = 9100;

enum class PortKind { Serial, Parallel, Usb, Tcp };
// The kind of link the service object serves a port text as: "LPT1" and "LPT2" exactly are
// Parallel, "USB" Usb, a text beginning with "TCP:" Tcp (whether or not the address after it is
// usable), anything else Serial.
PortKind port_kind(std::string_view port_text);

struct PrinterEntry {
  std::string port_text;   // "Port" as stored
  std::string baud_text;   // "BaudRate" as stored ("" when absent)
  std::string port_type;   // the first three characters of the port text ("COM", "LPT", ...)
  int32_t baud_rate = 0;   // the leading decimal digits of the baud text, 0 if none
  int32_t com_number = 0;  // for type "COM": the leading decimal digits after it, else 0
  // Serial also for texts that name no port this object can drive (they open nothing).
  PortKind kind = PortKind::Serial;
  std::string device_path;  // USB: "DevicePath" as stored; empty: the first printer that answers
  std::string tcp_host;     // TCP: the host (brackets of an IPv6 literal removed)
  uint16_t tcp_port = 0;    // TCP: the port, kRawPrintPort when the text names none
  std::string refusal;      // Untrusted: the registry file refused and why
  int32_t status_poll_ms = 0;  // "StatusPoll", its leading decimal digits; 0 when absent: off
};

enum class EntryStatus { Ok, NoDeviceKey, NoPort, NoBaudRate, BadPort, Untrusted };

// Reads "Port" and "BaudRate" (and, for "USB", "DevicePath") of the printer's device entry.
// "BaudRate" is needed only for a serial port (type "COM"): the setup tool writes it for serial
// ports only, so a parallel, USB, network or other entry without it opens with baud rate 0. A
// port text that begins with "TCP:" but names no usable host and port is BadPort. A registry
// that others may write (platform::registry_trusted) is not read: Untrusted, with out.refusal.
EntryStatus read_printer_entry(std::string_view device_name, PrinterEntry& out);

// The interpretation itself, of the values as read (nullopt: absent), without the registry.
EntryStatus interpret_printer_entry(std::optional<std::string> port_text,
                                    std::optional<std::string> baud_text, PrinterEntry& out,
                                    std::optional<std::string> device_path = std::nullopt);

// "host[:port]" after "TCP:": host and port; the port is kRawPrintPort when none is given. A
// host in brackets may hold colons ("[::1]:9100"); an unbracketed host with more than one
// colon is an IPv6 literal without a port. False for an empty host or a port that is not a
// decimal number in 1..65535.
bool parse_tcp_address(std::string_view text, std::string* host, uint16_t* port);

// Leading decimal digits as a number (no digits: 0), saturating at INT32_MAX.
int32_t leading_decimal(std::string_view text);

// "PRTCDR" of the ServiceOPOS key begins with "1". A missing key or value is false.
bool read_prtcdr();

}  // namespace device_registry

// The device registry entry: the class table of the setup tool and the printer service
// object's reading of its device entry.
#include "so/registry/device_registry.h"

#include <array>

#include "platform/registry.h"

namespace device_registry {

namespace {

constexpr std::string_view kPrinterNames[] = {"KDX5500-E2", "RX10", "RX23", "RX14", "RX10PLUS",
                                              "Vantaprint", "VS71", "RS12", "RX28"};
constexpr std::string_view kDrawerNames[] = {"CQ5"};
constexpr std::string_view kDisplayNames[] = {"VD20", "VD19", "VD18", "VD17", "VD16",
                                              "VD15", "VD14", "VD13", "VD12", "VD11"};
constexpr std::string_view kScannerNames[] = {"SC40"};
constexpr std::string_view kMsrNames[] = {"MG50", "MG60"};

constexpr std::array<DeviceClass, 5> kClasses = {{
    {kClassPOSPrinter, kPrinterNames, kPrinterProgId, kPrinterService,
     "Qorva POSPrinter OPOS Service Object", kRegFormatTypeData, false},
    {kClassCashDrawer, kDrawerNames, "QORVACDR.POSCashDrawer.1", "QORVACDR.dll",
     "Qorva CashDrawer OPOS Service Object", kRegFormatTypeData, true},
    // The line display's entry names no maker and carries an empty format tag.
    {kClassLineDisplay, kDisplayNames, "QORVALD.POSLDisplay.1", "QORVALD.dll",
     "LineDisplay OPOS Service Object", "", false},
    {kClassScanner, kScannerNames, "QORVAScanner.POSSCAN.1", "QORVAScanner.dll",
     "Qorva Scanner OPOS Service Object", kRegFormatTypeData, false},
    {kClassMSR, kMsrNames, "QORVAMSRSO.POSMSR.1", "QORVAMSRSO.dll", "Qorva MSR OPOS Service Object",
     kRegFormatTypeData, false},
}};

// A value as the service object reads it: into a 1024-byte buffer, so at most 1023 characters.
std::optional<std::string> read_value(const platform::RegKey& key, const char* name) {
  std::optional<std::string> v = key.get_string(name);
  if (v && v->size() > kValueBufferSize - 1) v->resize(kValueBufferSize - 1);
  return v;
}

}  // namespace

std::span<const DeviceClass> device_classes() { return kClasses; }

const DeviceClass* find_device_class(std::string_view class_key) {
  for (const DeviceClass& cls : kClasses)
    if (cls.class_key == class_key) return &cls;
  return nullptr;
}

bool accepts_device_name(const DeviceClass& cls, std::string_view device_name) {
  for (std::string_view name : cls.device_names)
    if (name == device_name) return true;
  return false;
}

std::string class_key_path(std::string_view class_key) {
  return std::string(kServiceOposKey) + "\\" + std::string(class_key);
}

std::string device_key_path(std::string_view class_key, std::string_view device_name) {
  return class_key_path(class_key) + "\\" + std::string(device_name);
}

std::vector<std::pair<std::string, std::string>> fixed_values(const DeviceClass& cls,
                                                              std::string_view device_name) {
  std::vector<std::pair<std::string, std::string>> v = {
      {kValueDescription, std::string(cls.description)},
      {kValueDeviceClass, std::string(cls.class_key)},
      {kValueDeviceName, std::string(device_name)},
      {kValueOutputBuf, kOutputBufData},
      {kValueVersion, kEntryVersionData},
      {kValueRegFormatType, std::string(cls.reg_format_type)},
      {kValueService, std::string(cls.service)},
  };
  if (cls.open_status_phase) v.emplace_back(kValueOpenStatusPhase, kOpenStatusPhaseData);
  return v;
}

int32_t leading_decimal(std::string_view text) {
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
    if (v > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int32_t>(v);
}

bool parse_tcp_address(std::string_view text, std::string* host, uint16_t* port) {
  std::string_view h = text, p;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    h = text.substr(1, close - 1);
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      p = rest.substr(1);
      if (p.empty()) return false;
    }
  } else if (const size_t colon = text.find(':'); colon != std::string_view::npos &&
                                                  text.find(':', colon + 1) == std::string_view::npos) {
    h = text.substr(0, colon);
    p = text.substr(colon + 1);
    if (p.empty()) return false;
  }
  if (h.empty()) return false;
  uint32_t number = kRawPrintPort;
  if (!p.empty()) {
    number = 0;
    for (char c : p) {
      if (c < '0' || c > '9') return false;
      number = number * 10 + static_cast<uint32_t>(c - '0');
      if (number > 65535) return false;
    }
    if (number == 0) return false;
  }
  *host = std::string(h);
  *port = static_cast<uint16_t>(number);
  return true;
}

PortKind port_kind(std::string_view port_text) {
  if (port_text == "LPT1" || port_text == "LPT2") return PortKind::Parallel;
  if (port_text == kPortUsb) return PortKind::Usb;
  if (port_text.starts_with(kPortTcpPrefix)) return PortKind::Tcp;
  return PortKind::Serial;
}

EntryStatus interpret_printer_entry(std::optional<std::string> port_text,
                                    std::optional<std::string> baud_text, PrinterEntry& out,
                                    std::optional<std::string> device_path) {
  if (!port_text) return EntryStatus::NoPort;
  PrinterEntry e;
  e.port_text = std::move(*port_text);
  e.port_type = e.port_text.substr(0, 3);
  const bool serial = e.port_type == "COM";
  if (!baud_text && serial) return EntryStatus::NoBaudRate;
  e.baud_text = baud_text.value_or("");
  e.baud_rate = leading_decimal(e.baud_text);
  if (serial) e.com_number = leading_decimal(std::string_view(e.port_text).substr(3));
  const std::string_view text = e.port_text;
  e.kind = port_kind(text);
  if (e.kind == PortKind::Usb) {
    e.device_path = device_path.value_or("");
  } else if (e.kind == PortKind::Tcp) {
    if (!parse_tcp_address(text.substr(std::string_view(kPortTcpPrefix).size()), &e.tcp_host,
                           &e.tcp_port))
      return EntryStatus::BadPort;
  }
  out = std::move(e);
  return EntryStatus::Ok;
}

EntryStatus read_printer_entry(std::string_view device_name, PrinterEntry& out) {
  // Whoever can write the registry chooses the port this object drives.
  if (std::string why; !platform::registry_trusted(&why)) {
    out.refusal = why;
    return EntryStatus::Untrusted;
  }
  platform::RegKey key;
  if (platform::RegKey::open(platform::RegRoot::LocalMachine,
                             device_key_path(kClassPOSPrinter, device_name),
                             platform::RegAccess::Read, key) != platform::RegStatus::Ok)
    return EntryStatus::NoDeviceKey;
  std::optional<std::string> baud = read_value(key, kValueBaudRate);
  std::optional<std::string> port = read_value(key, kValuePort);
  std::optional<std::string> device_path;
  if (port && *port == kPortUsb) device_path = read_value(key, kValueDevicePath);
  const EntryStatus status = interpret_printer_entry(std::move(port), std::move(baud), out, std::move(device_path));
  if (status == EntryStatus::Ok) out.status_poll_ms = leading_decimal(read_value(key, kValueStatusPoll).value_or(""));
  return status;
}

bool read_prtcdr() {
  platform::RegKey key;
  if (platform::RegKey::open(platform::RegRoot::LocalMachine, kServiceOposKey,
                             platform::RegAccess::Read, key) != platform::RegStatus::Ok)
    return false;
  const std::optional<std::string> v = key.get_string(kValuePRTCDR);
  return v && !v->empty() && (*v)[0] == '1';
}

}  // namespace device_registry

// make_printer_link: the one place that decides which link a device entry's port names.
#include <mutex>
#include <utility>

#include "so/link/null_link.h"
#include "so/link/parallel_link.h"
#include "so/link/printer_link.h"
#include "so/link/serial_link.h"
#include "so/link/tcp_link.h"
#include "so/link/usb_link.h"
#include "so/registry/device_registry.h"

namespace {

std::mutex factory_mutex;
PrinterLinkFactory factory;  // under factory_mutex

}  // namespace

PrinterLinkFactory set_printer_link_factory(PrinterLinkFactory f) {
  std::lock_guard lock(factory_mutex);
  return std::exchange(factory, std::move(f));
}

std::unique_ptr<PrinterLink> make_printer_link(const device_registry::PrinterEntry& entry) {
  {
    std::lock_guard lock(factory_mutex);
    if (factory) return factory(entry);
  }
  // Only the exact upper-case names are parallel ports.
  if (entry.port_text == "LPT1") return std::make_unique<ParallelLink>(ParallelLink::kLpt1Base, ParallelLink::FirstCodeRule);
  if (entry.port_text == "LPT2") return std::make_unique<ParallelLink>(ParallelLink::kLpt2Base, ParallelLink::LastCodeRule);
  if (entry.kind == device_registry::PortKind::Usb) return std::make_unique<UsbLink>(entry.device_path);
  if (entry.kind == device_registry::PortKind::Tcp) return std::make_unique<TcpLink>(entry.tcp_host, entry.tcp_port);
  // A port text that names no COM port has nothing behind it to open.
  if (entry.com_number <= 0) return std::make_unique<NullLink>(entry.baud_rate);
  return std::make_unique<SerialLink>(entry.com_number, entry.baud_rate);
}

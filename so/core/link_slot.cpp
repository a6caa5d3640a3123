#include "so/core/link_slot.h"

#include <utility>

#include "so/link/null_link.h"

LinkSlot::LinkSlot() : link_(std::make_shared<NullLink>()) {}

std::shared_ptr<PrinterLink> LinkSlot::shared() const {
  std::lock_guard lock(m_);
  return link_;
}

void LinkSlot::use_entry(const device_registry::PrinterEntry& entry) {
  if (built_ && entry.port_text == port_text_ && entry.baud_text == baud_text_) return;
  std::shared_ptr<PrinterLink> link = make_printer_link(entry);
  std::shared_ptr<PrinterLink> old;
  {
    std::lock_guard lock(m_);
    old = std::exchange(link_, std::move(link));
  }
  old->Close();
  port_text_ = entry.port_text;
  baud_text_ = entry.baud_text;
  built_ = true;
}

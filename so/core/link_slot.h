// The object's link to the printer, in a slot of its own: OpenService, on the calling thread,
// puts in the link its device entry names; any thread (the caller, Queue_Thread, the health
// check) takes the link there is with shared(). A thread that keeps the link it took across a
// later OpenService holds that link; the object has moved on to the new one.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "so/link/printer_link.h"
#include "so/registry/device_registry.h"

class LinkSlot {
 public:
  LinkSlot();  // the NullLink, until OpenService
  LinkSlot(const LinkSlot&) = delete;
  LinkSlot& operator=(const LinkSlot&) = delete;

  std::shared_ptr<PrinterLink> shared() const;

  // OpenService (the calling thread): the link is chosen here, once. The same entry again
  // keeps the link there is (open or not, with its settings); another entry gets a link of its
  // own, and the old one lets go of its port when the worker is done with it.
  void use_entry(const device_registry::PrinterEntry& entry);

 private:
  mutable std::mutex m_;  // guards the pointer link_, not the link
  std::shared_ptr<PrinterLink> link_;
  // The device entry's values the link was built from: the calling thread's only.
  std::string port_text_;
  std::string baud_text_;
  bool built_ = false;
};

// The service object as the control sees it: the methods of the service object interface, in
// dispatch order, declared from the interface's method table, and the one place where a ProgID
// becomes a service object. Today the ProgID of this package's printer service object creates
// CPOSPrinterSO in-process; activation by ProgID through the component model replaces the body
// of create_service_object and nothing else.
#pragma once

#include <memory>
#include <string>

#include "platform/com.h"
#include "so/com/method_table.h"

class ServiceObject {
 public:
  virtual ~ServiceObject() = default;
  QORVA_IPOSPRINTERSO_METHODS(QORVA_SO_DECLARE_ROW)
};

// Creates the service object that a device entry's ProgID names; null for a ProgID that names
// no service object known here.
std::unique_ptr<ServiceObject> create_service_object(const std::string& progid);

// What the control and property tests stand on: the device "RX10" in a registry of the test's
// own, on the COM port of a virtual printer, opened through the control stand-in, with every
// message box and dialog answered by a script and every event recorded.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "control/pos_printer_control.h"
#include "platform/ui_script.h"
#include "tests/support/spine_env.h"

namespace control_test {

using namespace std::chrono_literals;
using spine::TraceCapture;

// The test device's name in the registry (under Wine it carries the tests' prefix).
inline std::string device() { return spine::device_name("RX10"); }

struct Event {
  std::string name;
  int32_t value;
  bool operator==(const Event&) const = default;
};


// Registers the built QORVAPTR module in the registry in use (the test's registry file on
// Linux, the prefix's under Wine), as regsvr does. False, with why, when it cannot.
bool register_service_object(std::string* error);
// The module's path as InprocServer32 names it.
std::string service_object_module();

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens RX10 and claims it; the printer then has its three claim commands.
  void open_and_claim();
  // The bytes the printer received after `from` bytes, once at least n of them are there.
  sim::Bytes received_after(size_t from, size_t n);
  size_t received_count();

  std::unique_ptr<spine::TestPrinter> printer_;
  std::unique_ptr<CPosPrinterControl> control_;
  platform::ScriptedUiHook ui_;
  std::vector<Event> events_;

 private:
  platform::UiHook* previous_hook_ = nullptr;
};

}  // namespace control_test

// The control tests' environment.
#include "tests/control/control_env.h"

#include "control/service_object.h"
#include "platform/module.h"
#include "so/trace/trace.h"
#include "so/registry/device_registry.h"

namespace control_test {

namespace {
#ifndef _WIN32
// Each test's printer maps its own pseudo-terminal to the COM port in the test's registry
// file; the mapping goes with the printer, so that the next test's port is not found at a
// terminal that no longer exists.
void forget_line_mapping() {
  platform::RegKey::delete_tree(platform::RegRoot::LocalMachine, device_registry::kSerialCommKey);
}
#else
// Under Wine the fixture's port link stays as it is.
void forget_line_mapping() {}
#endif
// The service object's trace lines, handed on to this process's trace facility, so that a
// TraceCapture sees them.
void trace_here(const char* line) { TraceLog::Write(nullptr, "%s", line); }
}  // namespace

std::string service_object_module() {
#ifdef _WIN32
  std::string p = "Z:" + std::string(QORVAPTR_MODULE);
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
#else
  return QORVAPTR_MODULE;
#endif
}

bool register_service_object(std::string* error) {
  platform::Module m = platform::Module::load(service_object_module());
  if (!m.is_loaded()) {
    *error = "cannot load " + service_object_module() + ": " + m.last_error();
    return false;
  }
  using Entry = HRESULT(STDMETHODCALLTYPE*)();
  auto reg = reinterpret_cast<Entry>(m.symbol("DllRegisterServer"));
  const HRESULT hr = reg ? reg() : E_FAIL;
  if (FAILED(hr)) *error = "DllRegisterServer failed: " + std::to_string(static_cast<unsigned long>(hr));
  return SUCCEEDED(hr);
}

void ControlTest::SetUp() {
  spine::point_registry_at_scratch();
  std::string error;
  ASSERT_TRUE(register_service_object(&error)) << error;
  set_service_object_trace(&trace_here);
  printer_ = spine::make_printer();
  if (!printer_) GTEST_SKIP() << "no virtual printer reachable";
  spine::write_device("RX10", "COM" + std::to_string(printer_->com()));
  previous_hook_ = platform::set_ui_hook(&ui_);
  control_ = std::make_unique<CPosPrinterControl>(
      [this](const std::string& name, int32_t value) { events_.push_back({name, value}); });
}

void ControlTest::TearDown() {
  control_.reset();
  if (printer_) platform::set_ui_hook(previous_hook_);
  printer_.reset();
  spine::clear_registry();
  forget_line_mapping();
}

void ControlTest::open_and_claim() {
  ASSERT_EQ(control_->Open(device()), 0);
  ASSERT_EQ(control_->ClaimDevice(100), 0);
  // Select, identification request, initialise.
  ASSERT_TRUE(printer_->wait_for_bytes(8, 2s));
}

size_t ControlTest::received_count() { return printer_->received().size(); }

sim::Bytes ControlTest::received_after(size_t from, size_t n) {
  EXPECT_TRUE(printer_->wait_for_bytes(from + n, 2s)) << "waiting for " << n << " bytes";
  const sim::Bytes all = printer_->received();
  return sim::Bytes(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
}

}  // namespace control_test

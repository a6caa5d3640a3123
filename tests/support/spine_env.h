// What the service-object tests stand on: a registry of their own with the device entry, and
// a virtual printer on a COM port. On Linux the printer runs in-process on a pseudo-terminal
// that the registry's SERIALCOMM key maps to the COM number; under Wine it is the vprinter
// process of a CTest fixture, linked to the prefix's COM port, steered by its control file and
// read back through its recording.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/registry.h"
#include "sim/virtual_printer.h"
#include "so/core/POSPrinterSO.h"
#include "so/link/serial_link.h"

#ifndef STDMETHODCALLTYPE
#define STDMETHODCALLTYPE
#endif

namespace spine {

using namespace std::chrono_literals;

// A printer on COM com() as the tests see it.
class TestPrinter {
 public:
  virtual ~TestPrinter() = default;
  virtual int com() const = 0;
  // One control line, as vprinter's control file reads them ("status 16", "id-reply none").
  virtual void control(const std::string& line) = 0;
  // Every byte received since the test started.
  virtual sim::Bytes received() = 0;
  virtual bool wait_for_bytes(size_t n, std::chrono::milliseconds timeout) = 0;
  // What was received once at least n bytes are there (or after 10 s): bytes written to the
  // line may still be on their way when the writer returns.
  sim::Bytes received_at_least(size_t n) {
    wait_for_bytes(n, std::chrono::seconds(10));
    return received();
  }
  // The received bytes parsed as the printer parses them.
  std::vector<sim::Command> commands();
};

#ifndef _WIN32
// A printer on a pseudo-terminal of its own, served in this process (Linux).
class PtyBackedPrinter : public TestPrinter {
 public:
  bool ok() const { return pty_.ok(); }
  // The line's device path, as a host opens it.
  std::string path() const { return pty_.slave_path(); }
  void control(const std::string& line) override {
    std::string error;
    ASSERT_TRUE(pty_.control(line, &error)) << line << ": " << error;
  }
  sim::Bytes received() override { return pty_.received(); }
  bool wait_for_bytes(size_t n, std::chrono::milliseconds timeout) override {
    return pty_.wait_for_bytes(n, timeout);
  }

 protected:
  sim::PtyPrinter pty_;
};
#endif

// The printer of this test program: in-process on Linux, the fixture's under Wine. Null (and
// the test skipped) when no printer can be reached.
std::unique_ptr<TestPrinter> make_printer();

// The registry name of a test device. Under Wine the prefix's registry is shared with the
// tests of other programs, so the names carry a prefix of their own there.
#ifdef _WIN32
inline const std::string kDevicePrefix = "Spine";
#else
inline const std::string kDevicePrefix;
#endif
inline std::string device_name(const std::string& base = "RX10") { return kDevicePrefix + base; }

// Registry helpers (names as device_name() bases): the device entry and the SERIALCOMM mapping. Keys written here are
// removed by clear_registry().
void write_device(const std::string& name, const std::string& port,
                  const std::optional<std::string>& baud = "9600");
void clear_registry();
void point_registry_at_scratch();  // Linux: a registry file of the test's own

// A test with a service object and a printer. The device "RX10" is on the printer's COM port.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  LONG open(const std::string& device = "RX10") { return open(*so_, device); }  // a device_name() base
  static LONG open(CPOSPrinterSO& so, const std::string& device);
  LONG claim();
  LONG close();
  // Bytes in the receive queue of the object's serial link, awaited up to the bound.
  bool wait_for_waiting_input(size_t n, std::chrono::milliseconds timeout);

  std::unique_ptr<TestPrinter> printer_;
  std::unique_ptr<CPOSPrinterSO> so_;
};

// The object's link as the serial link it is for a device on a COM port.
inline SerialLink& serial_link(CPOSPrinterSO& so) { return dynamic_cast<SerialLink&>(so_internals(so).link()); }

sim::Bytes concat(std::initializer_list<sim::Bytes> parts);

// The part of IDispatch that a test's control has no use for: no other interface, no type
// information, no count of references (the test owns the control and outlives the object's
// calls). A control of a test answers GetIDsOfNames and Invoke.
class StubDispatch : public IDispatch {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
};

// A control that answers only the error event "SOError" (the worker raises it on its own
// thread) and records each call's arguments; respond() picks the response to write back.
class ErrorControl final : public StubDispatch {
 public:
  struct Call {
    uint32_t args = 0;
    bool response_by_ref = false;  // the fourth argument is a VT_BYREF | VT_I4
    int32_t result_code = 0, result_code_extended = 0, locus = 0, default_response = 0;
  };
  std::function<int32_t(const Call&)> respond;

  // Waits until at least n calls came in; false at the bound.
  bool wait_for_calls(size_t n, std::chrono::milliseconds bound);
  std::vector<Call> calls();

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, uint32_t count, LCID,
                                          DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                                   EXCEPINFO*, uint32_t*) override;

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Call> calls_;
};

// Collects the service objects' trace lines while it lives (one at a time: it is the sink).
class TraceCapture {
 public:
  TraceCapture();
  ~TraceCapture();
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;
  std::vector<std::string> lines();
  // Lines equal to `line`.
  size_t count(const std::string& line);
  // Lines that start with `prefix`.
  size_t count_starting(const std::string& prefix);
  // The lines that start with one of the prefixes, in the order they were written.
  std::vector<std::string> lines_starting(std::initializer_list<std::string> prefixes);

 private:
  std::mutex m_;
  std::vector<std::string> lines_;
};

}  // namespace spine

// The test environment of the service-object tests: registry entry and virtual printer.
#include "tests/support/spine_env.h"

#include <cstdlib>
#include <thread>

#include "platform/text.h"
#include "platform/time.h"
#include "so/registry/device_registry.h"

#ifdef _WIN32
#include "sim/fixture_client.h"
#else
#include <unistd.h>

#include "sim/posix/pty_printer.h"
#endif

namespace spine {

namespace {

using device_registry::kSerialCommKey;

std::string device_key(const std::string& name) {
  return device_registry::device_key_path(device_registry::kClassPOSPrinter, name);
}

std::vector<std::string>& written_devices() {
  static std::vector<std::string> names;
  return names;
}

platform::RegKey create_key(const std::string& path) {
  platform::RegKey key;
  EXPECT_EQ(platform::RegKey::create(platform::RegRoot::LocalMachine, path, key),
            platform::RegStatus::Ok)
      << path;
  return key;
}

#ifndef _WIN32
class PtyTestPrinter : public PtyBackedPrinter {
 public:
  explicit PtyTestPrinter(int com) : com_(com) {
    // The line maps to the COM number as Windows lists serial ports. A mapping left by an
    // earlier test of this program names a terminal that is gone: it goes first.
    const std::string name = "COM" + std::to_string(com);
    platform::RegKey key = create_key(kSerialCommKey);
    for (const std::string& device : key.value_names())
      if (key.get_string(device) == name) key.delete_value(device);
    key.set_string(pty_.slave_path(), name);
  }
  int com() const override { return com_; }

 private:
  int com_;
};
#else
// The fixture's vprinter, shared by the tests of this program one after another: each test
// starts from the default behaviour and sees only the bytes received since it began.
class FixtureTestPrinter : public TestPrinter {
 public:
  explicit FixtureTestPrinter(sim::FixtureClient client) : client_(std::move(client)) {
    std::string refused;
    EXPECT_TRUE(client_.reset_for_next_test(&base_, &refused)) << refused;
  }
  int com() const override { return client_.com_number(); }
  void control(const std::string& line) override { ASSERT_TRUE(client_.control(line)) << line; }
  sim::Bytes received() override { return client_.recorded_from(base_); }
  bool wait_for_bytes(size_t n, std::chrono::milliseconds timeout) override {
    return client_.wait_for_recorded(base_ + n, timeout);
  }

 private:
  sim::FixtureClient client_;
  size_t base_ = 0;
};
#endif

}  // namespace

std::vector<sim::Command> TestPrinter::commands() {
  sim::Printer parser;
  parser.feed(received());
  parser.flush();
  return parser.commands();
}

#ifndef _WIN32
void point_registry_at_scratch() {
  static std::string dir;
  if (dir.empty()) {
    char tmpl[] = "/tmp/qorva-spine-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  setenv("QORVA_REGISTRY", (dir + "/registry.reg").c_str(), 1);
}

std::unique_ptr<TestPrinter> make_printer() {
  auto p = std::make_unique<PtyTestPrinter>(7);
  if (!p->ok()) return nullptr;
  return p;
}
#else
// The Wine prefix's registry is the one Windows reads; the tests lock it and clean up.
void point_registry_at_scratch() {}

std::unique_ptr<TestPrinter> make_printer() {
  auto client = sim::FixtureClient::from_environment();
  if (!client || client->com_number() == 0) return nullptr;
  return std::make_unique<FixtureTestPrinter>(std::move(*client));
}
#endif

void write_device(const std::string& name, const std::string& port,
                  const std::optional<std::string>& baud) {
  platform::RegKey key = create_key(device_key(device_name(name)));
  key.set_string("", "QORVAPTR.POSPrinterSO.1");
  key.set_string("Port", port);
  if (baud) key.set_string("BaudRate", *baud);
  written_devices().push_back(name);
}

void clear_registry() {
  for (const auto& name : written_devices())
    platform::RegKey::delete_tree(platform::RegRoot::LocalMachine, device_key(device_name(name)));
  written_devices().clear();
}

void ServiceTest::SetUp() {
  point_registry_at_scratch();
  printer_ = make_printer();
  if (!printer_) GTEST_SKIP() << "no virtual printer reachable";
  write_device("RX10", "COM" + std::to_string(printer_->com()));
  so_ = std::make_unique<CPOSPrinterSO>();
}

void ServiceTest::TearDown() {
  so_.reset();
  printer_.reset();
  clear_registry();
}

LONG ServiceTest::open(CPOSPrinterSO& so, const std::string& device) {
  BStr cls(u"POSPrinter"), name(platform::ansi_to_wide(device_name(device)));
  LONG rc = 0;
  HRESULT hr = so.OpenService(cls.get(), name.get(), nullptr, &rc);
  EXPECT_EQ(hr, rc);
  return rc;
}

LONG ServiceTest::claim() {
  LONG rc = 0;
  HRESULT hr = so_->ClaimDevice(1000, &rc);
  EXPECT_EQ(hr, rc);
  return rc;
}

LONG ServiceTest::close() {
  LONG rc = 0;
  HRESULT hr = so_->CloseService(&rc);
  EXPECT_EQ(hr, rc);
  return rc;
}

bool ServiceTest::wait_for_waiting_input(size_t n, std::chrono::milliseconds timeout) {
  platform::Deadline deadline(static_cast<int>(timeout.count()));
  while (serial_link(*so_).Waiting() < n) {
    if (deadline.expired()) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

sim::Bytes concat(std::initializer_list<sim::Bytes> parts) {
  sim::Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TraceCapture::TraceCapture() {
  TraceLog::set_sink([this](const TraceLog*, const std::string& line) {
    std::lock_guard lock(m_);
    lines_.push_back(line);
  });
}

TraceCapture::~TraceCapture() { TraceLog::set_sink({}); }

std::vector<std::string> TraceCapture::lines() {
  std::lock_guard lock(m_);
  return lines_;
}

size_t TraceCapture::count(const std::string& line) {
  size_t n = 0;
  for (const auto& l : lines())
    if (l == line) ++n;
  return n;
}

size_t TraceCapture::count_starting(const std::string& prefix) {
  size_t n = 0;
  for (const auto& l : lines())
    if (l.compare(0, prefix.size(), prefix) == 0) ++n;
  return n;
}

std::vector<std::string> TraceCapture::lines_starting(std::initializer_list<std::string> prefixes) {
  std::vector<std::string> out;
  for (const auto& l : lines())
    for (const auto& p : prefixes)
      if (l.compare(0, p.size(), p) == 0) {
        out.push_back(l);
        break;
      }
  return out;
}

HRESULT ErrorControl::GetIDsOfNames(REFIID, LPOLESTR* names, uint32_t count, LCID, DISPID* ids) {
  if (count != 1 || platform::wide_to_ansi(platform::wide_view(names[0])) != "SOError") return DISP_E_UNKNOWNNAME;
  ids[0] = 7;
  return S_OK;
}

HRESULT ErrorControl::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                             uint32_t*) {
  if (id != 7) return DISP_E_MEMBERNOTFOUND;
  Call c;
  c.args = params->cArgs;
  if (c.args == 4) {
    // Last argument first: the response, the locus, the extended code, the code.
    c.response_by_ref = params->rgvarg[0].vt == (VT_BYREF | VT_I4);
    c.default_response = c.response_by_ref ? *params->rgvarg[0].plVal : 0;
    c.locus = params->rgvarg[1].lVal;
    c.result_code_extended = params->rgvarg[2].lVal;
    c.result_code = params->rgvarg[3].lVal;
  }
  const int32_t answer = respond ? respond(c) : c.default_response;
  if (c.response_by_ref) *params->rgvarg[0].plVal = answer;
  {
    std::lock_guard lock(m_);
    calls_.push_back(c);
  }
  cv_.notify_all();
  return S_OK;
}

bool ErrorControl::wait_for_calls(size_t n, std::chrono::milliseconds bound) {
  std::unique_lock lock(m_);
  return cv_.wait_for(lock, bound, [&] { return calls_.size() >= n; });
}

std::vector<ErrorControl::Call> ErrorControl::calls() {
  std::lock_guard lock(m_);
  return calls_;
}

}  // namespace spine

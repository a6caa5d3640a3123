// The Windows tests' printer and device: the vprinter fixture on its COM port, registered in
// the prefix's registry as "SlipbenchRX10" for the length of a test.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/registry.h"
#include "sim/fixture_client.h"
#include "tests/support/wine_regsvr32.h"
#include "tests/testutil/expected_bytes.h"

namespace slipbench_test {

inline const std::string kDevice = "SlipbenchRX10";
inline const std::string kDeviceKey = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\" + kDevice;

class Win32PrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    printer_ = sim::FixtureClient::from_environment();
    if (!printer_) GTEST_SKIP() << "no virtual printer fixture";
    // As the installer leaves them: the service object and the POS printer control registered,
    // whatever another test did to the prefix's registry before.
    for (const char* server : {QORVAPTR_DLL, CONTROL_DLL}) ASSERT_EQ(test_common::regsvr32(server), 0u) << server;
    platform::RegKey key;
    ASSERT_EQ(platform::RegKey::create(platform::RegRoot::LocalMachine, kDeviceKey, key), platform::RegStatus::Ok);
    key.set_string("", "QORVAPTR.POSPrinterSO.1");
    key.set_string("Port", "COM" + std::to_string(printer_->com_number()));
    key.set_string("BaudRate", "9600");
    before_ = printer_->recorded_size();
    char tmp[MAX_PATH];
    GetTempPathA(sizeof tmp, tmp);
    dir_ = std::string(tmp) + "slipbench-test-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir_.c_str(), nullptr);
  }
  void TearDown() override {
    if (!printer_) return;
    platform::RegKey::delete_tree(platform::RegRoot::LocalMachine, kDeviceKey);
    for (const char* f : {"out", "err", "calls"}) DeleteFileA((dir_ + "\\" + f).c_str());
    RemoveDirectoryA(dir_.c_str());
  }
  std::string file(const char* name) const { return dir_ + "\\" + name; }

  // What the printer received in this test, once `done` holds for it or nothing more comes.
  template <class Done>
  Bytes received(Done done) {
    Bytes got;
    size_t last = 0;
    for (int still = 0; still < 20;) {  // 2 s without a byte
      const Bytes all = printer_->recorded();
      got.assign(all.begin() + static_cast<std::ptrdiff_t>(std::min(before_, all.size())), all.end());
      if (done(got)) break;
      still = got.size() == last ? still + 1 : 0;
      last = got.size();
      Sleep(100);
    }
    return got;
  }
  Bytes logo() const { return logo_image(read_file_bytes(SLIPBENCH_LOGO)); }
  static std::string read_file_bytes(const std::string& linux_path);

  std::optional<sim::FixtureClient> printer_;
  size_t before_ = 0;
  std::string dir_;
};

inline std::string Win32PrinterTest::read_file_bytes(const std::string& linux_path) {
  std::string path = "Z:" + linux_path;
  for (char& c : path)
    if (c == '/') c = '\\';
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

}  // namespace slipbench_test

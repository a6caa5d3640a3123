// A Windows program under Wine reaching the vprinter of a fixture through a COM port.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "sim/fixture_client.h"

namespace sim {
namespace {

using namespace std::chrono_literals;

const Bytes kIdRequest(kIdentifyRequest.begin(), kIdentifyRequest.end());
const Bytes kStatusRequest = {0x10, 0x04, 0x01};

// The COM port, raw 8N1. Reads ask for the bytes waiting first: under Wine a read on a
// pseudo-terminal would otherwise wait for a byte.
class ComPort {
 public:
  explicit ComPort(const std::string& name) {
    h_ = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h_ == INVALID_HANDLE_VALUE) return;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    GetCommState(h_, &dcb);
    dcb.BaudRate = CBR_115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    SetCommState(h_, &dcb);
    COMMTIMEOUTS t{MAXDWORD, 0, 0, 0, 5000};
    SetCommTimeouts(h_, &t);
  }
  ~ComPort() {
    if (ok()) CloseHandle(h_);
  }
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }

  bool write(const Bytes& b) {
    DWORD n = 0;
    return WriteFile(h_, b.data(), static_cast<DWORD>(b.size()), &n, nullptr) && n == b.size();
  }

  Bytes read(size_t n, std::chrono::milliseconds timeout = 5s) {
    Bytes got;
    auto until = std::chrono::steady_clock::now() + timeout;
    while (got.size() < n && std::chrono::steady_clock::now() < until) {
      COMSTAT st{};
      DWORD errors = 0;
      if (!ClearCommError(h_, &errors, &st)) break;
      if (st.cbInQue == 0) {
        std::this_thread::sleep_for(2ms);
        continue;
      }
      uint8_t buf[64];
      DWORD want = static_cast<DWORD>(std::min<size_t>({sizeof buf, n - got.size(), st.cbInQue}));
      DWORD r = 0;
      if (!ReadFile(h_, buf, want, &r, nullptr)) break;
      got.insert(got.end(), buf, buf + r);
    }
    return got;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

class WineCom : public ::testing::Test {
 protected:
  void SetUp() override {
    auto fx = FixtureClient::from_environment();
    ASSERT_TRUE(fx.has_value()) << "QORVA_VPRINTER_DIR is not set: run through ctest";
    fx_.emplace(*fx);
    // The fixture's printer is shared by the cases: each starts from the default replies.
    ASSERT_TRUE(fx_->control("status 16"));
    ASSERT_TRUE(fx_->control("id-reply " + hex(kIdentificationReply.data(), kIdentificationReply.size())));
  }
  std::optional<FixtureClient> fx_;
};

TEST_F(WineCom, ReadsTheIdentificationReply) {
  const size_t before = fx_->recorded_size();
  ComPort port(fx_->device());
  ASSERT_TRUE(port.ok()) << fx_->device() << " error " << GetLastError();
  ASSERT_TRUE(port.write(kIdRequest));
  EXPECT_EQ(port.read(7), Bytes(kIdentificationReply.begin(), kIdentificationReply.end()));
  ASSERT_TRUE(port.write(kStatusRequest));
  EXPECT_EQ(port.read(1), (Bytes{0x16}));
  ASSERT_TRUE(fx_->wait_for_recorded(before + 6, 5s));
  Bytes rec = fx_->recorded();
  EXPECT_EQ(Bytes(rec.begin() + before, rec.end()), (Bytes{0x1D, 0x49, 0x42, 0x10, 0x04, 0x01}));
}

TEST_F(WineCom, ControlLinesChangeTheReplies) {
  ComPort port(fx_->device());
  ASSERT_TRUE(port.ok()) << fx_->device() << " error " << GetLastError();
  ASSERT_TRUE(fx_->control("status 1E"));
  ASSERT_TRUE(fx_->control("id none"));
  Bytes both = kIdRequest;
  both.insert(both.end(), kStatusRequest.begin(), kStatusRequest.end());
  ASSERT_TRUE(port.write(both));
  // No identification: the status is the first reply.
  EXPECT_EQ(port.read(1), (Bytes{0x1E}));
  EXPECT_TRUE(fx_->wait_for_log("  reply 1E", 5s));
}

}  // namespace
}  // namespace sim

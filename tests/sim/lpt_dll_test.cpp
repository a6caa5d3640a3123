// The test "inpout32.dll" under Wine: the register-traffic cases through its ordinals 1 and 2,
// configured by its extra calls and by the environment.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "lpt_cases.h"

namespace sim {
namespace {

using InpFn = short(__stdcall*)(short);
using OutFn = void(__stdcall*)(short, short);
using ControlFn = int(__stdcall*)(short, const char*);
using ReceivedFn = int(__stdcall*)(short, unsigned char*, int);
using ResetFn = void(__stdcall*)(short);

struct Library {
  HMODULE module = nullptr;
  InpFn inp = nullptr;
  OutFn outp = nullptr;
  ControlFn control = nullptr;
  ReceivedFn received = nullptr;
  ResetFn reset = nullptr;

  bool load() {
    module = LoadLibraryA("inpout32.dll");
    if (!module) return false;
    // By ordinal, as the service object imports them.
    inp = reinterpret_cast<InpFn>(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(1))));
    outp = reinterpret_cast<OutFn>(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(2))));
    control = reinterpret_cast<ControlFn>(reinterpret_cast<void*>(GetProcAddress(module, "QorvaLptControl")));
    received = reinterpret_cast<ReceivedFn>(reinterpret_cast<void*>(GetProcAddress(module, "QorvaLptReceived")));
    reset = reinterpret_cast<ResetFn>(reinterpret_cast<void*>(GetProcAddress(module, "QorvaLptReset")));
    return inp && outp && control && received && reset;
  }
  ~Library() {
    if (module) FreeLibrary(module);
  }
};

class InpOut32Dll : public ::testing::Test {
 public:
  uint8_t in(uint16_t port) { return static_cast<uint8_t>(lib_.inp(static_cast<short>(port))); }
  void out(uint16_t port, uint8_t value) { lib_.outp(static_cast<short>(port), value); }
  bool control(uint16_t base, const char* line) {
    return lib_.control(static_cast<short>(base), line) == 1;
  }
  Bytes received(uint16_t base) {
    int n = lib_.received(static_cast<short>(base), nullptr, 0);
    Bytes b(n > 0 ? n : 0);
    if (n > 0) lib_.received(static_cast<short>(base), b.data(), n);
    return b;
  }

 protected:
  void SetUp() override {
    ASSERT_TRUE(lib_.load()) << "inpout32.dll beside the test, with its exports";
    // Printers of default behaviour on both ports, whatever the environment says.
    const std::string id = "id-reply " + hex(kIdentificationReply.data(), kIdentificationReply.size());
    for (uint16_t base : {0x378, 0x278}) {
      lib_.reset(static_cast<short>(base));
      for (const char* line : {"status 16", "process-id-reply none", "stall-after none",
                               "hangup-after none", "unpowered 0"}) {
        ASSERT_TRUE(control(base, line));
      }
      ASSERT_TRUE(control(base, id.c_str()));
    }
  }

  Library lib_;
};

QORVA_LPT_CASES(InpOut32Dll)

TEST_F(InpOut32Dll, OtherAddressesFloatAndBadCallsAreRefused) {
  EXPECT_EQ(in(0x3BC), 0xFF);
  EXPECT_EQ(lib_.control(0x3BC, "status 16"), 0);
  EXPECT_EQ(lib_.control(0x378, "status zz"), 0);
  EXPECT_EQ(lib_.received(0x3BC, nullptr, 0), -1);
}

TEST(InpOut32DllEnvironment, ConfiguredWhenFirstUsed) {
  if (GetModuleHandleA("inpout32.dll")) GTEST_SKIP() << "already in use in this process";
  char dir[MAX_PATH];
  ASSERT_GT(GetTempPathA(MAX_PATH, dir), 0u);
  const std::string record = std::string(dir) + "qorva-lpt1-record.bin";
  DeleteFileA(record.c_str());
  SetEnvironmentVariableA("QORVA_LPT_STATUS", "12");
  SetEnvironmentVariableA("QORVA_LPT2_STATUS", "1E");
  SetEnvironmentVariableA("QORVA_LPT1_RECORD", record.c_str());
  {
    Library lib;
    ASSERT_TRUE(lib.load());
    struct Io {
      Library& lib;
      uint8_t in(uint16_t p) { return static_cast<uint8_t>(lib.inp(static_cast<short>(p))); }
      void out(uint16_t p, uint8_t v) { lib.outp(static_cast<short>(p), v); }
    } io{lib};
    test::LptHost<Io> lpt1(io, 0x378), lpt2(io, 0x278);
    EXPECT_EQ(lpt1.request(test::kStatusRequest), (Bytes{0x12}));
    EXPECT_EQ(lpt2.request(test::kStatusRequest), (Bytes{0x1E}));
  }
  std::ifstream f(record, std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, std::string("\x10\x04\x01", 3));
  f.close();
  DeleteFileA(record.c_str());
}

}  // namespace
}  // namespace sim

// Port I/O: the backend chosen in one place, the system backend's fallback without its source,
// and the system backend's own traffic on a stand-in (the probe library on Windows, a plain
// file in place of the port device on Linux). No real I/O port is ever touched.
#include "platform/portio.h"

#include <gtest/gtest.h>

#include <vector>

#ifdef _WIN32
#include "platform/module.h"
#else
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#endif

namespace {

struct RecordingPortIo : platform::PortIo {
  std::vector<std::pair<uint16_t, uint8_t>> writes;
  std::vector<uint16_t> reads;
  uint8_t in(uint16_t port) override {
    reads.push_back(port);
    return 0x16;
  }
  void out(uint16_t port, uint8_t value) override { writes.emplace_back(port, value); }
};

TEST(PortIo, InstalledBackendTakesEveryAccessUntilRemoved) {
  RecordingPortIo fake;
  platform::set_port_io(&fake);
  EXPECT_EQ(&platform::port_io(), &fake);
  platform::port_io().out(0x378, 0x1B);
  platform::port_io().out(0x37A, 0x09);
  EXPECT_EQ(platform::port_io().in(0x379), 0x16);
  platform::set_port_io(nullptr);
  EXPECT_EQ(&platform::port_io(), &platform::system_port_io());

  using W = std::pair<uint16_t, uint8_t>;
  EXPECT_EQ(fake.writes, (std::vector<W>{{0x378, 0x1B}, {0x37A, 0x09}}));
  EXPECT_EQ(fake.reads, (std::vector<uint16_t>{0x379}));
}

TEST(PortIo, WithoutItsSourceReadsFloatHighAndWritesDoNothing) {
#ifdef _WIN32
  platform::SystemPortIo io("qorva_no_such_port_library.dll");
#else
  platform::SystemPortIo io("/nonexistent/qorva-port");
#endif
  EXPECT_FALSE(io.available());
  for (uint16_t port : {0x378, 0x379, 0x27A}) EXPECT_EQ(io.in(port), 0xFF) << port;
  io.out(0x378, 0x00);
  EXPECT_FALSE(io.available());
}

// The system backend's accesses as (port, value): a write, or a read expected to give value.
struct Access {
  uint16_t port;
  uint8_t value;
};
// Full 16-bit range: 0xFFFF and 0x8378 have the sign bit set once passed as a short.
const Access kWrites[] = {{0x378, 0x1B}, {0x37A, 0x09}, {0x27A, 0xF1}, {0x8378, 0x80},
                          {0xFFFF, 0xFF}};

#ifdef _WIN32

using ProbeRecordFn = long(__stdcall*)(unsigned short*, unsigned short*, unsigned short*);

TEST(PortIo, SystemBackendCallsTheLibraryByOrdinal) {
  // The probe library next to this program stands in for the port I/O library.
  ASSERT_TRUE(platform::system_port_io_available());
  platform::Module probe = platform::Module::load("inpout32.dll");
  ASSERT_TRUE(probe.is_loaded()) << probe.last_error();
  auto record = reinterpret_cast<ProbeRecordFn>(probe.symbol("ProbeRecord"));
  ASSERT_NE(record, nullptr) << probe.last_error();
  unsigned short in_port = 0, out_port = 0, out_data = 0;
  long calls = record(&in_port, &out_port, &out_data);

  platform::PortIo& io = platform::port_io();
  for (const Access& a : kWrites) {
    SCOPED_TRACE(a.port);
    io.out(a.port, a.value);
    EXPECT_EQ(record(&in_port, &out_port, &out_data), ++calls);
    EXPECT_EQ(out_port, a.port);
    EXPECT_EQ(out_data, a.value);
    // The probe answers (port XOR 5A) in the low byte and 5A in the high byte: only the low
    // byte is the port's value.
    EXPECT_EQ(io.in(a.port), static_cast<uint8_t>((a.port ^ 0x5A) & 0xFF));
    EXPECT_EQ(record(&in_port, &out_port, &out_data), ++calls);
    EXPECT_EQ(in_port, a.port);
  }
}

#else

TEST(PortIo, SystemBackendReadsAndWritesTheDeviceAtThePortOffset) {
  char path[] = "/tmp/qorva-port-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::vector<uint8_t> space(0x10000, 0x00);
  space[0x379] = 0x7F;
  space[0x279] = 0xDF;
  ASSERT_EQ(pwrite(fd, space.data(), space.size(), 0), static_cast<ssize_t>(space.size()));
  {
    platform::SystemPortIo io(path);
    ASSERT_TRUE(io.available());
    EXPECT_EQ(io.in(0x379), 0x7F);
    EXPECT_EQ(io.in(0x279), 0xDF);
    EXPECT_EQ(io.in(0x378), 0x00);
    for (const Access& a : kWrites) io.out(a.port, a.value);
  }
  for (const Access& a : kWrites) {
    uint8_t b = 0;
    ASSERT_EQ(pread(fd, &b, 1, a.port), 1);
    EXPECT_EQ(b, a.value) << a.port;
  }
  close(fd);
  unlink(path);
}

#endif

}  // namespace

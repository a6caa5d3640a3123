// What the network and USB link tests stand on: a network printer (the vprinter of a CTest
// fixture on a loopback port, natively and under Wine), a listener that never accepts, and
// the registry entries of USB and network printers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sim/fixture_client.h"
#include "tests/support/spine_env.h"

namespace netlink_test {

// The fixture's network printer, seen from the start of the test that made it.
class NetPrinter : public spine::TestPrinter {
 public:
  // Null when no network printer fixture is set for this test program.
  static std::unique_ptr<NetPrinter> from_environment();
  explicit NetPrinter(sim::FixtureClient client);

  int com() const override { return 0; }
  void control(const std::string& line) override;
  sim::Bytes received() override;
  // Every byte the printer has received in its life, this test's and the earlier tests': what
  // its byte limits ("hangup-after N", "stall-after N") count.
  size_t received_in_all();
  bool wait_for_bytes(size_t n, std::chrono::milliseconds timeout) override;
  // "127.0.0.1:PORT", and the port text of a device entry for it.
  std::string address() const { return address_; }
  std::string port_text() const { return "TCP:" + address_; }
  uint16_t port() const;
  std::string log() const { return client_.log(); }
  bool wait_for_log(const std::string& text) const { return client_.wait_for_log(text, std::chrono::seconds(10)); }

 private:
  sim::FixtureClient client_;
  std::string address_;
  size_t base_ = 0;
};

// A loopback listener whose queue of connections is full and which never accepts: a host
// that takes no more connections, as a printer busy with another host does. Connecting to
// it hangs until the connector gives up.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  bool ok() const { return port_ != 0; }
  uint16_t port() const { return port_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  uint16_t port_ = 0;
};

// A loopback port that nobody listens on (bound and closed again).
uint16_t unused_loopback_port();

// A printer device entry of the test's own with no "BaudRate", and for USB its "DevicePath".
void write_entry(const std::string& base_name, const std::string& port,
                 const std::optional<std::string>& device_path = std::nullopt);

}  // namespace netlink_test

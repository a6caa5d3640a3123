// The network printer fixture as the tests see it, and the loopback helpers.
#include "tests/link/net_printer.h"

#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/registry.h"
#include "so/registry/device_registry.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using socket_t = SOCKET;
inline void close_socket(socket_t s) { closesocket(s); }
inline bool valid_socket(socket_t s) { return s != INVALID_SOCKET; }
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
using socket_t = int;
inline void close_socket(socket_t s) { ::close(s); }
inline bool valid_socket(socket_t s) { return s >= 0; }
#endif

namespace netlink_test {

namespace {

void start_sockets() {
#ifdef _WIN32
  static bool started = [] {
    WSADATA d;
    return WSAStartup(MAKEWORD(2, 2), &d) == 0;
  }();
  (void)started;
#endif
}

sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

uint16_t port_of(socket_t s) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

}  // namespace

std::unique_ptr<NetPrinter> NetPrinter::from_environment() {
  auto client = sim::FixtureClient::from_environment();
  if (!client) return nullptr;
  return std::make_unique<NetPrinter>(std::move(*client));
}

NetPrinter::NetPrinter(sim::FixtureClient client) : client_(std::move(client)) {
  std::ifstream f(client_.path("device"));
  std::getline(f, address_);
  std::string refused;
  EXPECT_TRUE(client_.reset_for_next_test(&base_, &refused)) << refused;
}

uint16_t NetPrinter::port() const {
  return static_cast<uint16_t>(std::stoi(address_.substr(address_.rfind(':') + 1)));
}

void NetPrinter::control(const std::string& line) { ASSERT_TRUE(client_.control(line)) << line; }

sim::Bytes NetPrinter::received() { return client_.recorded_from(base_); }

size_t NetPrinter::received_in_all() { return client_.recorded_size(); }

bool NetPrinter::wait_for_bytes(size_t n, std::chrono::milliseconds timeout) {
  return client_.wait_for_recorded(base_ + n, timeout);
}

struct SilentListener::Impl {
  socket_t listener;
  std::vector<socket_t> queued;
};

SilentListener::SilentListener() : impl_(std::make_unique<Impl>()) {
  start_sockets();
  impl_->listener = socket(AF_INET, SOCK_STREAM, 0);
  if (!valid_socket(impl_->listener)) return;
  sockaddr_in a = loopback(0);
  // A queue of one: the connections below fill it, and later ones are never answered.
  if (bind(impl_->listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(impl_->listener, 0) != 0)
    return;
  const uint16_t port = port_of(impl_->listener);
  // The system keeps one or two connections in a queue of "none"; a third connect would hang,
  // so those made here are those that complete at once (made non-blocking and checked).
  for (int i = 0; i < 2; ++i) {
    socket_t c = socket(AF_INET, SOCK_STREAM, 0);
#ifdef _WIN32
    u_long nb = 1;
    ioctlsocket(c, FIONBIO, &nb);
#else
    // Blocking connects would hang on the full queue; poll for completion instead.
    int flags = 1;
    ioctl(c, FIONBIO, &flags);
#endif
    sockaddr_in to = loopback(port);
    connect(c, reinterpret_cast<sockaddr*>(&to), sizeof to);
    impl_->queued.push_back(c);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  port_ = port;
}

SilentListener::~SilentListener() {
  for (socket_t c : impl_->queued) close_socket(c);
  if (valid_socket(impl_->listener)) close_socket(impl_->listener);
}

uint16_t unused_loopback_port() {
  start_sockets();
  socket_t s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback(0);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  const uint16_t port = port_of(s);
  close_socket(s);
  return port;
}

void write_entry(const std::string& base_name, const std::string& port,
                 const std::optional<std::string>& device_path) {
  spine::write_device(base_name, port, std::nullopt);
  if (!device_path) return;
  platform::RegKey key;
  ASSERT_EQ(platform::RegKey::open(platform::RegRoot::LocalMachine,
                                   device_registry::device_key_path(device_registry::kClassPOSPrinter,
                                                                    spine::device_name(base_name)),
                                   platform::RegAccess::Write, key),
            platform::RegStatus::Ok);
  key.set_string(device_registry::kValueDevicePath, *device_path);
}

}  // namespace netlink_test

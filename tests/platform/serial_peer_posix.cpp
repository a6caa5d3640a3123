// The serial peer on Linux: a pseudo-terminal pair made by the test process, its slave mapped
// to COM17 in a private registry file (QORVA_REGISTRY), as Windows lists its serial ports.
#include "serial_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "platform/registry.h"

namespace test_io {

namespace {

constexpr int kCom = 17;

// The kernel's termios2 (generic layout), to read the rate as a number whatever it is.
struct KernelTermios2 {
  tcflag_t c_iflag, c_oflag, c_cflag, c_lflag;
  cc_t c_line;
  cc_t c_cc[19];
  speed_t c_ispeed, c_ospeed;
};
constexpr unsigned long kTcgets2 = _IOR('T', 0x2A, KernelTermios2);

// One private registry file per test process.
bool use_private_registry(std::string* error) {
  static std::string path;
  if (path.empty()) {
    char dir[] = "/tmp/qorva-serial-XXXXXX";
    if (!mkdtemp(dir)) {
      *error = "mkdtemp failed";
      return false;
    }
    path = std::string(dir) + "/registry.reg";
    setenv("QORVA_REGISTRY", path.c_str(), 1);
    std::atexit([] { std::filesystem::remove_all(std::filesystem::path(path).parent_path()); });
  }
  return true;
}

class PtyPeer : public SerialPeer {
 public:
  ~PtyPeer() override { drop(); }

  bool init(std::string* error) {
    if (!use_private_registry(error)) return false;
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      *error = "posix_openpt failed";
      return false;
    }
    const char* name = ptsname(master_);
    if (!name) {
      *error = "ptsname failed";
      return false;
    }
    // Holding the slave open keeps the master readable while the port under test is closed,
    // and gives the peer the slave's flow control.
    slave_ = ::open(name, O_RDWR | O_NOCTTY);
    if (slave_ < 0) {
      *error = "slave open failed";
      return false;
    }
    platform::RegKey key;
    const auto st = platform::RegKey::create(platform::RegRoot::LocalMachine,
                                             "HARDWARE\\DEVICEMAP\\SERIALCOMM", key);
    if (st != platform::RegStatus::Ok) {
      *error = "SERIALCOMM key not writable";
      return false;
    }
    for (const std::string& v : key.value_names()) key.delete_value(v);
    if (key.set_string(name, "COM" + std::to_string(kCom)) != platform::RegStatus::Ok) {
      *error = "SERIALCOMM value not writable";
      return false;
    }
    return true;
  }

  int com() const override { return kCom; }

  bool send(const Bytes& bytes) override {
    return master_ >= 0 &&
           ::write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

  Bytes received(size_t n, int within_ms) override {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(within_ms);
    while (master_ >= 0) {
      uint8_t buf[4096];
      const ssize_t got = ::read(master_, buf, sizeof buf);
      if (got > 0) {
        got_.insert(got_.end(), buf, buf + got);
        continue;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (got_.size() >= n || left.count() <= 0) break;
      pollfd p{master_, POLLIN, 0};
      poll(&p, 1, static_cast<int>(left.count()));
    }
    return got_;
  }

  // tcflow on the slave is what an XOFF from the far end does to the line: output stops at once.
  bool hold() override { return slave_ >= 0 && tcflow(slave_, TCOOFF) == 0; }
  bool release() override { return slave_ >= 0 && tcflow(slave_, TCOON) == 0; }

  bool drop() override {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    slave_ = master_ = -1;
    return true;
  }

  std::optional<Line> line() override {
    KernelTermios2 t{};
    if (slave_ < 0 || ioctl(slave_, kTcgets2, &t) != 0) return std::nullopt;
    Line l;
    l.baud = t.c_ospeed;
    switch (t.c_cflag & CSIZE) {
      case CS5: l.data_bits = 5; break;
      case CS6: l.data_bits = 6; break;
      case CS7: l.data_bits = 7; break;
      default: l.data_bits = 8; break;
    }
    l.parity = (t.c_cflag & PARENB) != 0;
    l.stop_bits = (t.c_cflag & CSTOPB) ? 2 : 1;
    return l;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  Bytes got_;
};

}  // namespace

bool under_wine() { return false; }

std::unique_ptr<SerialPeer> SerialPeer::start(std::string* error) {
  auto peer = std::make_unique<PtyPeer>();
  if (!peer->init(error)) return nullptr;
  return peer;
}

}  // namespace test_io

// The serial peer under Wine: serial_peer.py on the Linux side owns the pseudo-terminal behind
// COM17 and takes one command line at a time on COM18, answering "ok [data]" or "err why".
#include "serial_peer.h"

#include <cstdio>

#include <windows.h>

#include "platform/serial.h"
#include "platform/time.h"

namespace test_io {

namespace {

constexpr int kCom = 17;
constexpr int kControlCom = 18;

std::string to_hex(const Bytes& b) {
  std::string s;
  char two[3];
  for (uint8_t v : b) {
    std::snprintf(two, sizeof two, "%02X", v);
    s += two;
  }
  return s;
}

Bytes from_hex(const std::string& s) {
  Bytes b;
  for (size_t i = 0; i + 1 < s.size(); i += 2) b.push_back(std::stoi(s.substr(i, 2), nullptr, 16));
  return b;
}

class WinePeer : public SerialPeer {
 public:
  bool init(std::string* error) {
    if (!control_.open(kControlCom, 115200)) {
      *error = "control port COM18 does not open (error " + std::to_string(control_.last_error()) +
               "): is the serial_peer fixture running?";
      return false;
    }
    control_.discard_input();
    std::string reply;
    if (!command("reset", &reply)) {
      *error = "peer did not answer reset: " + reply;
      return false;
    }
    return true;
  }

  int com() const override { return kCom; }

  bool send(const Bytes& bytes) override { return command("send " + to_hex(bytes), nullptr); }

  Bytes received(size_t n, int within_ms) override {
    platform::Deadline end(within_ms);
    Bytes got;
    for (;;) {
      std::string data;
      if (!command("received", &data)) return got;
      got = from_hex(data);
      if (got.size() >= n || end.expired()) return got;
      platform::sleep_ms(5);
    }
  }

  bool hold() override { return command("hold", nullptr); }
  bool release() override { return command("release", nullptr); }
  bool drop() override { return command("drop", nullptr); }

  std::optional<Line> line() override {
    std::string data;
    if (!command("line", &data)) return std::nullopt;
    Line l;
    unsigned long baud = 0;
    int parity = 0;
    if (std::sscanf(data.c_str(), "%lu %d %d %d", &baud, &l.data_bits, &parity, &l.stop_bits) !=
        4)
      return std::nullopt;
    l.baud = static_cast<uint32_t>(baud);
    l.parity = parity != 0;
    return l;
  }

 private:
  // Sends one command line and waits (bounded) for its answer line.
  bool command(const std::string& text, std::string* data) {
    for (char c : text + "\n") {
      const uint8_t b = static_cast<uint8_t>(c);
      size_t written = 0;
      if (control_.write(&b, 1, &written, 1000) != platform::IoStatus::Ok) return false;
    }
    std::string reply;
    platform::Deadline end(5000);
    while (!end.expired()) {
      uint8_t c;
      size_t got = 0;
      if (control_.read(&c, 1, &got) == platform::IoStatus::Ok && got == 1) {
        if (c == '\n') break;
        reply += static_cast<char>(c);
      } else {
        platform::sleep_ms(1);
      }
    }
    const bool ok = reply == "ok" || reply.rfind("ok ", 0) == 0;
    if (data) *data = ok ? (reply.size() > 3 ? reply.substr(3) : "") : reply;
    return ok;
  }

  platform::SerialPort control_;
};

}  // namespace

bool under_wine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::unique_ptr<SerialPeer> SerialPeer::start(std::string* error) {
  auto peer = std::make_unique<WinePeer>();
  if (!peer->init(error)) return nullptr;
  return peer;
}

}  // namespace test_io

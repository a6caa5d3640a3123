// The far end of a serial line for the serial port tests: a pseudo-terminal that the port under
// test opens as COM<com()>, and that the test drives from the other side.
// Linux: the test process makes the pair itself and maps it in a private registry file.
// Windows (under Wine): a peer program on the Linux side (serial_peer.py, a CTest fixture) owns
// the pseudo-terminal behind the COM port and is driven over a second COM port, line by line.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace test_io {

using Bytes = std::vector<uint8_t>;

// True when the Windows build runs under Wine, whose serial ports differ from Windows' own in
// two ways the tests meet: a second open of a port is not refused, and a rate without a termios
// constant reaches a pseudo-terminal as 38400 (Wine sets such rates through a custom divisor,
// which only a real UART honours).
bool under_wine();

class SerialPeer {
 public:
  // The line as the far end sees it.
  struct Line {
    uint32_t baud = 0;
    int data_bits = 0;
    bool parity = false;
    int stop_bits = 0;
  };

  virtual ~SerialPeer() = default;

  // A fresh line: nothing waiting either way, not held, far end present. Null when the peer
  // cannot be reached; error() says why.
  static std::unique_ptr<SerialPeer> start(std::string* error);

  virtual int com() const = 0;
  // Sends bytes to the port under test.
  virtual bool send(const Bytes& bytes) = 0;
  // Everything that has arrived from the port since start, once at least n bytes have or the
  // bound has passed.
  virtual Bytes received(size_t n, int within_ms) = 0;
  // Stops the port's output as flow control does (the far end holds it off), and lets it go.
  virtual bool hold() = 0;
  virtual bool release() = 0;
  // The far end goes away for good.
  virtual bool drop() = 0;
  virtual std::optional<Line> line() = 0;
};

}  // namespace test_io

// A raw TCP connection to a network printer: the system's resolver, a connect with a bound,
// TCP_NODELAY (a status query goes out at once, not when more bytes follow) and keepalive (a
// printer switched off while idle is noticed), sends and receives each bounded by a wait.
// Windows: Winsock 2 (started on first use); Linux: BSD sockets.
//
// One thread sends while another receives at most; open and close are the owner's to order
// against both (the link does that with its own lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/io_status.h"

namespace platform {

class TcpConnection {
 public:
  TcpConnection();
  ~TcpConnection();  // closes
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Resolves host through the system's resolver and connects to its addresses in turn until
  // one accepts, all within bound_ms (the resolver's own time is not bounded by it). False
  // when none accepted in time; last_error() holds the system's code of the last attempt
  // (the system's time-out code when the bound ran out). A connection already open is closed
  // first.
  bool connect(const std::string& host, uint16_t port, int bound_ms);
  void close();
  bool is_open() const;

  // Sends n bytes, waiting at most wait_ms each time the connection takes nothing more; *sent
  // is the count that went to the system. Ok only when all n went.
  IoStatus send(const uint8_t* bytes, size_t n, size_t* sent, int wait_ms);
  // Sends the pieces in order as send() sends one run of bytes, in as few system calls as the
  // system allows (Linux: one sendmsg for as much as the connection takes); *sent counts across
  // the pieces. Ok only when all went.
  struct Span {
    const uint8_t* data;
    size_t size;
  };
  IoStatus send_gather(const Span* pieces, size_t count, size_t* sent, int wait_ms);
  // How many bytes sent on this connection the far end has acknowledged, where the system tells
  // (Linux: TCP_INFO, also after the far end reset the connection); none where it does not.
  std::optional<uint64_t> acknowledged() const;
  // Waits at most wait_ms for bytes to arrive and delivers up to n of them; Ok with *got > 0,
  // TimedOut with *got 0, Closed when the far end has closed (nothing more will come).
  IoStatus receive(uint8_t* buffer, size_t n, size_t* got, int wait_ms);
  // Waits until the far end has acknowledged every byte sent (Linux: the send queue is empty),
  // at most wait_ms without progress; then as check(). Where the system does not tell (Windows)
  // only check().
  IoStatus wait_delivered(int wait_ms);
  // The same, giving up (TimedOut) once total_ms have passed, however the bytes move.
  IoStatus wait_delivered(int wait_ms, int total_ms);
  // Without waiting: Closed when the far end has closed or reset the connection (bytes it
  // sent before are dropped with it), else Ok. Bytes waiting are left as they are.
  IoStatus check();
  // Drops whatever waits in the receive queue; Closed when the far end has gone.
  IoStatus discard_input();

  int last_error() const;
  // The system's code for a connection that did not complete in time (ETIMEDOUT, WSAETIMEDOUT).
  static int timed_out_code();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform

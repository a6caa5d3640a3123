// TcpLink: a network receipt printer's raw port ("TCP:host[:port]", 9100 by default). The
// printer command set goes over one TCP connection, the identification and status replies
// come back on it. The connection is made at the claim within kConnectBoundMs; a connection
// the printer drops fails the job or request that finds it, and the next claim, job or
// request connects again.
#pragma once

#include <string>
#include <vector>

#include "platform/net.h"
#include "so/link/stream_link.h"

class TcpLink : public StreamLink {
 public:
  // A printer on the local network answers a connection within milliseconds; one that has not
  // answered in three seconds is off, unplugged or at another address.
  static constexpr int kConnectBoundMs = 3000;

  TcpLink(std::string host, uint16_t port) : StreamLink("TcpLink"), host_(std::move(host)), port_(port) {}
  ~TcpLink() override { Close(); }

  const std::string& host() const { return host_; }
  uint16_t port() const { return port_; }
  // The system's code of the last connection attempt's failure, and what it means.
  int LastErrorCode() const override { return conn_.last_error(); }
  std::string LastErrorText() const override;

 protected:
  bool open_transport(bool reopen) override;
  void close_transport() override { conn_.close(); }
  platform::IoStatus send(const uint8_t* bytes, size_t n, size_t* sent, int wait_ms) override {
    return conn_.send(bytes, n, sent, wait_ms);
  }
  platform::IoStatus receive(uint8_t* buffer, size_t n, size_t* got, int wait_ms) override {
    return conn_.receive(buffer, n, got, wait_ms);
  }
  platform::IoStatus send_pieces(const Piece* pieces, size_t count, size_t* sent, int wait_ms) override {
    spans_.clear();
    for (size_t i = 0; i < count; ++i) spans_.push_back({pieces[i].data, pieces[i].size});
    return conn_.send_gather(spans_.data(), spans_.size(), sent, wait_ms);
  }
  std::optional<uint64_t> acknowledged() const override { return conn_.acknowledged(); }
  platform::IoStatus check() override { return conn_.check(); }
  platform::IoStatus wait_delivered(int wait_ms) override { return conn_.wait_delivered(wait_ms); }
  platform::IoStatus wait_delivered_within(int wait_ms, int total_ms) override {
    return conn_.wait_delivered(wait_ms, total_ms);
  }
  void discard() override { conn_.discard_input(); }
  std::string last_error_text() const override;

 private:
  const std::string host_;
  const uint16_t port_;
  platform::TcpConnection conn_;
  std::vector<platform::TcpConnection::Span> spans_;  // send_pieces' own (one sender at a time)
};

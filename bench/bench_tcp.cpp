// The byte rate of the network link: 100 KB jobs over TCP to the virtual printer on a loopback
// port, each job counted when the printer has received all of it.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/sample_receipt.h"
#include "platform/registry.h"
#include "sim/posix/tcp_printer.h"
#include "so/core/POSPrinterSO.h"
#include "so/link/tcp_link.h"

using sim::Bytes;

namespace {

// 100 KB as the largest jobs are: a raster image across the 80 mm paper (72 bytes a row),
// then line feeds up to the size. (A text job of this size measures the virtual printer's
// parser, which records every line it prints, more than the link.)
std::vector<uint8_t> raster_job() {
  constexpr size_t kSize = 100 * 1024, kRowBytes = 72, kRows = (kSize - 8) / kRowBytes;
  std::vector<uint8_t> job = {0x1D, 0x76, 0x30, 0x00, kRowBytes, 0x00, kRows & 0xFF, kRows >> 8};
  for (size_t i = 0; i < kRows * kRowBytes; ++i) job.push_back(static_cast<uint8_t>(i * 37));
  job.resize(kSize, 0x0A);
  return job;
}

void BM_TcpJob100KB(benchmark::State& state) {
  sim::TcpPrinter printer;
  TcpLink link("127.0.0.1", printer.port());
  if (!link.OpenLink()) {
    state.SkipWithError("no connection to the loopback printer");
    return;
  }
  const std::vector<uint8_t> job = raster_job();
  size_t total = 0;
  for (auto _ : state) {
    if (!link.WriteJob(job.data(), job.size())) {
      state.SkipWithError("job not written");
      break;
    }
    total += job.size();
    if (!printer.wait_for_bytes(total, std::chrono::seconds(10))) {
      state.SkipWithError("the printer did not receive the job");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
}
// The printer keeps every byte it receives: a bounded count of jobs keeps that bounded.
BENCHMARK(BM_TcpJob100KB)->Iterations(300)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

// ---- the service object end to end, beside a plain socket sender of the same bytes ---------

namespace {

// A registry file of the benchmark's own with a device entry for the printer.
void write_entry(const std::string& port_text) {
  static std::string dir;
  if (dir.empty()) {
    char tmpl[] = "/tmp/qorva-bench-tcp-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    setenv("QORVA_REGISTRY", (dir + "/registry.reg").c_str(), 1);
  }
  platform::RegKey key;
  platform::RegKey::create(platform::RegRoot::LocalMachine, "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\NetBench", key);
  key.set_string("Port", port_text);
}


// The object open and claimed on the network printer; the bytes each receipt line became.
class NetObject {
 public:
  explicit NetObject(sim::TcpPrinter& printer) : printer_(printer) {
    write_entry("TCP:" + printer.address());
    BStr cls(u"POSPrinter"), name(u"NetBench");
    LONG rc = 0;
    so_.OpenService(cls.get(), name.get(), nullptr, &rc);
    if (rc != 0) return;
    so_.ClaimDevice(1000, &rc);
    if (rc != 0) return;
    for (const char16_t* line : bench::kSampleReceipt) lines_.emplace_back(line);
    // One receipt, line by line, to learn the bytes a plain sender sends for the same receipt.
    ok_ = printer_.wait_for_bytes(printer_.received_count(), std::chrono::seconds(5));
    for (const BStr& line : lines_) {
      const size_t before = settled();
      if (!print(line)) {
        ok_ = false;
        return;
      }
      const size_t after = settled();
      const Bytes all = printer_.received();
      line_bytes_.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(before), all.begin() + static_cast<std::ptrdiff_t>(after));
    }
  }
  ~NetObject() {
    LONG rc = 0;
    so_.CloseService(&rc);
  }
  bool ok() const { return ok_; }
  bool print(const BStr& line) {
    LONG rc = 0;
    return so_.PrintNormal(opos::PTR_S_RECEIPT, line.get(), &rc) == opos::OPOS_SUCCESS && rc == 0;
  }
  CPOSPrinterSO& so() { return so_; }
  const std::vector<BStr>& lines() const { return lines_; }
  const std::vector<Bytes>& line_bytes() const { return line_bytes_; }
  size_t receipt_bytes() const {
    size_t n = 0;
    for (const Bytes& b : line_bytes_) n += b.size();
    return n;
  }

 private:
  // The count once no byte has come for 50 ms.
  size_t settled() {
    size_t n = printer_.received_count();
    while (printer_.wait_for_bytes(n + 1, std::chrono::milliseconds(50))) n = printer_.received_count();
    return n;
  }
  sim::TcpPrinter& printer_;
  CPOSPrinterSO so_;
  std::vector<BStr> lines_;
  std::vector<Bytes> line_bytes_;
  bool ok_ = false;
};

// A plain sender: one connection, TCP_NODELAY, one send a piece.
class PlainSender {
 public:
  explicit PlainSender(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ok_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
          ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
  }
  ~PlainSender() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }
  bool send_all(const uint8_t* p, size_t n) {
    while (n > 0) {
      const ssize_t w = ::send(fd_, p, n, MSG_NOSIGNAL);
      if (w <= 0) return false;
      p += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

constexpr auto kBound = std::chrono::seconds(10);

void BM_TcpReceipt_Object(benchmark::State& state) {
  sim::TcpPrinter printer;
  NetObject obj(printer);
  if (!obj.ok()) return state.SkipWithError("no claimed object on the network printer");
  size_t total = printer.received_count();
  for (auto _ : state) {
    for (const BStr& line : obj.lines())
      if (!obj.print(line)) return state.SkipWithError("PrintNormal failed");
    total += obj.receipt_bytes();
    if (!printer.wait_for_bytes(total, kBound)) return state.SkipWithError("the receipt did not arrive");
  }
  state.SetItemsProcessed(state.iterations());  // receipts, each at the printer
}
BENCHMARK(BM_TcpReceipt_Object)->Iterations(3000)->UseRealTime();

void BM_TcpReceipt_PlainSender(benchmark::State& state) {
  sim::TcpPrinter printer;
  std::vector<Bytes> lines;
  {
    NetObject obj(printer);  // only for the bytes; its connection closes before ours opens
    if (!obj.ok()) return state.SkipWithError("no claimed object on the network printer");
    lines = obj.line_bytes();
  }
  if (!printer.wait_for_bytes(printer.received_count(), kBound)) return;
  PlainSender plain(printer.port());
  if (!plain.ok()) return state.SkipWithError("no plain connection");
  size_t per_receipt = 0;
  for (const Bytes& b : lines) per_receipt += b.size();
  size_t total = printer.received_count();
  for (auto _ : state) {
    for (const Bytes& b : lines)
      if (!plain.send_all(b.data(), b.size())) return state.SkipWithError("send failed");
    total += per_receipt;
    if (!printer.wait_for_bytes(total, kBound)) return state.SkipWithError("the receipt did not arrive");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TcpReceipt_PlainSender)->Iterations(3000)->UseRealTime();

// From PrintNormal's call to the line's last byte at the printer, one line at a time.
void BM_TcpLineToPrinter_Object(benchmark::State& state) {
  sim::TcpPrinter printer;
  NetObject obj(printer);
  if (!obj.ok()) return state.SkipWithError("no claimed object on the network printer");
  const BStr& line = obj.lines()[7];
  const size_t n = obj.line_bytes()[7].size();
  size_t total = printer.received_count();
  for (auto _ : state) {
    if (!obj.print(line)) return state.SkipWithError("PrintNormal failed");
    total += n;
    if (!printer.wait_for_bytes(total, kBound)) return state.SkipWithError("the line did not arrive");
  }
}
BENCHMARK(BM_TcpLineToPrinter_Object)->Iterations(3000)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_TcpLineToPrinter_PlainSender(benchmark::State& state) {
  sim::TcpPrinter printer;
  Bytes line;
  {
    NetObject obj(printer);
    if (!obj.ok()) return state.SkipWithError("no claimed object on the network printer");
    line = obj.line_bytes()[7];
  }
  PlainSender plain(printer.port());
  if (!plain.ok()) return state.SkipWithError("no plain connection");
  size_t total = printer.received_count();
  for (auto _ : state) {
    if (!plain.send_all(line.data(), line.size())) return state.SkipWithError("send failed");
    total += line.size();
    if (!printer.wait_for_bytes(total, kBound)) return state.SkipWithError("the line did not arrive");
  }
}
BENCHMARK(BM_TcpLineToPrinter_PlainSender)->Iterations(3000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A 10 MB job (raster data, which the printer's parser passes quickly) through the queue and
// the worker, and the same bytes from a plain sender.
Bytes ten_mb() {
  const Bytes one = raster_job();
  Bytes job;
  while (job.size() + one.size() <= (10u << 20)) job.insert(job.end(), one.begin(), one.end());
  return job;
}

void BM_Tcp10MB_Object(benchmark::State& state) {
  sim::TcpPrinter printer;
  NetObject obj(printer);
  if (!obj.ok()) return state.SkipWithError("no claimed object on the network printer");
  const Bytes job = ten_mb();
  size_t total = printer.received_count();
  for (auto _ : state) {
    if (so_internals(obj.so()).send_to_queue(job) != opos::OPOS_SUCCESS) return state.SkipWithError("job refused");
    total += job.size();
    if (!printer.wait_for_bytes(total, std::chrono::seconds(60))) return state.SkipWithError("the job did not arrive");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * job.size()));
}
BENCHMARK(BM_Tcp10MB_Object)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Tcp10MB_PlainSender(benchmark::State& state) {
  sim::TcpPrinter printer;
  PlainSender plain(printer.port());
  if (!plain.ok()) return state.SkipWithError("no plain connection");
  const Bytes job = ten_mb();
  size_t total = 0;
  for (auto _ : state) {
    if (!plain.send_all(job.data(), job.size())) return state.SkipWithError("send failed");
    total += job.size();
    if (!printer.wait_for_bytes(total, std::chrono::seconds(60))) return state.SkipWithError("the job did not arrive");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * job.size()));
}
BENCHMARK(BM_Tcp10MB_PlainSender)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

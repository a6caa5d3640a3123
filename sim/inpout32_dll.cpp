// The test "inpout32.dll": port I/O answered by two parallel-port register models, a printer
// on LPT1 (0x378) and one on LPT2 (0x278), for the Windows tests under Wine.
//
// Configuration, read when the library is first used: environment variables QORVA_LPT_<KEY>
// for both printers, QORVA_LPT1_<KEY> / QORVA_LPT2_<KEY> for one (these win). Keys: STATUS,
// ID, PROCESS_ID (hex bytes or "none"), STALL_AFTER, HANGUP_AFTER (byte counts), UNPOWERED
// (0 or 1), RECORD (a file every received byte is appended to, flushed at once).
// At run time: QorvaLptControl(base, "status 1E") applies a control line, QorvaLptReceived
// copies what a printer received, QorvaLptReset powers it off and on.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/virtual_printer.h"

namespace {

std::string env(const std::string& name) {
  char buf[1024];
  DWORD n = GetEnvironmentVariableA(name.c_str(), buf, sizeof buf);
  return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

// QORVA_LPTn_KEY, else QORVA_LPT_KEY.
std::string setting(int lpt, const char* key) {
  std::string v = env("QORVA_LPT" + std::to_string(lpt) + "_" + key);
  return v.empty() ? env(std::string("QORVA_LPT_") + key) : v;
}

sim::PrinterOptions options_for(int lpt) {
  static const struct {
    const char* env;
    const char* line;
  } keys[] = {{"STATUS", "status"},           {"ID", "id-reply"},
              {"PROCESS_ID", "process-id-reply"}, {"STALL_AFTER", "stall-after"},
              {"HANGUP_AFTER", "hangup-after"},   {"UNPOWERED", "unpowered"}};
  sim::PrinterOptions o;
  for (const auto& k : keys) {
    std::string v = setting(lpt, k.env);
    if (!v.empty() && !sim::apply_control_line(o, std::string(k.line) + " " + v)) {
      std::fprintf(stderr, "inpout32 (test): bad QORVA_LPT%d_%s '%s'\n", lpt, k.env, v.c_str());
    }
  }
  return o;
}

struct Port {
  sim::ParallelPortModel model;
  std::FILE* record = nullptr;

  Port(int lpt, uint16_t base) : model(base, options_for(lpt)) {
    std::string path = setting(lpt, "RECORD");
    if (!path.empty()) record = std::fopen(path.c_str(), "ab");
    if (record) {
      model.set_receive_hook([f = record](uint8_t b) {
        std::fputc(b, f);
        std::fflush(f);
      });
    }
  }
};

struct Ports {
  Port lpt1{1, sim::ParallelPortModel::kLpt1};
  Port lpt2{2, sim::ParallelPortModel::kLpt2};
  sim::PortBus bus;
  Ports() {
    bus.attach(&lpt1.model);
    bus.attach(&lpt2.model);
  }
  sim::ParallelPortModel* at(short base) {
    if (lpt1.model.base() == static_cast<uint16_t>(base)) return &lpt1.model;
    if (lpt2.model.base() == static_cast<uint16_t>(base)) return &lpt2.model;
    return nullptr;
  }
};

Ports& ports() {
  static Ports p;
  return p;
}

}  // namespace

extern "C" {

short __stdcall Inp32(short port) {
  return static_cast<short>(ports().bus.in(static_cast<uint16_t>(port)));
}

void __stdcall Out32(short port, short value) {
  ports().bus.out(static_cast<uint16_t>(port), static_cast<uint8_t>(value & 0xFF));
}

// 1 when the line was applied, 0 for a bad line or base.
int __stdcall QorvaLptControl(short base, const char* line) {
  auto* m = ports().at(base);
  return m && line && m->control(line) ? 1 : 0;
}

// Copies up to `size` of the bytes received so far; returns how many were received in all
// (-1 for a bad base).
int __stdcall QorvaLptReceived(short base, unsigned char* buffer, int size) {
  auto* m = ports().at(base);
  if (!m) return -1;
  sim::Bytes b = m->received();
  if (buffer && size > 0) {
    std::memcpy(buffer, b.data(), std::min<size_t>(b.size(), static_cast<size_t>(size)));
  }
  return static_cast<int>(b.size());
}

void __stdcall QorvaLptReset(short base) {
  if (auto* m = ports().at(base)) m->reset();
}

}  // extern "C"

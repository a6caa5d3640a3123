// The parallel-port register model: a printer answering the host's register traffic, with
// the strobe handshake forward and the nibble-mode reverse transfer for its replies.
#include <deque>
#include <mutex>

#include "sim/byte_log.h"
#include "sim/virtual_printer.h"

namespace sim {

namespace {

// Control register bits (as the host writes them).
constexpr uint8_t kStrobe = 0x01;
constexpr uint8_t kAutoFeed = 0x02;  // host busy during the reverse transfer
constexpr uint8_t kSelectIn = 0x08;
// Status register bits.
constexpr uint8_t kNotBusy = 0x80;
constexpr uint8_t kAck = 0x40;       // 1 = acknowledge not asserted
constexpr uint8_t kPaperError = 0x20;
constexpr uint8_t kSelect = 0x10;
constexpr uint8_t kNoData = 0x08;    // nFault: 0 = data available in the reverse phase
// The power-on control value of a PC parallel port: initialise high, select-in asserted.
constexpr uint8_t kControlAtPowerOn = 0x0C;

// The status lines carrying one nibble, with the acknowledge asserted: nibble bits 0, 1, 2 on
// status bits 3, 4, 5, and nibble bit 3 inverted on status bit 7.
uint8_t nibble_status(uint8_t nibble) {
  uint8_t s = 0;
  if (nibble & 1) s |= 0x08;
  if (nibble & 2) s |= 0x10;
  if (nibble & 4) s |= 0x20;
  if (!(nibble & 8)) s |= 0x80;
  return s;
}

}  // namespace

struct ParallelPortModel::Impl {
  enum class Phase {
    Compatibility,  // forward bytes by strobe
    Negotiating,    // host asked for a reverse mode; the extensibility byte comes by strobe
    ReverseIdle,    // nibble mode, acknowledge released, waiting for the host's auto-feed
    NibbleShown,    // a nibble on the status lines, acknowledge asserted
    Terminating,    // host set select-in; acknowledge asserted
    Terminating2,   // host answered with auto-feed; acknowledge released
  };

  mutable std::mutex mu;
  Printer printer;
  ByteLog received;
  std::deque<uint8_t> reply;
  std::function<void(uint8_t)> hook;

  uint8_t data = 0;
  uint8_t control = kControlAtPowerOn;
  uint8_t status = kIdleStatus;
  Phase phase = Phase::Compatibility;
  uint8_t extensibility = 0;
  bool mode_ok = false;
  bool high_nibble = false;

  explicit Impl(PrinterOptions o) : printer(std::move(o)) { connect(); }

  void connect() {
    printer.set_reply_handler([this](const uint8_t* b, size_t n) {
      reply.insert(reply.end(), b, b + n);
    });
  }

  // Power-on: nothing received, no reply waiting, registers as at start.
  void restart() {
    printer = Printer(printer.options());
    connect();
    received.clear();
    reply.clear();
    data = 0;
    control = kControlAtPowerOn;
    status = kIdleStatus;
    phase = Phase::Compatibility;
    extensibility = 0;
    mode_ok = false;
    high_nibble = false;
  }

  const PrinterOptions& opts() const { return printer.options(); }

  bool powered() const {
    const auto& o = opts();
    if (o.unpowered) return false;
    return !(o.hangup_after && received.total() >= *o.hangup_after);
  }
  bool stalled() const {
    const auto& o = opts();
    return o.stall_after && received.total() >= *o.stall_after;
  }
  bool data_available() const { return mode_ok && !reply.empty(); }

  uint8_t read_status() const {
    if (!powered()) return kUnpoweredStatus;
    if (phase == Phase::Compatibility) {
      return stalled() ? (kIdleStatus & ~kNotBusy) : kIdleStatus;
    }
    return status;
  }

  // The idle lines of the reverse phase: data-available on bit 3, acknowledge released.
  uint8_t reverse_idle_status() const {
    return kNotBusy | kAck | (mode_ok ? kSelect : 0) | (data_available() ? 0 : kNoData);
  }

  void receive(uint8_t b) {
    received.push_back(b);
    if (hook) hook(b);
    printer.feed(&b, 1);
  }

  void write_control(uint8_t v) {
    const uint8_t old = control;
    control = v;
    if (!powered()) return;  // nothing answers
    auto rose = [&](uint8_t bit) { return !(old & bit) && (v & bit); };
    auto fell = [&](uint8_t bit) { return (old & bit) && !(v & bit); };

    switch (phase) {
      case Phase::Compatibility:
        if (fell(kStrobe) && (old & kSelectIn)) {
          if (!stalled()) receive(data);
        } else if (!(v & kSelectIn) && (v & kAutoFeed) && ((old & kSelectIn) || rose(kAutoFeed))) {
          // Negotiation request: the printer answers with acknowledge low, paper-error,
          // select and nFault high.
          phase = Phase::Negotiating;
          status = kNotBusy | kPaperError | kSelect | kNoData;
        }
        break;
      case Phase::Negotiating:
        if (v & kSelectIn) {  // host gave up
          phase = Phase::Compatibility;
        } else if (rose(kStrobe)) {
          extensibility = data;
        } else if (!(v & kStrobe) && !(v & kAutoFeed)) {
          // Nibble mode (extensibility byte 00) is the one this printer offers.
          mode_ok = extensibility == 0x00;
          high_nibble = false;
          phase = Phase::ReverseIdle;
          status = reverse_idle_status();
        }
        break;
      case Phase::ReverseIdle:
        if (rose(kSelectIn)) {
          phase = Phase::Terminating;
          status = static_cast<uint8_t>(status & ~kAck);
        } else if (rose(kAutoFeed) && data_available()) {
          uint8_t b = reply.front();
          phase = Phase::NibbleShown;
          status = nibble_status(high_nibble ? b >> 4 : b & 0x0F);
        }
        break;
      case Phase::NibbleShown:
        if (rose(kSelectIn)) {
          phase = Phase::Terminating;
          status = static_cast<uint8_t>(status & ~kAck);
        } else if (fell(kAutoFeed)) {
          phase = Phase::ReverseIdle;
          if (high_nibble) {
            reply.pop_front();
            high_nibble = false;
            status = reverse_idle_status();
          } else {
            high_nibble = true;
            status |= kAck;
          }
        }
        break;
      case Phase::Terminating:
        if (rose(kAutoFeed)) {
          phase = Phase::Terminating2;
          status |= kAck;
        }
        break;
      case Phase::Terminating2:
        if (fell(kAutoFeed)) {
          phase = Phase::Compatibility;
          // A byte half sent is sent again from its low nibble next time.
          high_nibble = false;
          status = kIdleStatus;
        }
        break;
    }
  }
};

ParallelPortModel::ParallelPortModel(uint16_t base, PrinterOptions options)
    : base_(base), impl_(std::make_unique<Impl>(std::move(options))) {}
ParallelPortModel::~ParallelPortModel() = default;

uint8_t ParallelPortModel::in(uint16_t port) {
  std::lock_guard lock(impl_->mu);
  if (port == base_) return impl_->data;
  if (port == base_ + 1) return impl_->read_status();
  if (port == base_ + 2) return impl_->control;
  return 0xFF;
}

void ParallelPortModel::out(uint16_t port, uint8_t value) {
  std::lock_guard lock(impl_->mu);
  if (port == base_) {
    impl_->data = value;
  } else if (port == base_ + 2) {
    impl_->write_control(value);
  }
}

void ParallelPortModel::set_receive_hook(std::function<void(uint8_t)> hook) {
  std::lock_guard lock(impl_->mu);
  impl_->hook = std::move(hook);
}

Bytes ParallelPortModel::received() const {
  std::lock_guard lock(impl_->mu);
  return impl_->received.recent();
}
size_t ParallelPortModel::received_count() const {
  std::lock_guard lock(impl_->mu);
  return static_cast<size_t>(impl_->received.total());
}
PrinterState ParallelPortModel::state() const {
  std::lock_guard lock(impl_->mu);
  return impl_->printer.state();
}
std::vector<Command> ParallelPortModel::commands() const {
  std::lock_guard lock(impl_->mu);
  return impl_->printer.commands();
}
Bytes ParallelPortModel::pending_reply() const {
  std::lock_guard lock(impl_->mu);
  return Bytes(impl_->reply.begin(), impl_->reply.end());
}
PrinterOptions ParallelPortModel::options() const {
  std::lock_guard lock(impl_->mu);
  return impl_->printer.options();
}
void ParallelPortModel::set_options(const PrinterOptions& options) {
  std::lock_guard lock(impl_->mu);
  impl_->printer.options() = options;
}
bool ParallelPortModel::control(std::string_view line, std::string* error) {
  std::lock_guard lock(impl_->mu);
  return apply_control_line(impl_->printer.options(), line, error);
}
void ParallelPortModel::reset() {
  std::lock_guard lock(impl_->mu);
  impl_->restart();
}

uint8_t PortBus::in(uint16_t port) {
  for (auto* m : models_) {
    if (m->owns(port)) return m->in(port);
  }
  return 0xFF;
}

void PortBus::out(uint16_t port, uint8_t value) {
  for (auto* m : models_) {
    if (m->owns(port)) return m->out(port, value);
  }
}

}  // namespace sim

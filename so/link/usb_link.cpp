// UsbLink: finding, opening and identifying a USB printer.
#include "so/link/usb_link.h"

#include <algorithm>

#include "platform/error.h"
#include "platform/time.h"
#include "so/command_set.h"
#include "so/trace/trace.h"

using platform::IoStatus;

std::string UsbLink::device_path() const {
  if (port_.is_open()) return port_.path();
  return chosen_path_.empty() ? configured_path_ : chosen_path_;
}

std::string UsbLink::last_error_text() const {
  const int code = port_.last_error();
  if (code == 0) return "closed by the printer";
  return std::to_string(code) + " " +
         platform::system_error_text(static_cast<uint32_t>(code)).value_or("(no text)");
}

std::string UsbLink::LastErrorText() const {
  std::lock_guard lock(failure_mutex_);
  return open_failure_;
}

void UsbLink::set_open_failure(std::string text) {
  std::lock_guard lock(failure_mutex_);
  open_failure_ = std::move(text);
}

bool UsbLink::try_device(const std::string& path, bool identify) {
  if (!port_.open(path)) {
    SO_TRACE(nullptr, "UsbLink::OpenLink(): cannot open %s: %s", path.c_str(), last_error_text().c_str());
    const int code = port_.last_error();
    set_open_failure(path + ": " +
                     platform::system_error_text(static_cast<uint32_t>(code)).value_or("no text") +
                     " (system error " + std::to_string(code) + ")");
    return false;
  }
  if (!identify) return true;
  // Several USB printers may be attached (a receipt printer and a label printer): only one of
  // this family answers with its identification reply.
  port_.discard_input();
  size_t sent = 0;
  uint8_t reply[sizeof command_set::kIdentificationReply] = {};
  size_t got = 0;
  if (port_.write(command_set::kIdentify, sizeof command_set::kIdentify, &sent, kProbeReplyMs) ==
      IoStatus::Ok) {
    platform::Deadline deadline(kProbeReplyMs);
    while (got < sizeof reply) {
      size_t more = 0;
      if (port_.read(reply + got, sizeof reply - got, &more, deadline.remaining_ms()) != IoStatus::Ok) break;
      got += more;
    }
  }
  if (got == sizeof reply && std::equal(std::begin(reply), std::end(reply), command_set::kIdentificationReply))
    return true;
  SO_TRACE(nullptr, "UsbLink::OpenLink(): %s did not identify itself as a printer of this family (%u reply bytes)",
           path.c_str(), static_cast<unsigned>(got));
  set_open_failure(path + ": the printer did not answer the identification request as a printer of this family");
  port_.close();
  return false;
}

bool UsbLink::open_transport(bool reopen) {
  set_open_failure({});
  if (!configured_path_.empty()) {
    if (!try_device(configured_path_, false)) return false;
    chosen_path_ = configured_path_;
    return true;
  }
  // Taking back the printer the link had: the same device, if it is there again.
  if (reopen && !chosen_path_.empty() && try_device(chosen_path_, false)) return true;
  const std::vector<std::string> devices = lister_ ? lister_() : std::vector<std::string>{};
  if (devices.empty()) {
    SO_TRACE(nullptr, "UsbLink::OpenLink(): no USB printer is attached");
    set_open_failure("no USB printer is attached");
    return false;
  }
  for (const std::string& path : devices) {
    if (try_device(path, true)) {
      chosen_path_ = path;
      return true;
    }
  }
  SO_TRACE(nullptr, "UsbLink::OpenLink(): none of the %u USB printers answered as a printer of this family",
           static_cast<unsigned>(devices.size()));
  set_open_failure("none of the " + std::to_string(devices.size()) +
                   " USB printers answered the identification request as a printer of this family");
  return false;
}

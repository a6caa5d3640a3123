// UsbLink: a USB printer-class device of this family ("USB"). With a device path in the entry
// ("DevicePath") the link drives that device; without one, the first of the USB printers
// present that answers the identification request with this family's reply. A job goes out
// in a few large requests; replies are read back from the same device within the bounds of
// the request that asks for them. A printer unplugged while held fails the job that finds it;
// the next claim, job or request opens it again.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/usb.h"
#include "so/link/stream_link.h"

class UsbLink : public StreamLink {
 public:
  // How long a device found by the enumeration has to answer the identification request
  // before the next one is tried: the claim's own wait for the reply.
  static constexpr int kProbeReplyMs = 500;

  // The USB printers present, in the order they are tried (a test passes a list of its own).
  using DeviceLister = std::function<std::vector<std::string>()>;

  explicit UsbLink(std::string device_path, DeviceLister lister = platform::usb_printer_paths)
      : StreamLink("UsbLink"), configured_path_(std::move(device_path)), lister_(std::move(lister)) {}
  ~UsbLink() override { Close(); }

  // The device the link drives (empty before it found one).
  std::string device_path() const;
  // The system's code of the last failure to open a device, and why the last OpenLink failed.
  int LastErrorCode() const override { return port_.last_error(); }
  std::string LastErrorText() const override;

 protected:
  bool open_transport(bool reopen) override;
  void close_transport() override { port_.close(); }
  platform::IoStatus send(const uint8_t* bytes, size_t n, size_t* sent, int wait_ms) override {
    return port_.write(bytes, n, sent, wait_ms);
  }
  platform::IoStatus receive(uint8_t* buffer, size_t n, size_t* got, int wait_ms) override {
    return port_.read(buffer, n, got, wait_ms);
  }
  platform::IoStatus check() override { return port_.is_open() ? platform::IoStatus::Ok : platform::IoStatus::Closed; }
  void discard() override { port_.discard_input(); }
  std::string last_error_text() const override;

 private:
  // Opens path and, when asked, checks that the printer there identifies itself.
  bool try_device(const std::string& path, bool identify);

  const std::string configured_path_;
  DeviceLister lister_;
  std::string chosen_path_;  // under the state lock
  platform::UsbPrinterPort port_;
  // Why the last open failed, written by OpenLink's thread and read by any.
  mutable std::mutex failure_mutex_;
  std::string open_failure_;
  void set_open_failure(std::string text);
};

// A USB printer-class device, the printer command set over its bulk pipes: found by the
// system's enumeration, opened by its device path, written and read with a bounded wait.
// Windows: the device interfaces of the USB printing-support class
// (GUID_DEVINTERFACE_USBPRINT {28D78FAD-5A12-11D1-AE5B-0000F803A8C2}) listed through SetupAPI,
// opened with CreateFileA in overlapped mode (one read and one write request, each with its
// own event; a request still pending after its wait is cancelled and its end collected).
// Linux: the usblp driver's device files /dev/usb/lp*, whose read returns the printer's
// replies on the same file (bidirectional printers), polled for both directions.
//
// One thread writes while another reads at most; open and close are ordered by the owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/io_status.h"

namespace platform {

// The device paths of the USB printers present now, in the system's order (Linux: lp0, lp1,
// ... by number). Empty when there are none or the system cannot list them.
std::vector<std::string> usb_printer_paths();

class UsbPrinterPort {
 public:
  UsbPrinterPort();
  ~UsbPrinterPort();  // closes
  UsbPrinterPort(const UsbPrinterPort&) = delete;
  UsbPrinterPort& operator=(const UsbPrinterPort&) = delete;

  // Opens the device for reading and writing; false with last_error() set when it is missing,
  // in use or refused. A port already open is closed first.
  bool open(const std::string& path);
  void close();
  bool is_open() const;
  const std::string& path() const;

  // Writes n bytes, each request as large as the device takes, waiting at most wait_ms for
  // each; *written is the count the device took. Ok only when all n went.
  IoStatus write(const uint8_t* bytes, size_t n, size_t* written, int wait_ms);
  // Waits at most wait_ms for the printer's bytes and delivers up to n; TimedOut with *got 0.
  IoStatus read(uint8_t* buffer, size_t n, size_t* got, int wait_ms);
  // Drops what the printer sent earlier and nobody read (reads without waiting until empty).
  void discard_input();

  int last_error() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform

// USB printers of the printing-support class: listed through SetupAPI, opened with CreateFileA
// in overlapped mode, one read and one write request, each with its own manual-reset event.
#include "platform/usb.h"

#include <windows.h>
#include <setupapi.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/handle.h"
#include "platform/time.h"

namespace platform {

namespace {

// GUID_DEVINTERFACE_USBPRINT: the interface the USB printing-support driver registers for
// each printer-class device.
const GUID kUsbPrintInterface = {0x28D78FAD, 0x5A12, 0x11D1, {0xAE, 0x5B, 0x00, 0x00, 0xF8, 0x03, 0xA8, 0xC2}};

// Largest request handed to the driver at once: a job goes out in few requests, never in
// requests so large that one wait covers minutes of printing.
constexpr DWORD kMaxRequest = 64 * 1024;

// Ends a request that is still pending after its wait: cancels it and collects its end, so that
// neither the request block nor the caller's buffer is in use by the driver afterwards.
DWORD cancel_and_collect(HANDLE h, OVERLAPPED* ov) {
  CancelIoEx(h, ov);
  DWORD n = 0;
  GetOverlappedResult(h, ov, &n, TRUE);
  return n;
}

bool is_gone(DWORD err) {
  return err == ERROR_DEVICE_NOT_CONNECTED || err == ERROR_NOT_READY || err == ERROR_GEN_FAILURE ||
         err == ERROR_BAD_COMMAND || err == ERROR_INVALID_HANDLE || err == ERROR_OPERATION_ABORTED;
}

}  // namespace

std::vector<std::string> usb_printer_paths() {
  std::vector<std::string> out;
  HDEVINFO set = SetupDiGetClassDevsA(&kUsbPrintInterface, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return out;
  SP_DEVICE_INTERFACE_DATA iface{};
  iface.cbSize = sizeof iface;
  for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &kUsbPrintInterface, i, &iface); ++i) {
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailA(set, &iface, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) continue;
    std::vector<uint8_t> buf(size);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buf.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (SetupDiGetDeviceInterfaceDetailA(set, &iface, detail, size, nullptr, nullptr))
      out.emplace_back(detail->DevicePath);
  }
  SetupDiDestroyDeviceInfoList(set);
  return out;
}

struct UsbPrinterPort::Impl {
  KernelHandle file;
  KernelHandle read_event;
  KernelHandle write_event;
  std::string path;
  std::atomic<DWORD> last_error{0};
};

UsbPrinterPort::UsbPrinterPort() : impl_(std::make_unique<Impl>()) {}
UsbPrinterPort::~UsbPrinterPort() { close(); }

bool UsbPrinterPort::open(const std::string& path) {
  close();
  Impl& d = *impl_;
  d.path = path;
  d.file = KernelHandle(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
  if (!d.file) {
    d.last_error = GetLastError();
    return false;
  }
  d.read_event = KernelHandle(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  d.write_event = KernelHandle(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  if (!d.read_event || !d.write_event) {
    d.last_error = GetLastError();
    close();
    return false;
  }
  return true;
}

void UsbPrinterPort::close() {
  impl_->read_event.reset();
  impl_->write_event.reset();
  impl_->file.reset();
}
bool UsbPrinterPort::is_open() const { return impl_->file.valid(); }
const std::string& UsbPrinterPort::path() const { return impl_->path; }
int UsbPrinterPort::last_error() const { return static_cast<int>(impl_->last_error.load()); }

IoStatus UsbPrinterPort::write(const uint8_t* bytes, size_t n, size_t* written, int wait_ms) {
  *written = 0;
  Impl& d = *impl_;
  if (!d.file) return IoStatus::Closed;
  while (*written < n) {
    OVERLAPPED ov{};
    ov.hEvent = d.write_event.get();
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(n - *written, kMaxRequest));
    DWORD done = 0;
    if (!WriteFile(d.file.get(), bytes + *written, chunk, &done, &ov)) {
      DWORD err = GetLastError();
      if (err != ERROR_IO_PENDING) {
        d.last_error = err;
        return is_gone(err) ? IoStatus::Closed : IoStatus::Failed;
      }
      if (WaitForSingleObject(ov.hEvent, static_cast<DWORD>(wait_ms)) != WAIT_OBJECT_0) {
        *written += cancel_and_collect(d.file.get(), &ov);
        return IoStatus::TimedOut;
      }
      if (!GetOverlappedResult(d.file.get(), &ov, &done, FALSE)) {
        d.last_error = GetLastError();
        *written += done;
        return is_gone(d.last_error) ? IoStatus::Closed : IoStatus::Failed;
      }
    }
    if (done == 0) return IoStatus::TimedOut;  // the printer took nothing: held back
    *written += done;
  }
  return IoStatus::Ok;
}

IoStatus UsbPrinterPort::read(uint8_t* buffer, size_t n, size_t* got, int wait_ms) {
  *got = 0;
  Impl& d = *impl_;
  if (!d.file) return IoStatus::Closed;
  if (n == 0) return IoStatus::Ok;
  Deadline deadline(wait_ms);
  for (;;) {
    OVERLAPPED ov{};
    ov.hEvent = d.read_event.get();
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(n, kMaxRequest));
    DWORD done = 0;
    if (!ReadFile(d.file.get(), buffer, chunk, &done, &ov)) {
      DWORD err = GetLastError();
      if (err != ERROR_IO_PENDING) {
        d.last_error = err;
        return is_gone(err) ? IoStatus::Closed : IoStatus::Failed;
      }
      if (WaitForSingleObject(ov.hEvent, static_cast<DWORD>(deadline.remaining_ms())) != WAIT_OBJECT_0) {
        *got = cancel_and_collect(d.file.get(), &ov);
        return *got ? IoStatus::Ok : IoStatus::TimedOut;
      }
      if (!GetOverlappedResult(d.file.get(), &ov, &done, FALSE)) {
        d.last_error = GetLastError();
        return is_gone(d.last_error) ? IoStatus::Closed : IoStatus::Failed;
      }
    }
    if (done > 0) {
      *got = done;
      return IoStatus::Ok;
    }
    // A printer with nothing to say completes the read empty: ask again until the bound.
    if (deadline.expired()) return IoStatus::TimedOut;
    Sleep(1);
  }
}

void UsbPrinterPort::discard_input() {
  uint8_t buf[512];
  for (int i = 0; i < 64; ++i) {
    size_t got = 0;
    if (read(buf, sizeof buf, &got, 0) != IoStatus::Ok || got == 0) return;
  }
}

}  // namespace platform

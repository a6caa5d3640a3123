// Serial port over the Windows communications API in overlapped mode: one request block for
// reads and one for writes, each with its own manual-reset event, so that a read and a write
// may be in progress at the same time on two threads.
#include "platform/handle.h"
#include "platform/serial.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>

namespace platform {

namespace {


// Ends a request that is still pending after its wait: cancels it and collects its end, so that
// neither the request block nor the caller's buffer is in use by the driver afterwards.
// Returns the bytes the request moved before it ended.
DWORD cancel_and_collect(HANDLE port, OVERLAPPED* ov) {
  CancelIoEx(port, ov);
  DWORD n = 0;
  GetOverlappedResult(port, ov, &n, TRUE);
  return n;
}

}  // namespace

struct SerialPort::Impl {
  KernelHandle port;
  KernelHandle read_event;
  KernelHandle write_event;
  OVERLAPPED read_req{};
  OVERLAPPED write_req{};
  std::atomic<DWORD> last_error{0};  // set by the reading and the writing thread alike
  std::string device;

  bool fail(DWORD err) {
    last_error = err;
    read_event.reset();
    write_event.reset();
    port.reset();
    return false;
  }
};

SerialPort::SerialPort() : impl_(std::make_unique<Impl>()) {}

SerialPort::~SerialPort() { close(); }

bool SerialPort::open(int com_number, uint32_t baud) {
  Impl& d = *impl_;
  // An open port keeps its settings: a second open changes nothing.
  if (d.port) return true;
  d.device = device_for(com_number);
  // No sharing: a port in use by another program (or another SerialPort) fails to open.
  d.port = KernelHandle(CreateFileA(d.device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED,
                                    nullptr));
  if (!d.port) return d.fail(GetLastError());
  d.read_req = OVERLAPPED{};
  d.write_req = OVERLAPPED{};

  // A read returns at once with what is buffered; the driver gives a write up after 5 s.
  COMMTIMEOUTS to{};
  to.ReadIntervalTimeout = MAXDWORD;
  to.ReadTotalTimeoutMultiplier = 0;
  to.ReadTotalTimeoutConstant = 0;
  to.WriteTotalTimeoutMultiplier = 0;
  to.WriteTotalTimeoutConstant = 5000;
  if (!SetCommTimeouts(d.port.get(), &to)) return d.fail(GetLastError());

  d.read_event = KernelHandle(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  d.write_event = KernelHandle(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  if (!d.read_event || !d.write_event) return d.fail(GetLastError());
  d.read_req.hEvent = d.read_event.get();
  d.write_req.hEvent = d.write_event.get();

  // 8N1 at the rate asked for; every other setting (flow control, modem lines) as the port had.
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(d.port.get(), &dcb)) return d.fail(GetLastError());
  dcb.BaudRate = baud;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  if (!SetCommState(d.port.get(), &dcb)) return d.fail(GetLastError());
  if (!SetupComm(d.port.get(), 10000, 10000)) return d.fail(GetLastError());
  d.last_error = 0;
  return true;
}

void SerialPort::close() {
  // No request is ever left pending (each is collected before its call returns), so the
  // handles can go at once.
  impl_->read_event.reset();
  impl_->write_event.reset();
  impl_->port.reset();
}

bool SerialPort::is_open() const { return static_cast<bool>(impl_->port); }

namespace {
// ERROR_NOT_READY: the far end of the line went away (a pending write completes with it, and
// later calls fail at once).
IoStatus failure(std::atomic<DWORD>& last_error, DWORD err) {
  last_error = err;
  return err == ERROR_NOT_READY ? IoStatus::Closed : IoStatus::Failed;
}
}  // namespace

IoStatus SerialPort::write(const uint8_t* bytes, size_t n, size_t* written, int wait_ms,
                           const std::atomic<bool>* abort) {
  Impl& d = *impl_;
  *written = 0;
  if (!d.port) {
    d.last_error = ERROR_INVALID_HANDLE;
    return IoStatus::Closed;
  }
  // Every call here costs a round trip to the system (tens of microseconds under Wine, close to
  // a byte's time on a fast line): a request that completes at once is one WriteFile, one that
  // waits adds its waits and one GetOverlappedResult. WriteFile resets the request's event
  // itself; a ResetEvent before it would only cost time.
  const DWORD want = static_cast<DWORD>(std::min<size_t>(n, MAXDWORD));
  DWORD got = 0;
  if (!WriteFile(d.port.get(), bytes, want, &got, &d.write_req)) {
    DWORD err = GetLastError();
    if (err != ERROR_IO_PENDING) return failure(d.last_error, err);
    // Waited for in slices, so that an abort is seen.
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(wait_ms < 0 ? 0 : wait_ms);
    for (;;) {
      const ULONGLONG now = GetTickCount64();
      const DWORD slice = now >= end ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(end - now, 50));
      if (WaitForSingleObject(d.write_event.get(), slice) == WAIT_OBJECT_0 || slice == 0) break;
      if (abort && abort->load(std::memory_order_relaxed)) break;
    }
    if (!GetOverlappedResult(d.port.get(), &d.write_req, &got, FALSE)) {
      err = GetLastError();
      if (err != ERROR_IO_INCOMPLETE) return failure(d.last_error, err);
      // Still held back after the wait: the rest is given up, and the request is ended here
      // so that neither it nor the caller's bytes are in use by the driver any more; what it
      // moved before it ended counts as written.
      got = cancel_and_collect(d.port.get(), &d.write_req);
    }
  }
  *written = got;
  if (got == n) return IoStatus::Ok;
  d.last_error = ERROR_TIMEOUT;  // the wait or the driver's own write time-out ran out
  return IoStatus::TimedOut;
}

size_t SerialPort::bytes_waiting() {
  if (!impl_->port) return 0;
  DWORD errors = 0;
  COMSTAT stat{};
  if (!ClearCommError(impl_->port.get(), &errors, &stat)) {
    impl_->last_error = GetLastError();
    return 0;
  }
  return stat.cbInQue;
}

IoStatus SerialPort::read(uint8_t* buffer, size_t n, size_t* got, int wait_ms) {
  Impl& d = *impl_;
  *got = 0;
  if (!d.port) return IoStatus::Closed;
  if (n == 0) return IoStatus::Ok;
  // Ask the driver first: an overlapped read of an empty queue may stay pending (under Wine on
  // a pseudo-terminal it does, until a byte comes) where it should return at once. Nor does a
  // wait for arriving bytes (WaitCommEvent) work there, so a wait asks again once a millisecond,
  // one call each time.
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(wait_ms < 0 ? 0 : wait_ms);
  DWORD errors = 0;
  COMSTAT stat{};
  for (;;) {
    if (!ClearCommError(d.port.get(), &errors, &stat)) return failure(d.last_error, GetLastError());
    if (stat.cbInQue > 0) break;
    if (GetTickCount64() >= end) return IoStatus::TimedOut;
    Sleep(1);
  }
  const DWORD want = static_cast<DWORD>(std::min<size_t>({n, stat.cbInQue, MAXDWORD}));
  DWORD delivered = 0;
  if (!ReadFile(d.port.get(), buffer, want, &delivered, &d.read_req)) {
    const DWORD err = GetLastError();
    if (err != ERROR_IO_PENDING) return failure(d.last_error, err);
    WaitForSingleObject(d.read_event.get(), 2000);
    // The count the driver actually delivered, never the count asked for.
    if (!GetOverlappedResult(d.port.get(), &d.read_req, &delivered, FALSE)) {
      const DWORD result = GetLastError();
      if (result != ERROR_IO_INCOMPLETE) return failure(d.last_error, result);
      delivered = cancel_and_collect(d.port.get(), &d.read_req);
    }
  }
  *got = delivered;
  return delivered > 0 ? IoStatus::Ok : IoStatus::TimedOut;
}

void SerialPort::discard_input() {
  if (impl_->port) PurgeComm(impl_->port.get(), PURGE_RXCLEAR);
}

int SerialPort::last_error() const { return static_cast<int>(impl_->last_error); }

std::string SerialPort::device_name() const { return impl_->device; }

std::string SerialPort::device_for(int com_number) {
  // The \\.\ form opens every port, COM10 and above included.
  char name[32];
  std::snprintf(name, sizeof name, "\\\\.\\COM%d", com_number);
  return name;
}

}  // namespace platform

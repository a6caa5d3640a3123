// What one service object keeps between its method calls besides the properties: the device
// name, the transaction state, the print mode that PrintNormal keeps and the stored images.
// Each object has its own, so that two printers open in one process (a receipt printer and a
// kitchen printer) never see each other's transaction, name or images.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "so/render/bitmap.h"

inline constexpr const char* kServiceObjectVersionText = "3.1.3.7";

// Everything here is written by the calling thread (the methods); no thread of the object's own
// (the worker, the drawer pipe server) reads it.
struct SoSessionState {
  std::string DeviceName;            // given to the last OpenService
  // Set by the method calls, read by every hand-over on the calling thread (first without the
  // lock: outside a transaction a print call takes no lock of the session's).
  std::atomic<uint8_t> write_to_buffer_flag{0};  // 1: send_to_queue appends to transaction_buffer
  std::atomic<uint8_t> TRPBuffer_flag{1};        // 1 outside a transaction, 0 inside
  uint8_t print_mode_byte = 0;       // parameter of the last 1B 21 (bit 0 font B, 4 dh, 5 dw)
  int code_table = 0;                // n of the last 1B 74 n queued outside a transaction (1B 40: 0)
  std::vector<uint8_t> transaction_buffer;
  // The images SetBitmap stored, zero when the object is made; nothing clears them later.
  // Kept on the heap: the table is large.
  std::unique_ptr<render::BitmapSlotTable> bitmap_slots = std::make_unique<render::BitmapSlotTable>();
  // Guards transaction_buffer and DeviceName, for an application that calls the object from
  // more than one of its threads.
  std::mutex mutex;
};

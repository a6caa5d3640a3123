// State shared by every service object of the process (one copy per loaded library): the
// device name, the transaction state and the print mode that PrintNormal keeps.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

inline constexpr const char* kServiceObjectVersionText = "3.1.3.7";

struct SoProcessState {
  std::string DeviceName;            // given to the last OpenService
  uint8_t write_to_buffer_flag = 0;  // 1: send_to_queue appends to transaction_buffer
  uint8_t TRPBuffer_flag = 1;        // 1 outside a transaction, 0 inside
  uint8_t print_mode_byte = 0;       // parameter of the last 1B 21 (bit 0 font B, 4 dh, 5 dw)
  std::vector<uint8_t> transaction_buffer;
  // Guards transaction_buffer and DeviceName against the worker and pipe threads.
  std::mutex mutex;
};

SoProcessState& so_process();

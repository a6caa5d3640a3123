// line_writer: the Windows half of the line benchmark under Wine (bench_line on Linux starts
// it). Writes a block of plain bytes to COMn at a rate through the serial link's requests, or
// one byte per request as the link used to, and exits 0 when every byte was taken.
//
//   line_writer.exe COM_NUMBER BAUD BYTES requests|bytes
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/serial.h"
#include "so/link/serial_link.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: line_writer COM_NUMBER BAUD BYTES requests|bytes\n");
    return 2;
  }
  const int com = std::atoi(argv[1]);
  const int32_t baud = std::atoi(argv[2]);
  const size_t n = static_cast<size_t>(std::strtoul(argv[3], nullptr, 10));
  const std::vector<uint8_t> block(n, 0x41);
  if (std::strcmp(argv[4], "requests") == 0) {
    SerialLink link(com, baud);
    if (!link.OpenLink()) return 3;
    const size_t written = link.Write(block.data(), block.size());
    link.Close();
    if (written != n) std::fprintf(stderr, "line_writer: %zu of %zu bytes taken\n", written, n);
    return written == n ? 0 : 1;
  }
  platform::SerialPort port;
  if (!port.open(com, static_cast<uint32_t>(baud))) return 3;
  size_t written = 0;
  for (uint8_t b : block)
    if (port.write(&b, 1, &written, SerialLink::kWriteMarginMs) != platform::IoStatus::Ok) return 1;
  port.close();
  return 0;
}

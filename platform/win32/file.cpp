// Whole-file reads on Windows: CreateFileA, and only a disk file is read (GetFileType), so that
// a named pipe, a console or a device named as a file never holds the caller in a read.
#include "platform/handle.h"
#include <windows.h>

#include "platform/file.h"

namespace platform {

FileReadStatus read_regular_file(const std::string& path, size_t max_bytes,
                                 std::vector<uint8_t>& out) {
  KernelHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return FileReadStatus::CannotOpen;
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return FileReadStatus::CannotOpen;
  LARGE_INTEGER size;
  if (GetFileSizeEx(file.get(), &size) && static_cast<unsigned long long>(size.QuadPart) > max_bytes)
    return FileReadStatus::TooLarge;
  out.clear();
  uint8_t chunk[16384];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), chunk, sizeof chunk, &n, nullptr)) return FileReadStatus::CannotOpen;
    if (n == 0) return FileReadStatus::Ok;
    if (out.size() + n > max_bytes) return FileReadStatus::TooLarge;
    out.insert(out.end(), chunk, chunk + n);
  }
}

}  // namespace platform

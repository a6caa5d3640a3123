// Whole-file reads outside Windows: a non-blocking open (so that a FIFO without a writer returns
// at once instead of waiting for one), then fstat on what was opened, so that what is checked is
// what is read.
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/handle.h"

namespace platform {

FileReadStatus read_regular_file(const std::string& path, size_t max_bytes,
                                 std::vector<uint8_t>& out) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return FileReadStatus::CannotOpen;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return FileReadStatus::CannotOpen;
  if (st.st_size > 0 && static_cast<unsigned long long>(st.st_size) > max_bytes)
    return FileReadStatus::TooLarge;
  out.clear();
  uint8_t chunk[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FileReadStatus::CannotOpen;
    }
    if (n == 0) return FileReadStatus::Ok;
    // The size may have grown since fstat: the bound holds for what is read.
    if (out.size() + static_cast<size_t>(n) > max_bytes) return FileReadStatus::TooLarge;
    out.insert(out.end(), chunk, chunk + n);
  }
}

}  // namespace platform

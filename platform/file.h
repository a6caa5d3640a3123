// Reading a whole file that a caller names (a picture file given to the print methods). Only a
// regular file is read, and the open never waits: a FIFO with no writer, a named pipe or a
// device would otherwise hold the caller until someone else acts, or for ever.
// Linux: open with O_NONBLOCK, then fstat; Windows: CreateFileA, then GetFileType.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class FileReadStatus {
  Ok,
  CannotOpen,  // missing, no rights, not a regular file, or a read error
  TooLarge,    // more than max_bytes
};

// Reads the file at path (a name in the file system's encoding, see text.h) into out, replacing
// what out held.
FileReadStatus read_regular_file(const std::string& path, size_t max_bytes,
                                 std::vector<uint8_t>& out);

}  // namespace platform

// What the print methods share: turning the caller's wide text into the bytes the printer
// prints, decoding hexadecimal digit pairs (BinaryConversion 1), the fixed prologue and trailer
// of a print job, and the input limits of the working buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "so/command_set.h"

namespace render {

using Bytes = std::vector<uint8_t>;

// ---- input limits ------------------------------------------------------------------------
// PrintNormal and PrintTwoNormal work in 100000-byte buffers that hold a 00-terminated text:
// a converted text of more than this many bytes is refused, never cut.
inline constexpr size_t kMaxTextBytes = 99999;
// PrintImmediate's text buffer holds 256 characters; a longer text is refused.
inline constexpr size_t kImmediateTextChars = 256;
// Escape-run buffers of PrintImmediate and PrintTwoNormal. A run is never printed, only handed
// to ValidateData, so a longer run is cut to what the buffer holds as a string (its last byte
// is the terminator).
inline constexpr size_t kImmediateRunBuffer = 64;
inline constexpr size_t kTwoNormalRunBuffer = 100000;

// ---- command bytes shared by the print jobs ----------------------------------------------
// Select the printer as the active peripheral.
inline constexpr const auto& kSelectPrinter = command_set::kSelectPrinter;
// Real-time request 10 05 with parameter 2: recover from an error and clear the buffers.
inline constexpr uint8_t kRecoverClear[] = {0x10, 0x05, 0x02};
// After every text job: character size 1x1, emphasis, underline and reverse printing off.
// Justification and the print mode are left as the text set them.
inline constexpr uint8_t kTextTrailer[] = {0x1D, 0x21, 0x00, 0x1B, 0x47, 0x00,
                                           0x1B, 0x2D, 0x00, 0x1D, 0x42, 0x00};

// ---- a job's own buffer -------------------------------------------------------------------
// The bytes of one job, built in one heap block that the output queue takes over as it is, so
// that a job is never copied between its builder and the worker. It offers the few members of
// a byte vector that the builders use (appending at the end only), and grows by doubling.
class JobBuffer {
 public:
  JobBuffer() = default;
  // Builds in a block that is already there (capacity bytes, none of them in use yet).
  JobBuffer(std::unique_ptr<uint8_t[]> block, size_t capacity)
      : data_(std::move(block)), capacity_(data_ ? capacity : 0) {}
  JobBuffer(JobBuffer&&) noexcept = default;
  JobBuffer& operator=(JobBuffer&&) noexcept = default;

  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  const uint8_t* data() const { return data_.get(); }
  uint8_t* data() { return data_.get(); }
  const uint8_t* begin() const { return data_.get(); }
  uint8_t* begin() { return data_.get(); }
  const uint8_t* end() const { return data_.get() + size_; }
  uint8_t* end() { return data_.get() + size_; }

  void reserve(size_t n) {
    if (n > capacity_) reallocate(n);
  }
  // n more bytes at the end, left for the caller to fill; returns where they start.
  uint8_t* extend(size_t n) {
    if (n > capacity_ - size_) reallocate(grown_for(n));
    uint8_t* at = data_.get() + size_;
    size_ += n;
    return at;
  }
  // Shortens the buffer to n bytes (n at most size()).
  void truncate(size_t n) { size_ = n < size_ ? n : size_; }
  void clear() { size_ = 0; }
  void push_back(uint8_t b) { *extend(1) = b; }
  // Appending, in the form of a vector's insert at its end (`at` must be end()).
  void insert(const uint8_t* at, const uint8_t* first, const uint8_t* last) {
    (void)at;
    const size_t n = static_cast<size_t>(last - first);
    if (n) std::char_traits<char>::copy(reinterpret_cast<char*>(extend(n)),
                                        reinterpret_cast<const char*>(first), n);
  }
  void insert(const uint8_t* at, std::initializer_list<uint8_t> bytes) {
    insert(at, bytes.begin(), bytes.end());
  }
  // Hands the block over (its first size() bytes are the job, and it holds capacity()); the
  // buffer is empty after.
  std::unique_ptr<uint8_t[]> release() {
    size_ = capacity_ = 0;
    return std::move(data_);
  }

 private:
  size_t grown_for(size_t n) const {
    const size_t need = size_ + n;
    return need < 2 * capacity_ ? 2 * capacity_ : need;
  }
  void reallocate(size_t capacity) {
    // new[] without a value: the bytes are written before they are read.
    std::unique_ptr<uint8_t[]> block(new uint8_t[capacity]);
    if (size_) std::char_traits<char>::copy(reinterpret_cast<char*>(block.get()),
                                            reinterpret_cast<const char*>(data_.get()), size_);
    data_ = std::move(block);
    capacity_ = capacity;
  }

  std::unique_ptr<uint8_t[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Appending fixed bytes and text to a byte vector or a job buffer.
template <class Out, size_t N>
inline void append(Out& out, const uint8_t (&bytes)[N]) {
  out.insert(out.end(), bytes, bytes + N);
}
template <class Out>
inline void append(Out& out, std::string_view bytes) {
  const auto* first = reinterpret_cast<const uint8_t*>(bytes.data());
  out.insert(out.end(), first, first + bytes.size());
}

// ---- text conversion ---------------------------------------------------------------------
// The system's ANSI code page conversion (WideCharToMultiByte with the default replacement
// character); the service object passes platform::wide_to_ansi.
using AnsiConverter = std::string (*)(std::u16string_view);

// PrintNormal's conversion: every character from U+0000 to U+00FF becomes the byte of the same
// value and the euro sign U+20AC becomes 80; from the first other character on, the bytes are
// those of the ANSI conversion of the whole text (the euro sign again taken as U+0080), from
// the same byte position on. The ANSI converter is called only when such a character occurs.
void convert_print_text(std::u16string_view data, AnsiConverter ansi, std::string& out);

// The plain run at the start of a text: copies the characters from the first on, each as its
// byte, while they are below U+0100 and neither 00 nor ESC (1B), into `to` (room for
// data.size() bytes). Returns how many it copied; the rest of `to` is left unspecified. A text
// that is all plain prints as its bytes, with no escape to translate and no end before its end.
size_t copy_plain_run(std::u16string_view data, uint8_t* to);

// Every version of the run copies that this processor can run (vector blocks of the widths it
// has, and one character at a time), so that tests hold each to the same result: `plain` as
// copy_plain_run, `latin1` as the Latin-1 runs of convert_print_text (they stop at U+0100 and
// above only). The first is the one the conversions use.
struct RunCopyVersion {
  const char* name;
  size_t (*plain)(std::u16string_view data, uint8_t* to);
  size_t (*latin1)(std::u16string_view data, uint8_t* to);
};
std::vector<RunCopyVersion> run_copy_versions();

// The direct conversion alone (PrintImmediate, PrintTwoNormal, barcode data): each character
// below U+0100 becomes its byte value; the text ends at the first character at or above U+0100
// (the euro sign included) or after max_chars characters. Returns the number of characters the
// text holds before that stop, which may exceed max_chars (the caller refuses it then).
size_t convert_direct(std::u16string_view data, size_t max_chars, std::string& out);

// The text as the printer sees it: up to its first 00 byte.
inline std::string_view until_nul(std::string_view s) {
  size_t n = s.find('\0');
  return n == std::string_view::npos ? s : s.substr(0, n);
}

// ---- hexadecimal digit pairs (BinaryConversion 1) ----------------------------------------
// Value of one digit: 0-9, A-F and a-f; any other character counts as 0.
uint8_t hex_digit_value(uint8_t c);
// Decodes the text (length L, a 00-terminated string) in pairs at positions 0-1, 2-3, ...:
// a pair whose first character is 0A yields 0A; any other yields value(c1) * 16 + value(c2).
// Pairs are taken while their start is at most L, the pair ending exactly at L being the last,
// so an odd text ends with (last character, 00). With stop_at_nul the decoded string ends at
// its first 00 byte (which is not appended); without it every decoded byte is appended.
void decode_hex_pairs(std::string_view text, bool stop_at_nul, std::string& out);

}  // namespace render

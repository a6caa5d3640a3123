// Monochrome BMP files for the printer: the reader (from a file or from memory), the conversion
// into the downloaded bit image layout (vertical 8-dot columns) that SetBitmap sends and stores,
// the raster rows that PrintBitmap sends, and the table of the ten stored images that PrintNormal's
// bitmap escape prints (each service object keeps its own).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "so/render/picture_reader.h"
#include "so/render/print_text.h"

namespace render {

// ---- stored images -----------------------------------------------------------------------
inline constexpr size_t kBitmapSlotCount = 10;
inline constexpr size_t kBitmapSlotBytes = 81920;

struct BitmapSlot {
  uint8_t data[kBitmapSlotBytes];  // 8 * x * y bytes as they follow 1D 2A x y
  int32_t width;                   // padded width in dots, a multiple of 8 (0: never set)
  int32_t height;                  // padded height in dots, a multiple of 8 (0: never set)
};
using BitmapSlotTable = std::array<BitmapSlot, kBitmapSlotCount>;

// Appends what prints a stored image: 1D 2A x y, the slot's 8*x*y bytes, 1D 2F 00.
void append_stored_bitmap(const BitmapSlot& slot, Bytes& out);
void append_stored_bitmap(const BitmapSlot& slot, JobBuffer& out);
// How many bytes append_stored_bitmap adds for the slot.
size_t stored_bitmap_bytes(const BitmapSlot& slot);

// ---- BMP files ---------------------------------------------------------------------------
// Limits of the working buffers, refused beyond them: the download command's pixel buffer and
// column buffer (81920 bytes each) and its one-row swap buffer (72 bytes, 576 dots).
inline constexpr size_t kMaxDownloadPixelBytes = 81920;
inline constexpr size_t kMaxDownloadRowBytes = 72;
// Files are read whole into memory; a larger file is refused.
inline constexpr size_t kMaxBmpFileBytes = 16u << 20;
// The print head's line: 576 dots, 72 bytes of a raster row. A wider image cannot print (the
// printer would wrap or drop the rest of each row), so PrintBitmap refuses it, as SetBitmap
// refuses rows longer than its swap buffer of the same size.
inline constexpr uint32_t kMaxPrintRowBytes = 72;
// The raster command counts rows in 16 bits.
inline constexpr uint32_t kMaxRasterRows = 0xFFFF;

enum class BmpStatus {
  Ok,
  NotMonochrome,  // no "BM" signature, not 1 bit per pixel, or a header cut short
  Refused,        // geometry beyond the limits, or pixel data the file does not hold
};

struct BmpHeader {
  uint32_t data_offset = 0;  // offset 10
  int32_t width = 0;         // offset 18, dots
  int32_t height = 0;        // offset 22, rows; positive: stored bottom-up
  uint32_t image_size = 0;   // offset 34, all rows with their padding (may be 0)
  bool entry0_black = false; // colour-table entry 0 (offset 54) is black
};

// Reads the signature, bits per pixel and the header fields, whole.
BmpStatus parse_bmp_header(std::span<const uint8_t> file, BmpHeader& header);

// Bytes per stored row: image size / height, or from the width (rows padded to 4 bytes) when
// the image-size field is 0. 0 when the height is not positive.
uint32_t bmp_row_stride(const BmpHeader& header);

// The image as SetBitmap downloads it: padded width W and height H (both grown to the next
// multiple of 8, by 8 when already one) and W * H / 8 bytes, column after column, top band
// first, the top dot in the most significant bit, a 1 bit for a printed dot.
struct DownloadImage {
  int32_t width = 0;
  int32_t height = 0;
  Bytes columns;
};
BmpStatus read_download_image(std::span<const uint8_t> file, DownloadImage& image);
// Appends SetBitmap's download command for the image: 1D 2A x y (x = W / 8, y = H / 8), then
// its columns.
void append_download_image(const DownloadImage& image, Bytes& out);

// Transposes packed rows (bytes_per_row bytes each, MSB first, `rows` a multiple of 8) into the
// column layout of the download command.
void transpose_to_columns(const uint8_t* packed, size_t bytes_per_row, size_t rows, Bytes& out);

// Appends PrintBitmap's raster image: 1D 76 30 00 xL xH yL yH, then the rows from the top of
// the picture down. A 0 bit of the file prints a dot (the colour table is not read); bits
// beyond the width and the row padding are sent as 0. Refused when a stored row is longer than
// the printer's line (kMaxPrintRowBytes).
BmpStatus append_raster_image(std::span<const uint8_t> file, Bytes& out);

// ---- pictures of any kind ------------------------------------------------------------------
// A monochrome BMP file that the reader above takes keeps exactly its bytes (its size, its
// padding, the colour table's polarity); any other BMP, PNG or JPEG file goes through the picture
// reader (picture_reader.h): scaled to options.width dots, reduced to black and white by
// options.dither. NotMonochrome only for a file that starts as none of these formats; a file
// that does but cannot be read, or does not fit, is Refused.

// SetBitmap's image: the picture's size padded to whole bands of 8 dots (a monochrome BMP file:
// as read_download_image).
BmpStatus read_download_picture(std::span<const uint8_t> file, const PictureOptions& options,
                                DownloadImage& image);

// PrintBitmap's raster image (a monochrome BMP file: as append_raster_image); a picture taller
// than kRasterBandRows goes in several raster commands, one after the other.
inline constexpr int32_t kRasterBandRows = 1024;
BmpStatus append_raster_picture(std::span<const uint8_t> file, const PictureOptions& options, Bytes& out);

// Reads a whole file (at most kMaxBmpFileBytes). False when it cannot be opened or read.
enum class FileRead { Ok, CannotOpen, TooLarge };
FileRead read_file_bytes(const std::string& path, std::vector<uint8_t>& bytes);

}  // namespace render

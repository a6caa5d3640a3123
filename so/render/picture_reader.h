// Pictures of any depth for the printer's one-bit dots: BMP files of 1, 4, 8, 16, 24 and 32 bits
// (bottom-up or top-down, with or without a palette), PNG and JPEG, read from memory, turned into
// luminance (transparency composited on white paper), scaled to a width in dots, and reduced to
// black and white by a threshold or by error diffusion.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "so/render/print_text.h"

namespace render {

// How grey becomes black and white: a threshold at half (flat-colour logos stay exact), or
// error diffusion (photos keep their tones): Floyd-Steinberg, or Atkinson (more contrast).
enum class Dither { Threshold, FloydSteinberg, Atkinson };

// The device entry's "Dither" value: "threshold", "floyd-steinberg" or "atkinson", in any case.
// nullopt for any other text.
std::optional<Dither> parse_dither(std::string_view text);

// Limits on what is decoded at all, checked from the file's header before any pixel is: a side
// of more than kMaxPictureSide pixels, or more than kMaxPicturePixels in all, is refused, so that
// no file can make the decoder's time or memory unbounded.
inline constexpr int32_t kMaxPictureSide = 16384;
inline constexpr int64_t kMaxPicturePixels = int64_t{1} << 24;
// The widest picture the printer prints, after scaling: its 576-dot line.
inline constexpr int32_t kMaxPictureDots = 576;
// PTR_BM_ASIS: the picture prints one pixel to a dot.
inline constexpr int32_t kBitmapAsIs = -11;

enum class PictureStatus {
  Ok,
  NotAPicture,  // no BMP, PNG or JPEG signature
  Refused,      // such a file, but damaged, beyond the limits, or wider than the line
};

// One-bit rows, top first, `row_bytes` bytes each (the width rounded up to whole bytes), the
// first dot in the most significant bit, a 1 bit a printed dot; bits beyond the width are 0.
struct MonoPicture {
  int32_t width = 0;
  int32_t height = 0;
  uint32_t row_bytes = 0;
  Bytes rows;
};

struct PictureOptions {
  int32_t width = kBitmapAsIs;  // dots to scale to; kBitmapAsIs (or any value not above 0) keeps the size
  Dither dither = Dither::FloydSteinberg;
};

// True when the file starts as a BMP, PNG or JPEG file does.
bool has_picture_signature(std::span<const uint8_t> file);

// Reads, scales and reduces the picture.
PictureStatus read_picture(std::span<const uint8_t> file, const PictureOptions& options, MonoPicture& out);

// The same from luminance (0 black to 255 white, row after row): scaled and reduced.
PictureStatus reduce_luminance(const uint8_t* luminance, int32_t width, int32_t height,
                               const PictureOptions& options, MonoPicture& out);

}  // namespace render

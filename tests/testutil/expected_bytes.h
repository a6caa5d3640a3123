// What the printer receives for Slipbench's jobs through the service object in dot map mode,
// written from the printer command set: the PrintNormal prologue and trailer, the escapes'
// bytes, the barcode commands, and the logo as a downloaded bit image.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace slipbench_test {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes(std::initializer_list<int> b) {
  Bytes out;
  for (int v : b) out.push_back(static_cast<uint8_t>(v));
  return out;
}
inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
inline bool contains(const Bytes& hay, const Bytes& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}
// Where needle first occurs in hay at or after `from`; -1 when it does not.
inline long position(const Bytes& hay, const Bytes& needle, long from = 0) {
  if (from < 0 || static_cast<size_t>(from) > hay.size()) return -1;
  const auto it = std::search(hay.begin() + from, hay.end(), needle.begin(), needle.end());
  return it == hay.end() ? -1 : static_cast<long>(it - hay.begin());
}

// One PrintNormal in dot map mode: select, error recovery, print mode with font A (from the
// print-mode byte in effect), left margin 0, the body, then the trailer that resets size,
// emphasis, underline and reverse.
inline Bytes normal(const Bytes& body, int print_mode = 0) {
  return bytes({0x1B, 0x3D, 0x01, 0x10, 0x05, 0x02, 0x1B, 0x21, print_mode & ~1, 0x1D, 0x4C, 0x00, 0x00}) + body +
         bytes({0x1D, 0x21, 0x00, 0x1B, 0x47, 0x00, 0x1B, 0x2D, 0x00, 0x1D, 0x42, 0x00});
}
// ESC|N: left, normal size, emphasis, underline and reverse off, print mode 0.
inline const Bytes kNormal =
    bytes({0x1B, 0x61, 0x00, 0x1D, 0x21, 0x00, 0x1B, 0x47, 0x00, 0x1B, 0x2D, 0x00, 0x1D, 0x42, 0x00, 0x1B, 0x21, 0x00});
// ESC|nuF: default motion units, then the feed; a feed beyond what one command's byte carries
// is sent as several commands of at most 255 units.
inline Bytes unit_feed(int n) {
  Bytes out = bytes({0x1D, 0x50, 0x00, 0x00});
  for (; n > 255; n -= 255) out = out + bytes({0x1B, 0x4A, 0xFF});
  return out + bytes({0x1B, 0x4A, n});
}
// A centred barcode: height, module width, justification, text position, then the data.
inline Bytes barcode(int height, int module, int text_position, int type, const std::string& data) {
  return bytes({0x1B, 0x3D, 0x01, 0x1D, 0x68, height, 0x1D, 0x77, module, 0x1B, 0x61, 0x01, 0x1D, 0x48,
                text_position, 0x1D, 0x6B, type, static_cast<int>(data.size())}) +
         text(data);
}

// The logo's define-downloaded-image command from the 1-bit file (colour 0 black, a printed
// dot): padded to whole 8-dot bands and one byte more each way, sent column after column, top
// band first, the top dot in the high bit.
inline Bytes logo_image(const std::string& bmp) {
  auto byte = [&](size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(bmp.at(at))); };
  auto u32 = [&](size_t at) { return byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 | byte(at + 3) << 24; };
  const uint32_t offset = u32(10), w = u32(18), h = u32(22), stride = (w + 31) / 32 * 4;
  auto dot = [&](uint32_t x, uint32_t y) -> uint32_t {  // y from the top
    if (x >= w || y >= h) return 0;
    return (byte(offset + (h - 1 - y) * stride + x / 8) & (0x80u >> (x % 8))) ? 0 : 1;
  };
  const uint32_t W = w + 8 - w % 8, H = h + 8 - h % 8;
  Bytes out = bytes({0x1D, 0x2A, static_cast<int>(W / 8), static_cast<int>(H / 8)});
  for (uint32_t c = 0; c < W; ++c)
    for (uint32_t band = 0; band < H / 8; ++band) {
      uint32_t v = 0;
      for (uint32_t k = 0; k < 8; ++k) v |= dot(c, band * 8 + k) << (7 - k);
      out.push_back(static_cast<uint8_t>(v));
    }
  return out;
}
// Printing stored bitmap 1 (ESC|1B): the image again, then its print command.
inline Bytes print_logo(const Bytes& image) { return normal(image + bytes({0x1D, 0x2F, 0x00})); }

inline std::string sp(int n) { return std::string(static_cast<size_t>(n), ' '); }
inline Bytes line(const std::string& s) { return text(s + "\n"); }

// The sample receipt on a printer with every capability: RecLineChars 42, RecLineWidth 576
// dots (72 mm), RecLinesToPaperCut 5; from its logo line to its cut.
inline Bytes sample_receipt(const Bytes& image, const std::string& date) {
  return print_logo(image) + normal(kNormal + line("123xxstreet, Taipei, Taiwan")) +
         normal(bytes({0x1B, 0x61, 0x02}) + line("TEL 9999-99-9999   C#2")) + normal(unit_feed(200)) +
         normal(bytes({0x1B, 0x61, 0x01}) + line(date)) + normal(unit_feed(500)) +
         normal(line("apples" + sp(30) + "$10.00")) + normal(line("grapes" + sp(30) + "$20.00")) +
         normal(line("bananas" + sp(29) + "$30.00")) + normal(line("lemons" + sp(30) + "$40.00")) +
         normal(line("oranges" + sp(29) + "$50.00")) + normal(unit_feed(200)) +
         normal(bytes({0x1B, 0x47, 0x01}) + line("Before adding tax" + sp(18) + "$150.00")) +
         normal(kNormal + bytes({0x1B, 0x2D, 0x01}) + line("tax   5.0%" + sp(27) + "$7.50")) +
         // Bold, then double width (print mode 20), which the next line's prologue keeps.
         normal(kNormal + bytes({0x1B, 0x47, 0x01, 0x1B, 0x21, 0x20}) + line("total" + sp(9) + "$157.50")) +
         normal(kNormal + line("Customer's payment" + sp(17) + "$200.00"), 0x20) +
         normal(line("Change" + sp(30) + "$42.50")) +
         // EAN-13: height 1000 dots is out of range (162 instead); 72 mm gives module width 5.
         barcode(0xA2, 5, 2, 0x43, "4902720005074") + normal(bytes({0x1B, 0x64, 0x05})) + bytes({0x1B, 0x69});
}

// The barcode sheet: five labels in font A, each with its barcode (height 800 out of range:
// 162; 72 mm wide; text above and below). Its partial cut follows, though not always at once:
// the health check's status query goes to the line directly and may come before queued output.
inline const Bytes kPartialCut = bytes({0x1D, 0x56, 0x42, 0x00});
inline Bytes barcode_sheet() {
  auto label = [](const std::string& s) { return normal(kNormal + bytes({0x1B, 0x21, 0x00}) + line(s)); };
  return label("EAN-13") + barcode(0xA2, 5, 3, 0x43, "4902720005074") + label("EAN-8") +
         barcode(0xA2, 3, 3, 0x44, "48247320") + label("UPC-A") + barcode(0xA2, 5, 3, 0x41, "12345678901") +
         label("Codabar") + barcode(0xA2, 3, 3, 0x47, "A3939889B") + label("Code-39") +
         barcode(0xA2, 3, 3, 0x45, "TEST");
}

// The bitmap job: the logo, then feed 5 lines and cut 10 units past the cutting position.
inline Bytes bitmap_job(const Bytes& image) {
  return print_logo(image) + normal(bytes({0x1B, 0x64, 0x05, 0x1D, 0x56, 0x42, 0x0A}));
}

// The interactive health check: its status query, then its test receipt, from "Interactive
// Check!" to its feed and cut. The dialog writes both on a link of its own, outside the output
// queue, so they may land between any two jobs queued before it.
inline const Bytes kStatusQuery = bytes({0x10, 0x04, 0x01});
inline const Bytes kHealthReceipt = text("Interactive Check!\n");
struct HealthCheckSplit {
  Bytes jobs;           // what was received without the health check's bytes
  Bytes health;         // the health check's test receipt
  bool query = false;   // the status query was among them
};
inline HealthCheckSplit split_health_check(Bytes got) {
  HealthCheckSplit out;
  for (long at; (at = position(got, kStatusQuery)) >= 0; out.query = true)
    got.erase(got.begin() + at, got.begin() + at + 3);
  const long start = position(got, kHealthReceipt);
  const long cut = position(got, kPartialCut, start);
  if (start >= 0 && cut > start) {
    out.health.assign(got.begin() + start, got.begin() + cut + 4);
    got.erase(got.begin() + start, got.begin() + cut + 4);
  }
  out.jobs = std::move(got);
  return out;
}
}  // namespace slipbench_test

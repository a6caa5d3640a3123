// Fuzz target: PrintBarCode's data and arguments. Input: 24 bytes of arguments (symbology,
// height, width, alignment, text position, map mode; little-endian 32-bit each), then the data
// as little-endian UTF-16 code units.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "so/render/barcode.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

int32_t le32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                              uint32_t{p[3]} << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 24) return 0;
  render::BarcodeInput in;
  // Symbologies near the table are the interesting ones; keep most inputs there.
  in.symbology = data[0] & 0x80 ? le32(data) : 100 + data[0] % 12;
  in.height = le32(data + 4);
  in.width = le32(data + 8);
  in.alignment = le32(data + 12);
  in.text_position = le32(data + 16);
  in.map_mode = le32(data + 20) & 0x80000007;

  std::u16string wide((size - 24) / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i)
    wide[i] = static_cast<char16_t>(data[24 + 2 * i] | data[25 + 2 * i] << 8);
  std::string text;
  render::convert_direct(wide, render::kMaxBarcodeData + 1, text);

  render::Bytes out;
  const render::BarcodeResult r = render::build_barcode(text, in, out);
  const std::string_view d = render::until_nul(text);
  if (r == render::BarcodeResult::Refused) {
    check(out.empty());
    return 0;
  }
  check(out.size() >= 18 && out[0] == 0x1B && out[3] == 0x1D && out[4] == 0x68);
  check(out[5] != 0 && out[8] >= 2 && out[8] <= 6);
  // Where the command carries a count, it counts exactly the bytes that follow.
  const size_t k = out[15] == 0x1D ? 15 : 16;  // after the extra 00 of the 128-length types
  check(out[k] == 0x1D && out[k + 1] == 0x6B);
  if (out.size() > k + 4) check(out.size() == k + 4 + out[k + 3]);
  else check(out.size() == k + 3 || (out.size() == k + 4 && out[k + 3] == 0));
  check(out.size() <= k + 4 + d.size() + 2);
  return 0;
}

// Fuzz target: PrintBarCode's two-dimensional symbols. Input: one byte choosing the symbology
// (201 to 207), 2 bytes of height and 2 of width (dots), then the data bytes. Whatever the
// service object sends must be whole symbol commands that the virtual printer takes and draws
// (the size bounds of the service object never fall short of the printer's encoding), and a
// refusal sends nothing.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/preview/barcode_image.h"
#include "sim/virtual_printer.h"
#include "so/render/barcode_2d.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  render::BarcodeInput in;
  in.symbology = 201 + data[0] % 7;
  in.height = data[1] | data[2] << 8;
  in.width = data[3] | data[4] << 8;
  in.alignment = -2;
  const std::string text(reinterpret_cast<const char*>(data + 5), size - 5);

  render::Bytes out;
  if (render::build_symbol_2d(text, in, out) == render::BarcodeResult::Refused) {
    check(out.empty());
    return 0;
  }
  // 1B 3D 01 1B 61 01, then 1D 28 6B commands whose counts cover them exactly.
  check(out.size() > 6 && out[0] == 0x1B && out[3] == 0x1B && out[5] == 0x01);
  for (size_t at = 6; at < out.size();) {
    check(at + 5 <= out.size() && out[at] == 0x1D && out[at + 1] == 0x28 && out[at + 2] == 0x6B);
    at += 5 + (out[at + 3] | out[at + 4] << 8);
    check(at <= out.size());
  }

  sim::Printer printer;
  printer.feed(out);
  check(!printer.mid_command() && printer.state().invalid_commands == 0);
  check(printer.state().barcodes.size() == 1);
  const sim::PrintedBarcode& b = printer.state().barcodes[0];
  check(b.data == render::Bytes(text.begin(), text.end()));
  sim::preview::BarcodeImage image;
  std::string why;
  check(sim::preview::make_symbol(b, &image, &why));
  // Inside Width, and inside Height but for the PDF417 symbols, whose Height is the row height.
  check(image.width <= std::min(in.width, render::kSymbolAreaDots));
  if (in.symbology != render::kSymbologyPdf417 && in.symbology != render::kSymbologyMicroPdf417)
    check(image.height <= in.height);
  return 0;
}

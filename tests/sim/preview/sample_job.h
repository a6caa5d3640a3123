// The bytes the service object sends for the test utility's sample receipt, built by the
// service object's own print rendering: the claim's commands, TransactionPrint(2, 12), the
// receipt's PrintNormal calls (map mode dots, so RecLineChars 42), the EAN-13 barcode, the feed
// of RecLinesToPaperCut lines and CutPaper(100). The stored logo (bitmap 1) is a frame with
// diagonal stripes, 96 x 24 dots.
#pragma once

#include <cstdio>
#include <string>

#include "sim/virtual_printer.h"
#include "so/render/barcode.h"
#include "so/render/bitmap.h"
#include "so/render/escape_translator.h"
#include "so/render/print_jobs.h"

namespace preview_test {

inline sim::Bytes sample_receipt_job() {
  static render::BitmapSlotTable slots{};
  render::BitmapSlot& logo = slots[1];
  if (logo.width == 0) {
    const int w = 96, h = 24;
    render::Bytes packed(static_cast<size_t>(w / 8) * h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (x < 2 || x >= w - 2 || y < 2 || y >= h - 2 || (y >= 6 && y < h - 6 && (x + y) / 3 % 2 == 0))
          packed[static_cast<size_t>(y) * (w / 8) + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    render::Bytes columns;
    render::transpose_to_columns(packed.data(), w / 8, h, columns);
    std::copy(columns.begin(), columns.end(), logo.data);
    logo.width = w;
    logo.height = h;
  }
  render::EscapeState st;
  st.slots = &slots;
  st.lines_to_paper_cut = 5;
  const int L = 42;
  sim::Bytes out = {0x1B, 0x3D, 0x01, 0x1D, 0x49, 0x42, 0x1B, 0x40};
  auto append = [&](const render::Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
  append(render::build_transaction_reset(12));
  auto print = [&](const std::string& text) {
    render::Bytes job;
    render::build_print_normal(text, render::PrintNormalInput{1, 0}, st, job);
    append(job);
  };
  auto amount = [](double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "$%.2f", v);
    return std::string(buf);
  };
  auto pad = [](int n) { return std::string(n > 0 ? n : 0, ' '); };
  const std::string esc = "\x1B";
  print(esc + "|1B");
  print(esc + "|N" + "123xxstreet, Taipei, Taiwan\n");
  print(esc + "|rA" + "TEL 9999-99-9999   C#2\n");
  print(esc + "|200uF");
  print(esc + "|cA" + "December 24, 2026  PM 08:30" + "\n");
  print(esc + "|500uF");
  const struct { const char* name; int price; } items[] = {
      {"apples", 10}, {"grapes", 20}, {"bananas", 30}, {"lemons", 40}, {"oranges", 50}};
  int s = 0;
  for (const auto& it : items) {
    const std::string a = amount(it.price);
    print(it.name + pad(L - static_cast<int>(std::string(it.name).size() + a.size())) + a + "\n");
    s += it.price;
  }
  print(esc + "|200uF");
  const double t = s * 1.05;
  print(esc + "|bC" + "Before adding tax" + pad(L - 17 - int(amount(s).size())) + amount(s) + "\n");
  print(esc + "|N" + esc + "|uC" + "tax   5.0%" + pad(L - 10 - int(amount(s * 0.05).size())) +
        amount(s * 0.05) + "\n");
  print(esc + "|N" + esc + "|bC" + esc + "|2C" + "total" + pad(L / 2 - 5 - int(amount(t).size())) +
        amount(t) + "\n");
  print(esc + "|N" + "Customer's payment" + pad(L - 18 - int(amount(200).size())) + amount(200) + "\n");
  print("Change" + pad(L - 6 - int(amount(200 - t).size())) + amount(200 - t) + "\n");
  render::Bytes bc;
  render::build_barcode("4902720005074", render::BarcodeInput{104, 1000, 512, -2, -13, 1}, bc);
  append(bc);
  print(esc + "|5lF");
  append(render::build_cut_paper(100));
  return out;
}

}  // namespace preview_test

// The receipt preview: what the printer received, drawn in print order as the paper would show
// it. It reads the printer's parsed state only (the printed items of sim/virtual_printer.h) and
// keeps no more than the picture of the receipt in progress: each cut ends a picture.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/preview/picture.h"
#include "sim/virtual_printer.h"

namespace sim::preview {

// Paper fed by a line of the default spacing, and by one vertical motion unit unless 1D 50
// sets another: the printer's motion unit is 1/406 inch (half a dot).
inline constexpr int kDefaultLineSpacingDots = 30;
inline constexpr int kDefaultMotionUnitsPerInch = 406;
// Blank paper above the first and below the last printed dot of each receipt picture.
inline constexpr int kReceiptEdgeDots = 24;
// The longest picture (about 4 m of paper, 20 MB in memory): longer paper between two cuts goes
// on in the next picture, so that no input can make one picture without bound.
inline constexpr int kMaxPictureDots = 32768;
// The longest run of blank paper drawn as it is (5 inches). Paper fed on beyond it, by one feed
// or by many in a row, is drawn as one gap mark of kGapMarkDots rows across the whole paper,
// margins included (where the head never prints), so that a feed costs the preview no more
// than its bytes: a feed of 255 lines repeated draws no more paper than one of them.
inline constexpr int kMaxBlankDots = 5 * kDotsPerInch;
inline constexpr int kGapMarkDots = 8;

// The directory of the bitmap font the preview uses (Terminus, package fonts-terminus-otb).
std::string default_font_dir();

class ReceiptRenderer {
 public:
  using ReceiptHandler = std::function<void(Picture&& picture)>;

  explicit ReceiptRenderer(const std::string& font_dir = default_font_dir());
  ~ReceiptRenderer();
  ReceiptRenderer(const ReceiptRenderer&) = delete;
  ReceiptRenderer& operator=(const ReceiptRenderer&) = delete;

  // False when the font cannot be loaded; error() says why. Nothing is drawn then.
  bool ok() const;
  const std::string& error() const;

  // Each receipt's picture, at its cut (and at finish()).
  void set_receipt_handler(ReceiptHandler h);
  // The next printed item, in print order. Drawer pulses take no paper and are not items.
  void add(const PrintedItem& item);
  // What was printed after the last cut, as one more picture; nothing when nothing was.
  void finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Every receipt of the items (sim::printed_items of a state): one picture per cut and one for
// the rest after the last cut, if any. Empty with *error set when the font cannot be loaded.
std::vector<Picture> render_receipts(const std::vector<PrintedItem>& items,
                                     std::string* error = nullptr);

// Writes each receipt, as it is complete, to DIR/receipt-0001.png, DIR/receipt-0002.png, ...
// (the directory is made when missing).
class PngReceiptWriter {
 public:
  explicit PngReceiptWriter(std::string dir, const std::string& font_dir = default_font_dir());
  ~PngReceiptWriter();  // finishes
  void add(const PrintedItem& item);
  void finish();
  const std::string& dir() const { return dir_; }
  // Each path written, as it is written.
  void set_written_handler(std::function<void(const std::string& path)> h) {
    on_written_ = std::move(h);
  }
  // The last failure (font, directory, file), empty when none.
  const std::string& error() const { return error_; }
  int count() const { return count_; }

 private:
  std::string dir_;
  std::string error_;
  int count_ = 0;
  std::function<void(const std::string&)> on_written_;
  ReceiptRenderer renderer_;
};

}  // namespace sim::preview

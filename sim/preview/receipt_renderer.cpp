// The receipt preview's layout: text lines, feeds, images, barcodes and cuts, in print order.
#include "sim/preview/receipt_renderer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unordered_map>

#include "sim/preview/barcode_image.h"
#include "sim/preview/glyphs.h"

#ifndef QORVA_PREVIEW_FONT_DIR
#define QORVA_PREVIEW_FONT_DIR "/usr/share/fonts/opentype/terminus"
#endif

namespace sim::preview {

std::string default_font_dir() {
  const char* dir = std::getenv("QORVA_PREVIEW_FONT_DIR");
  return dir && *dir ? dir : QORVA_PREVIEW_FONT_DIR;
}

namespace {

// Dots of paper that `count` vertical motion units make (1D 50 y, 0 for the default).
int motion_dots(int count, uint8_t motion_y) {
  const int per_inch = motion_y ? motion_y : kDefaultMotionUnitsPerInch;
  return (count * kDotsPerInch + per_inch / 2) / per_inch;
}

int spacing_dots(const std::optional<uint8_t>& spacing, uint8_t motion_y) {
  return spacing ? motion_dots(*spacing, motion_y) : kDefaultLineSpacingDots;
}

// Where on the paper a justified block of `width` dots starts, for a left margin (1D 4C) and a
// print area width (1D 57, 0 for the rest of the line). A block wider than the area starts at
// the area's left end.
struct Area {
  int left;   // first dot of the print area, from the paper's left edge
  int width;
  Area(uint16_t margin, uint16_t print_area) {
    const int m = std::min<int>(margin, kPrintAreaDots - 1);
    width = kPrintAreaDots - m;
    if (print_area > 0) width = std::min<int>(width, print_area);
    left = kPaperMarginDots + m;
  }
  int start(int block, uint8_t justification) const {
    if (block >= width) return left;
    if (justification == 1) return left + (width - block) / 2;
    if (justification == 2) return left + width - block;
    return left;
  }
};

constexpr int kTabStopDots = 8 * kFontA.width;  // the default tab stops: every 8 font-A columns

// One character placed on a line: its byte, attributes and size on the paper.
struct Placed {
  uint8_t byte;
  const TextAttributes* a;
  int x, w, h;
  bool blank;  // a tab's advance
};

}  // namespace

struct ReceiptRenderer::Impl {
  Glyphs glyphs;
  ReceiptHandler on_receipt;
  Picture pic;
  bool printed = false;
  // The last row of text drawn, while it is the last thing on the paper: its top and the
  // height of its characters (a print-and-feed command that printed it measures from there).
  int text_top = -1, text_height = 0;
  // Blank paper drawn since the last printed dot, and whether the gap mark ends it.
  int blank_run = 0;
  bool gap_marked = false;

  explicit Impl(const std::string& font_dir) : glyphs(font_dir) { start(); }

  void start() {
    text_top = -1;
    blank_run = 0;
    gap_marked = false;
    // The next picture is drawn in the memory of the last one when the handler left it here
    // (it only read it): a receipt is then drawn without the allocator or fresh pages.
    pic.width = kPaperWidthDots;
    pic.height = 0;
    pic.dots.clear();
    pic.grow(kReceiptEdgeDots);
    printed = false;
  }

  void emit() {
    pic.grow(kReceiptEdgeDots);
    if (on_receipt) on_receipt(std::move(pic));
    start();
  }

  static constexpr int kLastRow = kMaxPictureDots - kReceiptEdgeDots;

  // Room for `rows` more dots of paper; returns the first of them. A picture that would grow
  // beyond kMaxPictureDots is ended first and the paper goes on in the next picture; an item
  // taller than a whole picture is cut short at its end.
  int take(int rows) {
    if (pic.height + rows > kLastRow && pic.height > kReceiptEdgeDots) emit();
    const int top = pic.height;
    pic.grow(std::min(rows, kLastRow - pic.height));
    printed = true;
    blank_run = 0;
    gap_marked = false;
    return top;
  }

  // Blank paper: drawn up to kMaxBlankDots in a row, the rest as one gap mark.
  void blank(long long rows) {
    printed = true;
    if (gap_marked) return;
    const long long drawn = std::min<long long>(rows, kMaxBlankDots - blank_run);
    grow_blank(drawn);
    blank_run += static_cast<int>(drawn);
    if (rows > drawn) {
      if (pic.height + kGapMarkDots > kLastRow) emit();  // the mark stays in one picture
      grow_blank(kGapMarkDots);
      gap_mark(pic.height - kGapMarkDots);
      gap_marked = true;
    }
  }

  // Blank rows, over as many pictures as it takes.
  void grow_blank(long long rows) {
    while (rows > 0) {
      if (pic.height >= kLastRow) emit();
      const int n = static_cast<int>(std::min<long long>(rows, kLastRow - pic.height));
      pic.grow(n);
      rows -= n;
    }
  }

  // A zigzag across the whole width of the paper, from row top: the paper went on here.
  void gap_mark(int top) {
    for (int x = 0; x < pic.width; ++x) {
      const int phase = x % (2 * (kGapMarkDots - 1));
      const int y = phase < kGapMarkDots ? phase : 2 * (kGapMarkDots - 1) - phase;
      pic.set(x, top + y);
    }
  }

  // ---- text -------------------------------------------------------------------------------

  // The dot of a character cell at (x, y) of its size on the paper, all attributes applied.
  static bool cell_dot(const Cell& c, const TextAttributes& a, int x, int y) {
    int cx = x / a.width, cy = y / a.height;
    if (a.rotation) {
      // 90 degrees clockwise: the cell's columns become rows; mode 2 adds a blank column.
      if (cx >= c.height) return false;
      const int ox = cy, oy = c.height - 1 - cx;
      cx = ox;
      cy = oy;
    }
    auto at = [&](int px, int py) {
      return px >= 0 && px < c.width && py >= 0 && py < c.height && c.dots[size_t(py) * c.width + px];
    };
    // Double strike: the second pass lands one dot to the right of the first.
    return at(cx, cy) || (a.emphasis && at(cx - 1, cy));
  }

  // What a placed character looks like on the paper: its cell with every attribute applied,
  // p.w x p.h dots. A receipt prints a few dozen characters in a few looks, so each look is
  // worked out once and then copied; the store starts again when it grows large (it would
  // only by text in ever new sizes and attributes), so that it stays within a few MB.
  struct Look {
    const Cell* cell;  // nullptr: a tab's advance
    int w, h;
    uint8_t width, height, rotation, underline;
    bool emphasis, reverse;
    bool operator==(const Look&) const = default;
  };
  struct LookHash {
    size_t operator()(const Look& k) const {
      size_t v = reinterpret_cast<uintptr_t>(k.cell);
      for (int f : {k.w, k.h, int(k.width), int(k.height), int(k.rotation), int(k.underline), int(k.emphasis),
                    int(k.reverse)})
        v = v * 1000003u ^ static_cast<size_t>(f);
      return v;
    }
  };
  static constexpr size_t kMaxLooks = 4096;
  static constexpr size_t kMaxLookBytes = 4u << 20;
  std::unordered_map<Look, std::vector<uint8_t>, LookHash> looks;
  size_t look_bytes = 0;

  const std::vector<uint8_t>& look(const Placed& p, const Cell* c, int underline) {
    const TextAttributes& a = *p.a;
    const Look key{c, p.w, p.h, a.width, a.height, a.rotation, static_cast<uint8_t>(underline), a.emphasis, a.reverse};
    if (auto it = looks.find(key); it != looks.end()) return it->second;
    const size_t size = static_cast<size_t>(p.w) * static_cast<size_t>(p.h);
    if (looks.size() >= kMaxLooks || look_bytes + size > kMaxLookBytes) {
      looks.clear();
      look_bytes = 0;
    }
    look_bytes += size;
    std::vector<uint8_t> dots(size);
    for (int y = 0; y < p.h; ++y) {
      for (int x = 0; x < p.w; ++x) {
        bool on = c && cell_dot(*c, a, x, y);
        if (y >= p.h - underline) on = true;
        if (a.reverse) on = !on;
        dots[static_cast<size_t>(y) * static_cast<size_t>(p.w) + static_cast<size_t>(x)] = on;
      }
    }
    return looks.emplace(key, std::move(dots)).first->second;
  }

  // Marks the printed dots of a w x h block (1 printed) from (x0, y0); what falls outside the
  // picture is not drawn, and blank dots leave the paper as it is.
  void stamp(const uint8_t* dots, int w, int h, int x0, int y0) {
    const int xs = std::max(0, -x0), xe = std::min(w, pic.width - x0);
    const int ys = std::max(0, -y0), ye = std::min(h, pic.height - y0);
    if (xs >= xe) return;
    const size_t n = static_cast<size_t>(xe - xs);
    for (int y = ys; y < ye; ++y) {
      const uint8_t* src = dots + static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(xs);
      uint8_t* dst = pic.dots.data() + static_cast<size_t>(y0 + y) * static_cast<size_t>(pic.width) +
                     static_cast<size_t>(x0 + xs);
      for (size_t i = 0; i < n; ++i) dst[i] |= src[i] != 0;
    }
  }

  void draw_char(const Placed& p, int x0, int y0) {
    const TextAttributes& a = *p.a;
    const Cell* c = nullptr;
    if (!p.blank) c = &glyphs.cell(to_unicode(p.byte, a.code_table, a.international), a.font,
                                   (a.print_mode & 0x08) != 0);
    // The printer underlines neither reverse nor rotated characters, nor a tab's advance.
    const int underline = a.reverse || a.rotation || p.blank ? 0 : a.underline;
    stamp(look(p, c, underline).data(), p.w, p.h, x0, y0);
  }

  static void cell_size(const TextAttributes& a, int* w, int* h) {
    const FontCell fc = a.font ? kFontB : kFontA;
    int cw = fc.width, ch = fc.height;
    if (a.rotation) {
      cw = fc.height + (a.rotation == 2 ? 1 : 0);
      ch = fc.width;
    }
    *w = cw * a.width;
    *h = ch * a.height;
  }

  void line(const TextLine& l) {
    const int spacing = spacing_dots(l.line_spacing, l.motion_y);
    if (l.spans.empty()) {
      blank(spacing);
      return;
    }
    const Area area(l.left_margin, l.print_area);
    // Characters that do not fit the print area go on to the next row, as the printer wraps.
    std::vector<std::vector<Placed>> rows(1);
    int x = 0;
    for (const TextSpan& s : l.spans) {
      for (char ch : s.text) {
        const uint8_t b = static_cast<uint8_t>(ch);
        Placed p{b, &s.attributes, 0, 0, 0, b == 0x09};
        cell_size(s.attributes, &p.w, &p.h);
        if (p.blank) p.w = (x / kTabStopDots + 1) * kTabStopDots - x;
        if (x + p.w > area.width && x > 0) {
          rows.emplace_back();
          x = 0;
          if (p.blank) continue;
        }
        if (p.w > area.width) continue;  // wider than the whole area: not printed
        p.x = x;
        x += p.w;
        rows.back().push_back(p);
      }
    }
    for (const auto& row : rows) {
      int used = 0, height = 0;
      for (const Placed& p : row) {
        used = p.x + p.w;
        height = std::max(height, p.h);
      }
      const int top = take(std::max(height, spacing));
      text_top = top;
      text_height = height;
      const int x0 = area.start(used, l.justification);
      for (const Placed& p : row) draw_char(p, x0 + p.x, top + height - p.h);
      // Upside-down: the row turned through 180 degrees within the print area.
      if (l.spans.front().attributes.upside_down) turn(area.left, top, area.width, height);
    }
  }

  void turn(int x0, int y0, int w, int h) {
    for (int y = 0; y < (h + 1) / 2; ++y) {
      const int x_end = (y == h - 1 - y) ? w / 2 : w;
      for (int x = 0; x < x_end; ++x) {
        const bool a = pic.dot(x0 + x, y0 + y), b = pic.dot(x0 + w - 1 - x, y0 + h - 1 - y);
        pic.set(x0 + x, y0 + y, b);
        pic.set(x0 + w - 1 - x, y0 + h - 1 - y, a);
      }
    }
  }

  // A text in a font's plain cells from (x0, y0), e.g. a barcode's human-readable text.
  void text(const std::string& s, const TextAttributes& a, int x0, int y0) {
    int w = 0, h = 0;
    cell_size(a, &w, &h);
    for (size_t i = 0; i < s.size(); ++i)
      draw_char(Placed{static_cast<uint8_t>(s[i]), &a, 0, w, h, false}, x0 + int(i) * w, y0);
  }

  // ---- feeds, images, barcodes, cuts ---------------------------------------------------------

  void feed(const PaperFeed& f) {
    const int dots = f.units ? motion_dots(f.count, f.motion_y)
                             : f.count * spacing_dots(f.line_spacing, f.motion_y);
    if (f.prints_line && text_top >= 0) {
      // Printed and fed by one command: the paper moves `dots` from the line's top, and at
      // least the height of its characters (1B 64 01 after a text is one line, like 0A).
      const int end = text_top + std::max(text_height, dots);
      if (end < pic.height) {
        pic.height = end;
        pic.dots.resize(static_cast<size_t>(end) * static_cast<size_t>(pic.width));
      } else {
        blank(end - pic.height);
      }
      text_top = -1;
      return;
    }
    blank(dots);
  }

  void image(const PrintedImage& im) {
    const int sx = (im.mode & 1) ? 2 : 1, sy = (im.mode & 2) ? 2 : 1;
    const int w = im.width * sx, h = im.height * sy;
    const Area area(im.left_margin, 0);
    const int x0 = area.start(w, im.justification), top = take(h);
    const size_t row_bytes = static_cast<size_t>(im.width / 8), col_bytes = size_t(im.height / 8);
    for (int y = 0; y < im.height; ++y) {
      for (int x = 0; x < im.width && x * sx < area.width; ++x) {
        size_t i;
        int bit;
        if (im.kind == PrintedImage::Kind::Raster) {
          i = size_t(y) * row_bytes + size_t(x / 8), bit = 7 - x % 8;
        } else {  // column after column, 8 dots a byte, top dot the high bit
          i = size_t(x) * col_bytes + size_t(y / 8), bit = 7 - y % 8;
        }
        if (i >= im.data.size() || !((im.data[i] >> bit) & 1)) continue;
        for (int dy = 0; dy < sy; ++dy)
          for (int dx = 0; dx < sx; ++dx) pic.set(x0 + x * sx + dx, top + y * sy + dy);
      }
    }
  }

  void barcode(const PrintedBarcode& b) {
    BarcodeImage img;
    std::string why;
    const Area area(b.left_margin, 0);
    // The printer prints nothing for data it refuses or for a barcode wider than the area.
    const bool made = b.symbol ? make_symbol(b, &img, &why)
                               : make_barcode(b.type, b.data, b.module_width, b.height, &img, &why);
    if (!made || img.width > area.width) {
      return;
    }
    const int x0 = area.start(img.width, b.justification);
    TextAttributes hri;
    hri.font = b.hri_font;
    const FontCell fc = b.hri_font ? kFontB : kFontA;
    const int text_w = static_cast<int>(img.text.size()) * fc.width;
    const int tx = std::max(area.left, x0 + (img.width - text_w) / 2);
    if (b.hri & 1) text(img.text, hri, tx, take(fc.height));
    const int top = take(img.height);
    stamp(img.dots.data(), img.width, img.height, x0, top);
    if (b.hri & 2) text(img.text, hri, tx, take(fc.height));
  }

  void cut(const PaperCut& c) {
    if (c.feed) blank(motion_dots(c.feed_units, 0));
    emit();
  }
};

ReceiptRenderer::ReceiptRenderer(const std::string& font_dir)
    : impl_(std::make_unique<Impl>(font_dir)) {}
ReceiptRenderer::~ReceiptRenderer() = default;
bool ReceiptRenderer::ok() const { return impl_->glyphs.ok(); }
const std::string& ReceiptRenderer::error() const { return impl_->glyphs.error(); }
void ReceiptRenderer::set_receipt_handler(ReceiptHandler h) { impl_->on_receipt = std::move(h); }

void ReceiptRenderer::add(const PrintedItem& item) {
  if (!ok()) return;
  struct Visit {
    Impl* r;
    void operator()(const TextLine* x) { r->line(*x); }
    void operator()(const PrintedImage* x) { r->image(*x); }
    void operator()(const PrintedBarcode* x) { r->barcode(*x); }
    void operator()(const PaperFeed* x) { r->feed(*x); }
    void operator()(const PaperCut* x) { r->cut(*x); }
  };
  // Only a feed right after a line can measure from that line.
  if (!std::holds_alternative<const PaperFeed*>(item)) impl_->text_top = -1;
  std::visit(Visit{impl_.get()}, item);
}

void ReceiptRenderer::finish() {
  if (ok() && impl_->printed) impl_->emit();
}

std::vector<Picture> render_receipts(const std::vector<PrintedItem>& items, std::string* error) {
  std::vector<Picture> out;
  ReceiptRenderer r;
  if (!r.ok()) {
    if (error) *error = r.error();
    return out;
  }
  r.set_receipt_handler([&](Picture&& p) { out.push_back(std::move(p)); });
  for (const PrintedItem& item : items) r.add(item);
  r.finish();
  return out;
}

PngReceiptWriter::PngReceiptWriter(std::string dir, const std::string& font_dir)
    : dir_(std::move(dir)), renderer_(font_dir) {
  if (!renderer_.ok()) error_ = renderer_.error();
  renderer_.set_receipt_handler([this](Picture&& p) {
    char name[32];
    std::snprintf(name, sizeof name, "receipt-%04d.png", ++count_);
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    const std::string path = (std::filesystem::path(dir_) / name).string();
    std::string why;
    if (!write_png(p, path, &why)) {
      error_ = why;
    } else if (on_written_) {
      on_written_(path);
    }
  });
}

PngReceiptWriter::~PngReceiptWriter() { finish(); }
void PngReceiptWriter::add(const PrintedItem& item) { renderer_.add(item); }
void PngReceiptWriter::finish() { renderer_.finish(); }

}  // namespace sim::preview

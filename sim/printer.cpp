// The printer command set parser and the printer's state. Bytes are parsed incrementally: a
// command's length is known from its first bytes, and its data (images, barcodes, process-ID
// requests) are consumed by that length, so that data bytes are never taken for commands.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "sim/code_tables.h"
#include "sim/virtual_printer.h"

namespace sim {

namespace {

constexpr uint8_t ESC = 0x1B, GS = 0x1D, FS = 0x1C, DLE = 0x10;

bool is_prefix(uint8_t b) { return b == ESC || b == GS || b == FS || b == DLE; }
bool is_text(uint8_t b) { return b >= 0x20 || b == 0x09; }

// Parameters given either as 0, 1, 2 ... or as the digits '0', '1', '2' ...
std::optional<uint8_t> small_param(uint8_t n, uint8_t max) {
  if (n <= max) return n;
  if (n >= 0x30 && n <= 0x30 + max) return static_cast<uint8_t>(n - 0x30);
  return std::nullopt;
}

std::string fmt(const char* f, int a) {
  char buf[96];
  std::snprintf(buf, sizeof buf, f, a);
  return buf;
}
std::string fmt(const char* f, int a, int b) {
  char buf[96];
  std::snprintf(buf, sizeof buf, f, a, b);
  return buf;
}
std::string fmt(const char* f, int a, int b, int c) {
  char buf[128];
  std::snprintf(buf, sizeof buf, f, a, b, c);
  return buf;
}

const char* on_off(bool on) { return on ? "on" : "off"; }

const char* justification_name(uint8_t j) {
  return j == 0 ? "left" : j == 1 ? "centre" : "right";
}

std::string quoted_text(const Bytes& b) {
  std::string s = "text \"";
  s.reserve(b.size() + 8);
  for (uint8_t c : b) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      s += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      s += buf;
    }
  }
  return s + "\"";
}

}  // namespace

std::string TextLine::text() const {
  std::string s;
  for (const auto& span : spans) s += span.text;
  return s;
}

std::string format_command(const Command& c) {
  constexpr size_t kShown = 16;
  std::string s;
  if (c.bytes.size() > kShown + 8) {
    s = hex(c.bytes.data(), kShown) + " ... +" + std::to_string(c.bytes.size() - kShown);
  } else {
    s = hex(c.bytes);
  }
  return s + "  " + c.meaning;
}

struct Printer::Impl {
  enum class Phase { Idle, Text, Header, Data, Terminated };

  PrinterOptions options;
  PrinterState st;
  std::vector<Command> log;
  ReplyHandler reply;
  CommandHandler on_command;
  ItemHandler on_item;
  size_t history = kDefaultHistory;

  Phase phase = Phase::Idle;
  Command cur;            // the command being parsed
  Bytes data;             // its data bytes (kept up to kMaxImageBytes)
  uint64_t data_left = 0;
  bool data_truncated = false;
  uint64_t offset = 0;    // stream offset of the next byte

  explicit Impl(PrinterOptions o) : options(std::move(o)) {}

  // ---- log --------------------------------------------------------------------------------

  void complete(Command c) {
    log.push_back(std::move(c));
    if (on_command) on_command(log.back());
    trim(log, st.dropped_commands);
  }

  // Drops the oldest entries of a list beyond the history, in batches so that the cost per
  // entry stays constant.
  template <class T>
  void trim(std::vector<T>& v, uint64_t& dropped) {
    if (history == 0 || v.size() >= 2 * history) {
      const size_t n = v.size() - history;
      v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n));
      dropped += n;
    }
  }

  // Adds a printed item to its list, hands it to the item handler, keeps the history.
  template <class T>
  void printed(std::vector<T>& list, T item) {
    list.push_back(std::move(item));
    if (on_item) on_item(PrintedItem(&list.back()));
    trim(list, st.dropped_items);
  }

  void begin(CommandKind kind, uint8_t first) {
    cur = Command{};
    cur.kind = kind;
    cur.offset = offset;
    cur.bytes.push_back(first);
    data.clear();
    data_left = 0;
    data_truncated = false;
  }

  void finish(CommandKind kind, std::string meaning) {
    cur.kind = kind;
    cur.meaning = std::move(meaning);
    if (kind == CommandKind::Invalid) ++st.invalid_commands;
    if (kind == CommandKind::Unknown) ++st.unknown_commands;
    phase = Phase::Idle;
    complete(std::move(cur));
    cur = Command{};
  }

  // After the request's command is complete, so that it is logged before its reply.
  void send_reply(const std::optional<Bytes>& r) {
    if (r && reply && !options.unpowered) reply(r->data(), r->size());
  }

  // The real-time status replies (10 04 02 and 10 04 04): bits 1 and 4 always set.
  uint8_t offline_cause() const {
    return static_cast<uint8_t>(0x12 | (options.cover_open ? 0x04 : 0) |
                                (options.paper == PrinterOptions::Paper::Out ? 0x20 : 0));
  }
  uint8_t paper_sensor() const {
    return static_cast<uint8_t>(0x12 | (options.paper != PrinterOptions::Paper::Ok ? 0x0C : 0) |
                                (options.paper == PrinterOptions::Paper::Out ? 0x60 : 0));
  }

  // ---- text -------------------------------------------------------------------------------

  void add_text(uint8_t b) {
    TextLine& line = st.pending;
    if (line.spans.empty()) {
      line.justification = st.justification;
      line.left_margin = st.left_margin;
    }
    if (line.spans.empty() || !(line.spans.back().attributes == st.attributes)) {
      line.spans.push_back(TextSpan{{}, st.attributes});
    }
    line.spans.back().text += static_cast<char>(b);
  }

  void print_line() {
    TextLine line = std::move(st.pending);
    st.pending = TextLine{};
    if (line.spans.empty()) {
      line.justification = st.justification;
      line.left_margin = st.left_margin;
    }
    line.line_spacing = st.line_spacing;
    line.print_area = st.print_area;
    line.motion_y = st.motion_y;
    line.seq = st.next_seq++;
    printed(st.lines, std::move(line));
  }

  void feed_paper(bool units, uint8_t count, bool prints_line) {
    printed(st.feeds,
            PaperFeed{units, count, st.line_spacing, st.motion_y, st.next_seq++, prints_line});
  }

  // Text before a barcode, image or cut on the same line prints first.
  void end_pending_line() {
    if (!st.pending.spans.empty()) print_line();
  }

  void open_text_run(uint8_t b) {
    phase = Phase::Text;
    Command c;
    c.kind = CommandKind::Text;
    c.offset = offset;
    log.push_back(std::move(c));
    append_text_run(b);
  }
  void append_text_run(uint8_t b) {
    log.back().bytes.push_back(b);
    add_text(b);
  }
  // A run of text bytes at once: what byte() does for each of them, in one step.
  void text_run(const uint8_t* b, size_t n) {
    if (phase == Phase::Text) {
      append_text_run(b[0]);
    } else {
      open_text_run(b[0]);
    }
    if (n == 1) return;
    Bytes& bytes = log.back().bytes;
    bytes.insert(bytes.end(), b + 1, b + n);
    st.pending.spans.back().text.append(reinterpret_cast<const char*>(b + 1), n - 1);
  }
  void close_text_run() {
    Command& c = log.back();
    c.meaning = quoted_text(c.bytes);
    phase = Phase::Idle;
    if (on_command) on_command(c);
    trim(log, st.dropped_commands);
  }

  // ---- bytes ------------------------------------------------------------------------------

  void byte(uint8_t b) {
    switch (phase) {
      case Phase::Idle:
      case Phase::Text:
        if (is_text(b)) {
          if (phase == Phase::Text) {
            append_text_run(b);
          } else {
            open_text_run(b);
          }
          break;
        }
        if (phase == Phase::Text) close_text_run();
        if (is_prefix(b)) {
          begin(CommandKind::Command, b);
          phase = Phase::Header;
        } else {
          single(b);
        }
        break;
      case Phase::Header:
        cur.bytes.push_back(b);
        examine();
        break;
      case Phase::Data:
        keep_data(b);
        if (--data_left == 0) execute();
        break;
      case Phase::Terminated:
        if (b == 0x00) {
          cur.bytes.push_back(b);
          execute();
        } else if (data.size() >= kMaxBarcodeTerminatedBytes) {
          // Refused without this byte, which starts afresh.
          finish(CommandKind::Invalid, "barcode: no 00 terminator within " +
                                           std::to_string(kMaxBarcodeTerminatedBytes) +
                                           " data bytes");
          byte(b);
          return;
        } else {
          cur.bytes.push_back(b);
          data.push_back(b);
        }
        break;
    }
  }

  void keep_data(uint8_t b) {
    if (data.size() < kMaxImageBytes) {
      data.push_back(b);
      cur.bytes.push_back(b);
    } else {
      data_truncated = true;
    }
  }

  void single(uint8_t b) {
    begin(CommandKind::Ignored, b);
    if (b == 0x0A) {
      print_line();
      finish(CommandKind::LineFeed, "line feed");
    } else if (b == 0x00) {
      finish(CommandKind::Ignored, "no-op");
    } else if (b == 0x0D) {
      finish(CommandKind::Ignored, "carriage return (ignored)");
    } else {
      finish(CommandKind::Ignored, "control byte (ignored)");
    }
  }

  void start_data(uint64_t count) {
    if (count == 0) {
      execute();
      return;
    }
    phase = Phase::Data;
    data_left = count;
  }

  // Called with each header byte: decides whether the header is complete and what follows.
  void examine() {
    const Bytes& h = cur.bytes;
    const size_t n = h.size();
    cur.op = static_cast<uint16_t>(h[0] << 8 | h[1]);
    switch (cur.op) {
      case 0x1B69: case 0x1B40: case 0x1C26: case 0x1C2E:
        execute();
        return;
      case 0x1B3D: case 0x1B21: case 0x1B47: case 0x1B2D: case 0x1B61: case 0x1B64:
      case 0x1B4A: case 0x1B56: case 0x1B52: case 0x1B74: case 0x1B7B: case 0x1B33:
      case 0x1D21: case 0x1D42: case 0x1D2F: case 0x1D68: case 0x1D77: case 0x1D48:
      case 0x1D62: case 0x1D49: case 0x1004: case 0x1005: case 0x1D66:
        if (n == 3) execute();
        return;
      case 0x1D4C: case 0x1D50: case 0x1D57:
        if (n == 4) execute();
        return;
      case 0x1B70:
        if (n == 5) execute();
        return;
      case 0x1D56:
        if (n == 3 && h[2] != 0x41 && h[2] != 0x42) execute();
        if (n == 4) execute();
        return;
      case 0x1D2A:
        if (n == 4) start_data(8u * h[2] * h[3]);
        return;
      case 0x1D76:
        if (n == 3 && h[2] != 0x30) {
          finish(CommandKind::Invalid, "graphics function 1D 76 not supported");
          return;
        }
        if (n == 8) start_data(uint64_t(h[4] + 256u * h[5]) * (h[6] + 256u * h[7]));
        return;
      case 0x1D28:
        if (n == 5) start_data(h[3] + 256u * h[4]);
        return;
      case 0x1D6B:
        if (n == 3) {
          uint8_t m = h[2];
          if (m <= 6) {
            phase = Phase::Terminated;
          } else if (m < 65 || m > 73) {
            finish(CommandKind::Invalid, fmt("barcode: unknown type %d", m));
          }
          return;
        }
        if (n == 4) start_data(h[3]);
        return;
      default:
        finish(CommandKind::Unknown, "unknown command");
        return;
    }
  }

  // The command is complete (header and data): apply it.
  void execute() {
    const Bytes& h = cur.bytes;
    const uint8_t p1 = h.size() > 2 ? h[2] : 0;
    TextAttributes& a = st.attributes;
    auto invalid = [&](const char* what) {
      finish(CommandKind::Invalid, std::string(what) + ": bad parameter");
    };
    switch (cur.op) {
      case 0x1B3D:
        st.selected = p1 & 1;
        return finish(CommandKind::Command, std::string("select peripheral ") + on_off(p1 & 1));
      case 0x1B21: {
        a.print_mode = p1;
        a.font = p1 & 0x01;
        a.height = (p1 & 0x10) ? 2 : 1;
        a.width = (p1 & 0x20) ? 2 : 1;
        a.underline = (p1 & 0x80) ? 1 : 0;
        std::string m = fmt("print mode %02X", p1);
        if (p1 & 0x01) m += " font B";
        if (p1 & 0x08) m += " emphasis";
        if (p1 & 0x10) m += " double height";
        if (p1 & 0x20) m += " double width";
        if (p1 & 0x80) m += " underline";
        return finish(CommandKind::Command, m);
      }
      case 0x1B47:
        a.emphasis = p1 & 1;
        return finish(CommandKind::Command, std::string("emphasis ") + on_off(p1 & 1));
      case 0x1B2D: {
        auto u = small_param(p1, 2);
        if (!u) return invalid("underline");
        a.underline = *u;
        return finish(CommandKind::Command,
                      *u == 0 ? "underline off" : fmt("underline %d dot", *u) +
                                                      (*u > 1 ? "s" : ""));
      }
      case 0x1B61: {
        auto j = small_param(p1, 2);
        if (!j) return invalid("justification");
        st.justification = *j;
        return finish(CommandKind::Command,
                      std::string("justification ") + justification_name(*j));
      }
      case 0x1B64: {
        const bool line = !st.pending.spans.empty();
        if (line) print_line();
        st.fed_lines += p1;
        feed_paper(false, p1, line);
        return finish(CommandKind::Command, fmt("print and feed %d lines", p1));
      }
      case 0x1B4A: {
        const bool line = !st.pending.spans.empty();
        if (line) print_line();
        st.fed_units += p1;
        feed_paper(true, p1, line);
        return finish(CommandKind::Command, fmt("print and feed %d units", p1));
      }
      case 0x1B56: {
        auto r = small_param(p1, 2);
        if (!r) return invalid("90-degree rotation");
        a.rotation = *r;
        return finish(CommandKind::Command, std::string("90-degree rotation ") + on_off(*r));
      }
      case 0x1B69:
        end_pending_line();
        printed(st.cuts, PaperCut{false, false, 0, cur.op, st.next_seq++});
        return finish(CommandKind::Command, "cut");
      case 0x1B40:
        reset();
        return finish(CommandKind::Command, "initialise printer");
      case 0x1B70: {
        auto pin = small_param(p1, 1);
        if (!pin) return invalid("drawer pulse");
        st.pulses.push_back(DrawerPulse{*pin, h[3], h[4], st.next_seq++});
        trim(st.pulses, st.dropped_items);
        return finish(CommandKind::Command,
                      fmt("drawer pulse pin %d, on %d ms, off %d ms", *pin ? 5 : 2, h[3] * 2,
                          h[4] * 2));
      }
      case 0x1B52:
        a.international = p1;
        return finish(CommandKind::Command, fmt("international character set %d", p1));
      case 0x1B74:
        a.code_table = p1;
        if (*code_table_charset(p1))
          return finish(CommandKind::Command, fmt("character code table %d (", p1) + code_table_charset(p1) + ")");
        return finish(CommandKind::Command, fmt("character code table %d (not in this printer: prints as table 0)", p1));
      case 0x1B7B:
        a.upside_down = p1 & 1;
        return finish(CommandKind::Command, std::string("upside-down ") + on_off(p1 & 1));
      case 0x1B33:
        st.line_spacing = p1;
        return finish(CommandKind::Command, fmt("line spacing %d units", p1));
      case 0x1D4C:
        st.left_margin = static_cast<uint16_t>(h[2] + 256 * h[3]);
        return finish(CommandKind::Command, fmt("left margin %d", st.left_margin));
      case 0x1D21:
        if ((p1 >> 4) > 7 || (p1 & 15) > 7) return invalid("character size");
        a.width = static_cast<uint8_t>((p1 >> 4) + 1);
        a.height = static_cast<uint8_t>((p1 & 15) + 1);
        return finish(CommandKind::Command,
                      fmt("character size width %d height %d", a.width, a.height));
      case 0x1D42:
        a.reverse = p1 & 1;
        return finish(CommandKind::Command, std::string("reverse ") + on_off(p1 & 1));
      case 0x1D50:
        st.motion_x = h[2];
        st.motion_y = h[3];
        if (h[2] == 0 && h[3] == 0) return finish(CommandKind::Command, "motion units default");
        return finish(CommandKind::Command, fmt("motion units x %d y %d", h[2], h[3]));
      case 0x1D56: {
        PaperCut cut{};
        cut.op = cur.op;
        if (auto m = small_param(p1, 1)) {
          cut.partial = *m == 1;
        } else if (p1 == 0x41 || p1 == 0x42) {
          cut.partial = p1 == 0x42;
          cut.feed = true;
          cut.feed_units = h[3];
        } else {
          return invalid("cut");
        }
        end_pending_line();
        cut.seq = st.next_seq++;
        printed(st.cuts, cut);
        std::string m = cut.partial ? "partial cut" : "full cut";
        if (cut.feed) m = fmt("feed %d units and ", cut.feed_units) + m;
        return finish(CommandKind::Command, m);
      }
      case 0x1D2A: {
        if (h[2] == 0 || h[3] == 0) return invalid("define downloaded image");
        st.downloaded = DownloadedImage{true, h[2], h[3], std::move(data)};
        data = Bytes{};
        return finish(CommandKind::Command,
                      fmt("define downloaded image %dx%d dots", h[2] * 8, h[3] * 8));
      }
      case 0x1D2F: {
        auto m = small_param(p1, 3);
        if (!m) return invalid("print downloaded image");
        if (!st.downloaded.defined) {
          return finish(CommandKind::Invalid, "print downloaded image: none defined");
        }
        end_pending_line();
        PrintedImage img;
        img.kind = PrintedImage::Kind::Downloaded;
        img.mode = *m;
        img.width = st.downloaded.x * 8;
        img.height = st.downloaded.y * 8;
        img.data = st.downloaded.data;
        img.justification = st.justification;
        img.left_margin = st.left_margin;
        img.seq = st.next_seq++;
        printed(st.images, std::move(img));
        return finish(CommandKind::Command, fmt("print downloaded image %dx%d dots mode %d",
                                                st.downloaded.x * 8, st.downloaded.y * 8, *m));
      }
      case 0x1D76: {
        auto m = small_param(h[3], 3);
        int xbytes = h[4] + 256 * h[5], rows = h[6] + 256 * h[7];
        if (!m || xbytes == 0 || rows == 0) return invalid("raster image");
        end_pending_line();
        PrintedImage img;
        img.kind = PrintedImage::Kind::Raster;
        img.mode = *m;
        img.width = xbytes * 8;
        img.height = rows;
        img.data = std::move(data);
        data = Bytes{};
        img.truncated = data_truncated;
        img.justification = st.justification;
        img.left_margin = st.left_margin;
        img.seq = st.next_seq++;
        printed(st.images, std::move(img));
        return finish(CommandKind::Command,
                      fmt("raster image %dx%d dots mode %d", xbytes * 8, rows, *m));
      }
      case 0x1D68:
        if (p1 == 0) return invalid("barcode height");
        st.barcode_height = p1;
        return finish(CommandKind::Command, fmt("barcode height %d", p1));
      case 0x1D77:
        if (p1 < 2 || p1 > 6) return invalid("barcode module width");
        st.module_width = p1;
        return finish(CommandKind::Command, fmt("barcode module width %d", p1));
      case 0x1D48: {
        static const char* const names[] = {"none", "above", "below", "above and below"};
        auto t = small_param(p1, 3);
        if (!t) return invalid("barcode text position");
        st.hri = *t;
        return finish(CommandKind::Command, std::string("barcode text ") + names[*t]);
      }
      case 0x1D6B: {
        end_pending_line();
        PrintedBarcode bc;
        bc.type = p1;
        bc.data = std::move(data);
        data = Bytes{};
        bc.height = st.barcode_height;
        bc.module_width = st.module_width;
        bc.hri = st.hri;
        bc.justification = st.justification;
        bc.hri_font = st.hri_font;
        bc.left_margin = st.left_margin;
        bc.seq = st.next_seq++;
        int count = static_cast<int>(bc.data.size());
        printed(st.barcodes, std::move(bc));
        return finish(CommandKind::Command,
                      fmt("barcode type %d, %d data bytes", p1, count));
      }
      case 0x1D57:
        st.print_area = static_cast<uint16_t>(h[2] + 256 * h[3]);
        return finish(CommandKind::Command, fmt("print area width %d", st.print_area));
      case 0x1D66: {
        auto f = small_param(p1, 1);
        if (!f) return invalid("barcode text font");
        st.hri_font = *f;
        return finish(CommandKind::Command, std::string("barcode text font ") + (*f ? "B" : "A"));
      }
      case 0x1D62:
        st.smoothing = p1 & 1;
        return finish(CommandKind::Command, std::string("smoothing ") + on_off(p1 & 1));
      case 0x1D28:
        if (p1 == 0x6B) return symbol_function();
        if (p1 != 0x48) {
          return finish(CommandKind::Invalid, fmt("function 1D 28 %02X not supported", p1));
        }
        ++st.process_id_requests;
        finish(CommandKind::Command, "process ID request");
        if (options.process_id_echo) {
          // 1D 28 48 06 00 30 30 d1 d2 d3 d4: the reply names the request's four ID bytes.
          if (data.size() != 6 || data[0] != 0x30 || data[1] != 0x30) return;
          return send_reply(Bytes{0x37, 0x22, data[2], data[3], data[4], data[5], 0x00});
        }
        return send_reply(options.process_id_reply);
      case 0x1D49:
        ++st.id_requests;
        if (p1 == 0x42) {
          finish(CommandKind::Command, "identification request");
          return send_reply(options.id_reply);
        }
        return finish(CommandKind::Command, fmt("printer ID request %d (no reply)", p1));
      case 0x1C26:
        a.kanji = true;
        return finish(CommandKind::Command, "kanji mode on");
      case 0x1C2E:
        a.kanji = false;
        return finish(CommandKind::Command, "kanji mode off");
      case 0x1004:
        ++st.status_requests;
        if (p1 == 0x01) {
          finish(CommandKind::Command, "status request");
          return send_reply(options.status_reply);
        }
        if (p1 == 0x02) {
          finish(CommandKind::Command, "offline cause status request");
          return send_reply(Bytes{offline_cause()});
        }
        if (p1 == 0x04) {
          finish(CommandKind::Command, "paper sensor status request");
          return send_reply(Bytes{paper_sensor()});
        }
        return finish(CommandKind::Command, fmt("status request %d (no reply)", p1));
      case 0x1005:
        ++st.recover_requests;
        return finish(CommandKind::Command, fmt("real-time request %d", p1));
      default:
        return finish(CommandKind::Unknown, "unknown command");
    }
  }

  // 1D 28 6B pL pH cn fn [parameters]: a two-dimensional symbol's setting, its data stored, or
  // the stored data printed. Parameters out of their range leave the setting as it was.
  void symbol_function() {
    auto invalid = [&](const std::string& what) {
      finish(CommandKind::Invalid, "2-D symbol: " + what);
    };
    if (data.size() < 2) return invalid("no function");
    const uint8_t cn = data[0], fn = data[1];
    const size_t np = data.size() - 2;
    const uint8_t* p = data.data() + 2;
    SymbolSettings& s = st.symbols;
    static const char* const kNames[] = {"PDF417", "QR Code", "MaxiCode", nullptr, nullptr,
                                         "Aztec Code", "Data Matrix"};
    if (cn < 48 || cn > 54 || !kNames[cn - 48]) return invalid(fmt("symbol type %d not supported", cn));
    const std::string name = kNames[cn - 48];
    auto in = [](uint8_t v, int lo, int hi) { return v >= lo && v <= hi; };
    auto set = [&](uint8_t& field, uint8_t v, const char* what) {
      field = v;
      finish(CommandKind::Command, name + ": " + what + fmt(" %d", v));
    };
    if (fn == 80) {  // store the data
      if (np < 1 || p[0] != 48) return invalid("store: bad parameter");
      st.symbol_data[cn - 48].assign(p + 1, p + np);
      return finish(CommandKind::Command, name + fmt(": store %d data bytes", int(np - 1)));
    }
    if (fn == 81) {  // print the stored data
      if (np != 1 || p[0] != 48) return invalid("print: bad parameter");
      if (st.symbol_data[cn - 48].empty()) return invalid("print: no data stored");
      end_pending_line();
      PrintedBarcode bc;
      bc.symbol = cn;
      bc.symbol_settings = s;
      bc.data = st.symbol_data[cn - 48];
      bc.justification = st.justification;
      bc.left_margin = st.left_margin;
      bc.seq = st.next_seq++;
      const int count = static_cast<int>(bc.data.size());
      printed(st.barcodes, std::move(bc));
      return finish(CommandKind::Command, name + fmt(": print %d data bytes", count));
    }
    switch (cn * 256 + fn) {
      case 48 * 256 + 65: if (np == 1 && in(p[0], 0, 30)) return set(s.pdf417_columns, p[0], "columns"); break;
      case 48 * 256 + 66: if (np == 1 && (p[0] == 0 || in(p[0], 3, 90))) return set(s.pdf417_rows, p[0], "rows"); break;
      case 48 * 256 + 67: if (np == 1 && in(p[0], 2, 8)) return set(s.pdf417_module, p[0], "module width"); break;
      case 48 * 256 + 68: if (np == 1 && in(p[0], 2, 8)) return set(s.pdf417_row_height, p[0], "row height"); break;
      case 48 * 256 + 69:
        if (np == 2 && ((p[0] == 48 && in(p[1], 48, 56)) || (p[0] == 49 && in(p[1], 1, 40)))) {
          s.pdf417_ec_mode = p[0];
          return set(s.pdf417_ec, p[1], p[0] == 48 ? "error correction level" : "error correction ratio");
        }
        break;
      case 48 * 256 + 70: if (np == 1 && in(p[0], 0, 2)) return set(s.pdf417_options, p[0], "options"); break;
      case 49 * 256 + 65: if (np == 2 && in(p[0], 49, 51) && p[1] == 0) return set(s.qr_model, p[0], "model"); break;
      case 49 * 256 + 67: if (np == 1 && in(p[0], 1, 16)) return set(s.qr_module, p[0], "module size"); break;
      case 49 * 256 + 69: if (np == 1 && in(p[0], 48, 51)) return set(s.qr_ec, p[0], "error correction"); break;
      case 50 * 256 + 65: if (np == 1 && in(p[0], 50, 54)) return set(s.maxi_mode, p[0], "mode"); break;
      case 53 * 256 + 66:
        if (np == 2 && in(p[0], 0, 1) && in(p[1], 0, p[0] ? 4 : 32)) {
          s.aztec_compact = p[0];
          return set(s.aztec_layers, p[1], p[0] ? "compact, layers" : "full-range, layers");
        }
        break;
      case 53 * 256 + 67: if (np == 1 && in(p[0], 2, 16)) return set(s.aztec_module, p[0], "module size"); break;
      case 53 * 256 + 69: if (np == 1 && in(p[0], 5, 95)) return set(s.aztec_ec, p[0], "error correction %"); break;
      case 54 * 256 + 66:
        if (np == 3 && in(p[0], 0, 1)) {
          s.dm_rectangle = p[0];
          s.dm_rows = p[1];
          return set(s.dm_columns, p[2], fmt(p[0] ? "rectangle %d rows, columns" : "square %d rows, columns", p[1]).c_str());
        }
        break;
      case 54 * 256 + 67: if (np == 1 && in(p[0], 2, 16)) return set(s.dm_module, p[0], "module size"); break;
      default:
        return invalid(name + fmt(": function %d not supported", fn));
    }
    return invalid(name + fmt(": function %d: bad parameter", fn));
  }

  // 1B 40: the modes of power-on; the line in progress and the downloaded image are dropped.
  void reset() {
    PrinterState fresh;
    st.attributes = fresh.attributes;
    st.justification = fresh.justification;
    st.left_margin = fresh.left_margin;
    st.line_spacing = fresh.line_spacing;
    st.motion_x = fresh.motion_x;
    st.motion_y = fresh.motion_y;
    st.selected = fresh.selected;
    st.smoothing = fresh.smoothing;
    st.barcode_height = fresh.barcode_height;
    st.module_width = fresh.module_width;
    st.hri = fresh.hri;
    st.hri_font = fresh.hri_font;
    st.print_area = fresh.print_area;
    st.downloaded = DownloadedImage{};
    st.symbols = fresh.symbols;
    st.symbol_data = fresh.symbol_data;
    st.pending = TextLine{};
    ++st.resets;
  }
};

Printer::Printer(PrinterOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Printer::~Printer() = default;
Printer::Printer(Printer&&) noexcept = default;
Printer& Printer::operator=(Printer&&) noexcept = default;

void Printer::set_reply_handler(ReplyHandler h) { impl_->reply = std::move(h); }
void Printer::set_command_handler(CommandHandler h) { impl_->on_command = std::move(h); }
void Printer::set_item_handler(ItemHandler h) { impl_->on_item = std::move(h); }
void Printer::set_history(size_t n) { impl_->history = n; }

std::vector<PrintedItem> printed_items(const PrinterState& st) {
  std::vector<std::pair<uint64_t, PrintedItem>> all;
  all.reserve(st.lines.size() + st.images.size() + st.barcodes.size() + st.feeds.size() +
              st.cuts.size());
  for (const auto& x : st.lines) all.emplace_back(x.seq, &x);
  for (const auto& x : st.images) all.emplace_back(x.seq, &x);
  for (const auto& x : st.barcodes) all.emplace_back(x.seq, &x);
  for (const auto& x : st.feeds) all.emplace_back(x.seq, &x);
  for (const auto& x : st.cuts) all.emplace_back(x.seq, &x);
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<PrintedItem> out;
  out.reserve(all.size());
  for (auto& [seq, item] : all) out.push_back(item);
  return out;
}

void Printer::feed(const uint8_t* bytes, size_t n) {
  Impl& m = *impl_;
  for (size_t i = 0; i < n;) {
    // Text outside a command is taken a run at a time (a receipt is mostly text).
    if ((m.phase == Impl::Phase::Idle || m.phase == Impl::Phase::Text) && is_text(bytes[i])) {
      size_t end = i + 1;
      while (end < n && is_text(bytes[end])) ++end;
      m.text_run(bytes + i, end - i);
      m.st.bytes_received += end - i;
      m.offset += end - i;
      i = end;
      continue;
    }
    m.st.bytes_received++;
    m.byte(bytes[i]);
    m.offset++;
    ++i;
  }
}

void Printer::flush() {
  if (impl_->phase == Impl::Phase::Text) impl_->close_text_run();
}

bool Printer::mid_command() const {
  auto p = impl_->phase;
  return p == Impl::Phase::Header || p == Impl::Phase::Data || p == Impl::Phase::Terminated;
}

const Bytes& Printer::partial_bytes() const { return impl_->cur.bytes; }

const PrinterState& Printer::state() const { return impl_->st; }
const std::vector<Command>& Printer::commands() const { return impl_->log; }
PrinterOptions& Printer::options() { return impl_->options; }
const PrinterOptions& Printer::options() const { return impl_->options; }

}  // namespace sim

// The virtual printer: the printer command set parsed into a log of commands and a printer
// state, the replies the printer gives, and the ways to reach it (in-process, a
// pseudo-terminal, the parallel-port register model).
//
// Threading: Printer is not thread-safe (one feeder at a time). ParallelPortModel, PortBus and
// PtyPrinter lock internally; their accessors return copies.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/portio.h"
#include "so/command_set.h"

namespace sim {

using Bytes = std::vector<uint8_t>;

// The identification request of the printer command set and this printer family's reply to
// it (an underscore, the maker's name, a terminating zero byte): the bytes the service object
// expects, from the one place they are written (so/command_set.h, constants only, nothing of
// the service object's code).
inline constexpr std::array kIdentifyRequest = std::to_array(command_set::kIdentify);
inline constexpr std::array kIdentificationReply = std::to_array(command_set::kIdentificationReply);
// Status bytes the service object interprets (reply to 10 04 01).
inline constexpr uint8_t kStatusReady = 0x16;
inline constexpr uint8_t kStatusPaperEmpty = 0x12;
inline constexpr uint8_t kStatusCoverOpen = 0x1E;

// ---- options --------------------------------------------------------------------------------

// How the printer behaves. Replies given as nullopt are not sent at all (a silent printer).
struct PrinterOptions {
  std::optional<Bytes> id_reply = Bytes(kIdentificationReply.begin(), kIdentificationReply.end());
  std::optional<Bytes> status_reply = Bytes{kStatusReady};
  std::optional<Bytes> process_id_reply;  // reply to 1D 28 48 ...; none unless told
  // Answer each process ID request 1D 28 48 06 00 30 30 d1 d2 d3 d4 with 37 22 d1 d2 d3 d4 00,
  // as a printer does once it has printed everything before the request (process_id_reply is
  // then not used).
  bool process_id_echo = false;
  // The printer's state as the real-time status requests report it: 10 04 02 (offline cause:
  // bit 2 cover open, bit 5 printing stopped by paper end) and 10 04 04 (paper sensor: bits 2
  // and 3 paper near end, bits 5 and 6 roll end; an empty roll reports near end too). Both
  // replies have bits 1 and 4 set. The answer to 10 04 01 is status_reply, whatever these say.
  enum class Paper { Ok, NearEnd, Out };
  bool cover_open = false;
  Paper paper = Paper::Ok;
  // Serial transports: replies leave this long after the request was read. The register
  // model ignores it.
  int reply_delay_ms = 0;
  // Serial transports stop reading after this many bytes (the writer's flow control then
  // holds); the register model stays busy for ever after them.
  std::optional<uint64_t> stall_after;
  // Serial transports close the line after this many bytes; the register model loses power.
  std::optional<uint64_t> hangup_after;
  // No power: the register model's status reads busy for ever, with no acknowledge; the
  // printer gives no replies at all (identification, status, process ID).
  bool unpowered = false;
  // Serial transports: bytes are read no faster than a line of this many baud carries them
  // (10 bits a byte: start, 8 data, stop), so that a writer feels the line's pace. nullopt
  // reads as fast as the writer writes.
  std::optional<uint32_t> baud;
  // Serial transports (Linux): each receipt is drawn as the paper would show it and written to
  // this directory as receipt-0001.png, receipt-0002.png, ... at each cut, and what follows the
  // last cut when the line's service ends. Empty: no pictures.
  std::string png_dir;
};

// Hex text to bytes: digit pairs, optionally separated by blanks, ':', '-' or ','; an optional
// "0x" before a pair is accepted. nullopt for anything else, also for an empty text.
std::optional<Bytes> parse_hex(std::string_view text);
// A reply option's value: "none" gives a silent reply (*out = nullopt), else parse_hex.
// False when the text is neither.
bool parse_reply(std::string_view text, std::optional<Bytes>* out);
// Bytes as upper-case hex pairs separated by one blank ("1B 61 01").
std::string hex(const uint8_t* bytes, size_t n);
inline std::string hex(const Bytes& b) { return hex(b.data(), b.size()); }

// Applies one control line to the options. Lines (keys as the command-line options without
// the dashes; values as there):
//   status HEX|none          id-reply HEX|none (or "id")   process-id-reply HEX|none|on
//   reply-delay MS           stall-after N|none            hangup-after N|none
//   unpowered 0|1            baud N|none              png DIR|none
//   cover open|closed        paper ok|near-end|out
// ("process-id-reply on" answers each request with its own ID, see process_id_echo.)
// Blank lines and lines starting with '#' are accepted and change nothing. On failure the
// options are untouched and *error (if given) says why.
bool apply_control_line(PrinterOptions& options, std::string_view line,
                        std::string* error = nullptr);

// ---- the command log --------------------------------------------------------------------------

enum class CommandKind {
  Text,        // a run of printable bytes (20..FF, and 09)
  LineFeed,    // 0A: prints the line in progress
  Ignored,     // 00 (no-op), 0D and the other single control bytes the printer ignores
  Command,     // a known command, parameters and data included
  Invalid,     // a known command with a parameter it does not accept: consumed, no effect
  Unknown,     // 1B/1D/1C/10 followed by a byte the printer does not know: those two bytes
};

struct Command {
  CommandKind kind = CommandKind::Text;
  // The two bytes that name a command (0x1B61 for 1B 61 n); 0 for text and single bytes.
  uint16_t op = 0;
  Bytes bytes;          // everything the command consumed, data included
  std::string meaning;  // short description, e.g. "justification centre"
  uint64_t offset = 0;  // stream offset of its first byte
  bool operator==(const Command&) const = default;
};

// One log line: the command's bytes in hex (long data shortened to its head and a count),
// two blanks and the meaning: "1B 61 01  justification centre".
std::string format_command(const Command& c);

// ---- the printer's state ------------------------------------------------------------------------

// Character attributes in effect for a piece of text.
struct TextAttributes {
  uint8_t print_mode = 0;   // last 1B 21 parameter
  uint8_t font = 0;         // 0 font A, 1 font B (1B 21 bit 0)
  bool emphasis = false;    // 1B 47
  uint8_t underline = 0;    // 0, 1 or 2 dots (1B 2D; 1B 21 bit 7 sets 1 or 0)
  bool reverse = false;     // 1D 42 white on black
  uint8_t width = 1;        // 1..8 (1D 21 high nibble + 1; 1B 21 bit 5 gives 2 or 1)
  uint8_t height = 1;       // 1..8 (1D 21 low nibble + 1; 1B 21 bit 4 gives 2 or 1)
  uint8_t rotation = 0;     // 1B 56: 0 off, 1 90 degrees, 2 90 degrees with 1-dot spacing
  bool upside_down = false; // 1B 7B
  uint8_t code_table = 0;   // 1B 74
  uint8_t international = 0;  // 1B 52
  bool kanji = false;       // 1C 26 on, 1C 2E off
  bool bold() const { return emphasis || (print_mode & 0x08) != 0; }
  bool operator==(const TextAttributes&) const = default;
};

struct TextSpan {
  std::string text;  // raw bytes as received
  TextAttributes attributes;
  bool operator==(const TextSpan&) const = default;
};

// A printed line of text. Ended by 0A, by a print-and-feed command (1B 64, 1B 4A), or by a
// barcode, image or cut that follows text on the same line.
struct TextLine {
  std::vector<TextSpan> spans;  // empty for a blank line (a bare 0A)
  uint8_t justification = 0;    // 0 left, 1 centre, 2 right: in effect at the line's start
  uint16_t left_margin = 0;     // dots, in effect at the line's start
  std::optional<uint8_t> line_spacing;  // 1B 33 n in effect when printed; nullopt default
  uint64_t seq = 0;             // order among everything printed
  uint16_t print_area = 0;      // 1D 57 width in dots in effect; 0 = to the right end
  uint8_t motion_y = 0;         // vertical motion unit in effect (1D 50 y; 0 = default)
  std::string text() const;     // the spans' text joined
  bool operator==(const TextLine&) const = default;
};

struct PrintedImage {
  enum class Kind { Raster, Downloaded };
  Kind kind = Kind::Raster;
  uint8_t mode = 0;      // raster m (1D 76 30 m), or 1D 2F m
  int width = 0;         // dots
  int height = 0;        // dots
  Bytes data;            // raster: rows, width/8 bytes each; downloaded: columns (1D 2A layout)
  bool truncated = false;  // more data than kMaxImageBytes: the rest was consumed, not kept
  uint8_t justification = 0;
  uint64_t seq = 0;
  uint16_t left_margin = 0;
  bool operator==(const PrintedImage&) const = default;
};

// The settings of the two-dimensional symbol command 1D 28 6B (cn, fn) in effect: each
// symbol type's own, as the printer keeps them until 1B 40.
struct SymbolSettings {
  // PDF417 and MicroPDF417 (cn 48)
  uint8_t pdf417_columns = 0;     // fn 65: 0 automatic
  uint8_t pdf417_rows = 0;        // fn 66: 0 automatic
  uint8_t pdf417_module = 3;      // fn 67: module width, dots
  uint8_t pdf417_row_height = 3;  // fn 68: row height in module widths
  uint8_t pdf417_ec_mode = 49;    // fn 69 m: 48 a level, 49 a ratio
  uint8_t pdf417_ec = 1;          // fn 69 n
  uint8_t pdf417_options = 0;     // fn 70: 0 standard, 1 truncated, 2 MicroPDF417
  // QR Code and Micro QR Code (cn 49)
  uint8_t qr_model = 50;          // fn 65: 49 model 1, 50 model 2, 51 Micro QR Code
  uint8_t qr_module = 3;          // fn 67
  uint8_t qr_ec = 48;             // fn 69: 48 L, 49 M, 50 Q, 51 H
  // MaxiCode (cn 50)
  uint8_t maxi_mode = 50;         // fn 65: 50 to 54, modes 2 to 6
  // Aztec Code (cn 53)
  uint8_t aztec_compact = 0;      // fn 66 n1: 0 full-range, 1 compact
  uint8_t aztec_layers = 0;       // fn 66 n2: 0 automatic
  uint8_t aztec_module = 3;       // fn 67
  uint8_t aztec_ec = 23;          // fn 69: per cent
  // Data Matrix (cn 54)
  uint8_t dm_rectangle = 0;       // fn 66 m: 0 square, 1 rectangle
  uint8_t dm_rows = 0;            // fn 66 d1: 0 automatic
  uint8_t dm_columns = 0;         // fn 66 d2: 0 automatic
  uint8_t dm_module = 3;          // fn 67
  bool operator==(const SymbolSettings&) const = default;
};

struct PrintedBarcode {
  uint8_t type = 0;        // m of 1D 6B m
  Bytes data;              // as sent (a Code 128 start code such as 7B 42 included)
  uint8_t height = 162;    // dots (1D 68)
  uint8_t module_width = 3;  // 1D 77
  uint8_t hri = 0;         // 1D 48: 0 none, 1 above, 2 below, 3 both
  uint8_t justification = 0;
  uint64_t seq = 0;
  uint8_t hri_font = 0;    // 1D 66: 0 font A, 1 font B
  uint16_t left_margin = 0;
  // A two-dimensional symbol (1D 28 6B ... fn 81): its cn (48 to 54), and the settings it was
  // printed with; 0 for a barcode of 1D 6B.
  uint8_t symbol = 0;
  SymbolSettings symbol_settings{};
  bool operator==(const PrintedBarcode&) const = default;
};

struct PaperCut {
  bool partial = false;   // 1D 56 01/31/42 partial; 1B 69 and 1D 56 00/30/41 full
  bool feed = false;      // 1D 56 41/42: feed to the cutting position plus `feed_units`
  uint8_t feed_units = 0;
  uint16_t op = 0;        // 0x1B69 or 0x1D56
  uint64_t seq = 0;
  bool operator==(const PaperCut&) const = default;
};

// Paper fed without printing: 1B 64 n (n lines) or 1B 4A n (n motion units), after the line in
// progress (if any) has printed.
struct PaperFeed {
  bool units = false;     // false: `count` lines; true: `count` vertical motion units
  uint8_t count = 0;
  std::optional<uint8_t> line_spacing;  // 1B 33 in effect; nullopt the default spacing
  uint8_t motion_y = 0;   // 1D 50 y in effect (0 = default)
  uint64_t seq = 0;
  // The command printed the line in progress first (the line item just before this one): the
  // feed is then measured from that line's top, the line included.
  bool prints_line = false;
  bool operator==(const PaperFeed&) const = default;
};

struct DrawerPulse {
  uint8_t pin = 0;        // 0: connector pin 2, 1: pin 5 (1B 70 m with m 00/30 or 01/31)
  uint8_t on_time = 0;    // t1 (units of 2 ms)
  uint8_t off_time = 0;   // t2
  uint64_t seq = 0;
  bool operator==(const DrawerPulse&) const = default;
};

// A downloaded image (1D 2A x y d...), printed by 1D 2F m; cleared by 1B 40.
struct DownloadedImage {
  bool defined = false;
  uint8_t x = 0;  // width / 8
  uint8_t y = 0;  // height / 8
  Bytes data;     // 8*x*y bytes, column by column
  bool operator==(const DownloadedImage&) const = default;
};

struct PrinterState {
  TextAttributes attributes;
  uint8_t justification = 0;             // 1B 61
  uint16_t left_margin = 0;              // 1D 4C
  std::optional<uint8_t> line_spacing;   // 1B 33 n; nullopt = the default spacing
  uint8_t motion_x = 0, motion_y = 0;    // 1D 50 x y (0 = defaults)
  bool selected = true;                  // 1B 3D n bit 0
  bool smoothing = false;                // 1D 62
  uint8_t barcode_height = 162;          // 1D 68
  uint8_t module_width = 3;              // 1D 77
  uint8_t hri = 0;                       // 1D 48
  uint8_t hri_font = 0;                  // 1D 66
  uint16_t print_area = 0;               // 1D 57 (0 = the whole width)
  DownloadedImage downloaded;
  SymbolSettings symbols{};              // 1D 28 6B settings
  std::array<Bytes, 7> symbol_data{};    // 1D 28 6B fn 80: the storage area of cn 48 to 54

  std::vector<TextLine> lines;
  std::vector<PrintedImage> images;
  std::vector<PrintedBarcode> barcodes;
  std::vector<PaperCut> cuts;
  std::vector<DrawerPulse> pulses;
  std::vector<PaperFeed> feeds;
  TextLine pending;          // the line in progress (not yet printed)
  // The lists above and the command log keep recent entries only (see Printer::set_history);
  // these count what was dropped from them, the totals stay complete.
  uint64_t dropped_items = 0;
  uint64_t dropped_commands = 0;

  uint64_t bytes_received = 0;
  uint64_t fed_lines = 0;    // 1B 64 n sums
  uint64_t fed_units = 0;    // 1B 4A n sums
  uint32_t resets = 0;       // 1B 40
  uint32_t status_requests = 0;     // 10 04 n (any n)
  uint32_t id_requests = 0;         // 1D 49 n (any n)
  uint32_t process_id_requests = 0; // 1D 28 48 ...
  uint32_t recover_requests = 0;    // 10 05 n
  uint32_t unknown_commands = 0;
  uint32_t invalid_commands = 0;
  uint64_t next_seq = 0;
  bool operator==(const PrinterState&) const = default;
};

// One printed item of the state, as handed out in print order. The pointer is valid while the
// item is in the state (for an item handler: during the call).
using PrintedItem = std::variant<const TextLine*, const PrintedImage*, const PrintedBarcode*,
                                 const PaperFeed*, const PaperCut*>;
// The items of a state that occupy paper (lines, images, barcodes, feeds, cuts), by seq.
std::vector<PrintedItem> printed_items(const PrinterState& st);

// ---- the in-process printer ----------------------------------------------------------------

class Printer {
 public:
  // Data bytes kept per image; beyond this an image's data are consumed and dropped.
  static constexpr size_t kMaxImageBytes = 1u << 22;
  // Barcode data ended by 00 (types 0 to 6) longer than this are refused as invalid, so that a
  // missing terminator cannot swallow the rest of the stream.
  static constexpr size_t kMaxBarcodeTerminatedBytes = 255;

  using ReplyHandler = std::function<void(const uint8_t* bytes, size_t n)>;
  using CommandHandler = std::function<void(const Command& c)>;
  using ItemHandler = std::function<void(const PrintedItem& item)>;
  // Entries of the command log and of each item list kept by default (see set_history).
  static constexpr size_t kDefaultHistory = 10000;

  explicit Printer(PrinterOptions options = {});
  ~Printer();
  Printer(Printer&&) noexcept;
  Printer& operator=(Printer&&) noexcept;

  // Replies (identification, status, process ID) are handed here as soon as the request's
  // last byte has been fed, from inside feed(). Without a handler they are dropped.
  void set_reply_handler(ReplyHandler h);
  // Each command as it completes (a text run completes at the next non-text byte, or flush()).
  void set_command_handler(CommandHandler h);
  // Each printed item (line, image, barcode, feed, cut) as it is added to the state.
  void set_item_handler(ItemHandler h);
  // Bounds the memory of a long session: the command log and each list of printed items keep
  // at least the last n entries; once one holds 2n, its oldest entries beyond n are dropped
  // (counted in the state). 0 keeps none: items reach the item handler only.
  void set_history(size_t n);

  // Feeds received bytes; they may be split anywhere.
  void feed(const uint8_t* bytes, size_t n);
  void feed(const Bytes& b) { feed(b.data(), b.size()); }
  void feed(std::string_view s) { feed(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
  // Completes an open text run in the log (the line stays in progress).
  void flush();
  // True while a command has started and not yet completed.
  bool mid_command() const;
  // The bytes of that command so far (empty between commands). With the log they account for
  // every byte fed, except image data beyond kMaxImageBytes, which is consumed and not kept.
  const Bytes& partial_bytes() const;

  const PrinterState& state() const;
  const std::vector<Command>& commands() const;  // the log, an open text run last
  PrinterOptions& options();
  const PrinterOptions& options() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// ---- the parallel-port register model ---------------------------------------------------------

// A printer on a parallel port, seen through its three registers: data (base), status
// (base + 1), control (base + 2). Forward bytes arrive by strobe pulses (control bit 0 set
// then cleared while select-in, bit 3, is set); replies leave by the nibble-mode reverse
// transfer that the host negotiates (data 00, select-in released with auto-feed set, a
// strobe), reads nibble by nibble on status bits 3, 4, 5 and inverted 7 with auto-feed as the
// host's handshake, and ends by setting select-in. Data and control read back as last
// written (they belong to the host's port). Other addresses read FF and ignore writes.
class ParallelPortModel : public platform::PortIo {
 public:
  static constexpr uint16_t kLpt1 = 0x378;
  static constexpr uint16_t kLpt2 = 0x278;
  // Status read for an unpowered printer: busy (bit 7 clear), acknowledge never asserted
  // (bit 6 set), no data (bit 3 set).
  static constexpr uint8_t kUnpoweredStatus = 0x48;
  // Status of an idle, ready printer: not busy, no acknowledge, selected, no error.
  static constexpr uint8_t kIdleStatus = 0xD8;

  explicit ParallelPortModel(uint16_t base = kLpt1, PrinterOptions options = {});
  ~ParallelPortModel() override;

  uint8_t in(uint16_t port) override;
  void out(uint16_t port, uint8_t value) override;
  bool owns(uint16_t port) const { return port >= base_ && port <= base_ + 2; }
  uint16_t base() const { return base_; }

  // Called (under the model's lock) with every byte the printer receives, e.g. to record it.
  void set_receive_hook(std::function<void(uint8_t)> hook);

  Bytes received() const;
  size_t received_count() const;
  PrinterState state() const;
  std::vector<Command> commands() const;
  // Reply bytes waiting for a reverse transfer.
  Bytes pending_reply() const;
  PrinterOptions options() const;
  void set_options(const PrinterOptions& options);
  bool control(std::string_view line, std::string* error = nullptr);
  // Forgets what was received and any waiting reply; registers back to power-on values.
  void reset();

  struct Impl;

 private:
  uint16_t base_;
  std::unique_ptr<Impl> impl_;
};

// Routes port I/O to the models that own the addresses (LPT1 and LPT2 at once); any other
// address reads FF (a floating bus) and ignores writes. Does not own the models.
class PortBus : public platform::PortIo {
 public:
  void attach(ParallelPortModel* model) { models_.push_back(model); }
  uint8_t in(uint16_t port) override;
  void out(uint16_t port, uint8_t value) override;

 private:
  std::vector<ParallelPortModel*> models_;
};


}  // namespace sim

// The pseudo-terminal printer is a POSIX class of its own (sim/posix/pty_printer.h); code that
// uses it includes that header. This include keeps the programs that still reach it through
// this header building.
#ifndef _WIN32
#include "sim/posix/pty_printer.h"
#endif

// Byte sequences of PrintNormal, PrintImmediate, PrintTwoNormal, RotatePrint, CutPaper and
// TransactionPrint.
#include "so/render/print_jobs.h"

#include <cstring>
#include <iterator>

namespace render {

namespace {

// The prologue, and the font prologue of map modes 1 and 2 (font A prints 42 characters on the
// receipt line, font B 58).
template <class Out>
void put_print_normal_prologue(const PrintNormalInput& in, EscapeState& state, Out& out) {
  append(out, kSelectPrinter);
  append(out, kRecoverClear);
  if (in.map_mode == 1 || in.map_mode == 2) {
    if (in.map_mode == 1) state.print_mode_byte &= static_cast<uint8_t>(~0x01);
    else state.print_mode_byte |= 0x01;
    out.insert(out.end(), {0x1B, 0x21, state.print_mode_byte});
    state.rec_line_chars = in.map_mode == 1 ? 42 : 58;
    out.insert(out.end(), {0x1D, 0x4C, 0x00, 0x00});
  }
  if (in.select_table >= 0) out.insert(out.end(), {0x1B, 0x74, static_cast<uint8_t>(in.select_table)});
}

// What the prologue and trailer take at most, and a margin for escapes that grow as they
// translate, so that ordinary receipt lines are built without moving the output.
constexpr size_t room_for(size_t text_bytes) {
  return text_bytes + text_bytes / 4 + sizeof kSelectPrinter + sizeof kRecoverClear + 7 +
         sizeof kTextTrailer + 16;
}

template <class Out>
void build_print_normal_into(std::string_view text, const PrintNormalInput& in, EscapeState& state,
                             Out& out) {
  text = until_nul(text);
  out.reserve(out.size() + room_for(text.size()));
  put_print_normal_prologue(in, state, out);
  if (in.binary_conversion == 0) {
    translate_escapes(text, state, out);
  } else if (in.binary_conversion == 1) {
    std::string decoded;
    decode_hex_pairs(text, /*stop_at_nul=*/true, decoded);
    translate_escapes(decoded, state, out);
  }
  append(out, kTextTrailer);
}

}  // namespace

void build_print_normal(std::string_view text, const PrintNormalInput& in, EscapeState& state,
                        Bytes& out) {
  build_print_normal_into(text, in, state, out);
}

void build_print_normal(std::string_view text, const PrintNormalInput& in, EscapeState& state,
                        JobBuffer& out) {
  build_print_normal_into(text, in, state, out);
}

void build_print_normal_prologue(const PrintNormalInput& in, EscapeState& state, JobBuffer& out) {
  put_print_normal_prologue(in, state, out);
}

size_t print_normal_room(size_t chars) { return room_for(chars); }

bool render_print_normal(std::u16string_view data, AnsiConverter ansi, const PrintNormalInput& in,
                         EscapeState& state, JobBuffer& out) {
  if (in.binary_conversion == 0 && data.size() <= kMaxTextBytes) {
    // A plain text is its own translation: it goes straight into the job behind the prologue.
    // Anything else (an escape, a 00, a character beyond Latin-1) takes the two steps.
    const EscapeState before = state;
    out.reserve(room_for(data.size()));
    put_print_normal_prologue(in, state, out);
    if (copy_plain_run(data, out.extend(data.size())) == data.size()) {
      append(out, kTextTrailer);
      return true;
    }
    out.clear();
    state = before;
  }
  // The converted text is kept for the next call of this thread, so that a text of receipt
  // lines does not allocate.
  static thread_local std::string text;
  convert_print_text(data, ansi, text);
  if (text.size() > kMaxTextBytes) return false;
  build_print_normal(text, in, state, out);
  return true;
}

void split_escape_runs(std::string_view text, size_t run_buffer, EscapeRunJob& job) {
  const size_t n = text.size();
  const size_t run_cap = run_buffer - 1;  // the buffer's last byte ends the string
  job.bytes.reserve(job.bytes.size() + n);
  size_t i = 0;
  while (i < n) {
    const void* esc = std::memchr(text.data() + i, 0x1B, n - i);
    size_t at = esc ? static_cast<size_t>(static_cast<const char*>(esc) - text.data()) : n;
    append(job.bytes, text.substr(i, at - i));
    if (at >= n) break;
    size_t end = at + 1;
    while (end < n && !(text[end] >= 'A' && text[end] <= 'Z')) ++end;
    if (end < n) ++end;  // the uppercase letter belongs to the run
    std::string_view run = text.substr(at, end - at);
    job.runs.emplace_back(run.substr(0, run_cap));
    i = end;
  }
}

void build_print_immediate(std::string_view text, int32_t binary_conversion, EscapeRunJob& job,
                           const Bytes& before_text) {
  text = until_nul(text);
  append(job.bytes, kSelectPrinter);
  append(job.bytes, kRecoverClear);
  job.bytes.insert(job.bytes.end(), before_text.begin(), before_text.end());
  if (binary_conversion == 0) {
    split_escape_runs(text, kImmediateRunBuffer, job);
  } else if (binary_conversion == 1) {
    std::string decoded;
    decode_hex_pairs(text, /*stop_at_nul=*/true, decoded);
    split_escape_runs(decoded, kImmediateRunBuffer, job);
  }
  append(job.bytes, kTextTrailer);
}

void build_print_two_normal(std::string_view text1, int32_t binary_conversion, EscapeRunJob& job,
                            const Bytes& before_text) {
  text1 = until_nul(text1);
  append(job.bytes, kSelectPrinter);
  job.bytes.insert(job.bytes.end(), before_text.begin(), before_text.end());
  if (binary_conversion == 0) {
    split_escape_runs(text1, kTwoNormalRunBuffer, job);
  } else if (binary_conversion == 1) {
    std::string decoded;
    decode_hex_pairs(text1, /*stop_at_nul=*/false, decoded);
    append(job.bytes, decoded);
  }
  append(job.bytes, kTextTrailer);
}

Bytes build_rotate_print(int32_t rotation) {
  return {0x1B, 0x56, static_cast<uint8_t>(rotation == 258 ? 0x01 : 0x00)};
}

Bytes build_cut_paper(int32_t percentage) {
  if (percentage == 100) return {0x1B, 0x69};
  return Bytes(std::begin(command_set::kFeedAndCut), std::end(command_set::kFeedAndCut));
}

Bytes build_transaction_reset(int32_t control) {
  // Select the printer, international character set 0, left margin 0, print mode 0, code
  // table 0, upside-down printing off.
  static constexpr uint8_t kReset[] = {0x1B, 0x3D, 0x01, 0x1B, 0x52, 0x00, 0x1D, 0x4C, 0x00, 0x00,
                                       0x1B, 0x21, 0x00, 0x1B, 0x74, 0x00, 0x1B, 0x7B, 0x00};
  // Line spacing 60 motion units, smoothing on.
  static constexpr uint8_t kSpacing[] = {0x1B, 0x33, 0x3C, 0x1D, 0x62, 0x01};
  // Request for a process-ID response with the identifier 30 30 30 31.
  static constexpr uint8_t kProcessId[] = {0x1D, 0x28, 0x48, 0x06, 0x00, 0x30, 0x30, 0x30, 0x30, 0x30, 0x31};
  Bytes out;
  out.reserve(sizeof kReset + sizeof kProcessId);  // one block, whichever follows
  append(out, kReset);
  if (control == 11) append(out, kSpacing);
  else if (control == 12) append(out, kProcessId);
  return out;
}

}  // namespace render

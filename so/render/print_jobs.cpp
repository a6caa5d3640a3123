// Byte sequences of PrintNormal, PrintImmediate, PrintTwoNormal, RotatePrint, CutPaper and
// TransactionPrint.
#include "so/render/print_jobs.h"

#include <cstring>
#include <iterator>

namespace render {

void build_print_normal(std::string_view text, const PrintNormalInput& in, EscapeState& state,
                        Bytes& out) {
  text = until_nul(text);
  // Room for the text, prologue and trailer, and for escapes that grow as they translate, so
  // that a text of ordinary receipt lines is built without moving the output.
  out.reserve(out.size() + text.size() + text.size() / 4 + 32);
  append(out, kSelectPrinter);
  append(out, kRecoverClear);

  // Font A prints 42 characters on the receipt line, font B 58.
  if (in.map_mode == 1 || in.map_mode == 2) {
    if (in.map_mode == 1) state.print_mode_byte &= static_cast<uint8_t>(~0x01);
    else state.print_mode_byte |= 0x01;
    out.insert(out.end(), {0x1B, 0x21, state.print_mode_byte});
    state.rec_line_chars = in.map_mode == 1 ? 42 : 58;
    out.insert(out.end(), {0x1D, 0x4C, 0x00, 0x00});
  }

  if (in.binary_conversion == 0) {
    translate_escapes(text, state, out);
  } else if (in.binary_conversion == 1) {
    std::string decoded;
    decode_hex_pairs(text, /*stop_at_nul=*/true, decoded);
    translate_escapes(decoded, state, out);
  }
  append(out, kTextTrailer);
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

void build_print_immediate(std::string_view text, int32_t binary_conversion, EscapeRunJob& job) {
  text = until_nul(text);
  append(job.bytes, kSelectPrinter);
  append(job.bytes, kRecoverClear);
  if (binary_conversion == 0) {
    split_escape_runs(text, kImmediateRunBuffer, job);
  } else if (binary_conversion == 1) {
    std::string decoded;
    decode_hex_pairs(text, /*stop_at_nul=*/true, decoded);
    split_escape_runs(decoded, kImmediateRunBuffer, job);
  }
  append(job.bytes, kTextTrailer);
}

void build_print_two_normal(std::string_view text1, int32_t binary_conversion, EscapeRunJob& job) {
  text1 = until_nul(text1);
  append(job.bytes, kSelectPrinter);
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
  Bytes out = {0x1B, 0x3D, 0x01, 0x1B, 0x52, 0x00, 0x1D, 0x4C, 0x00, 0x00,
               0x1B, 0x21, 0x00, 0x1B, 0x74, 0x00, 0x1B, 0x7B, 0x00};
  if (control == 11) {
    // Line spacing 60 motion units, smoothing on.
    out.insert(out.end(), {0x1B, 0x33, 0x3C, 0x1D, 0x62, 0x01});
  } else if (control == 12) {
    // Request for a process-ID response with the identifier 30 30 30 31.
    out.insert(out.end(), {0x1D, 0x28, 0x48, 0x06, 0x00, 0x30, 0x30, 0x30, 0x30, 0x30, 0x31});
  }
  return out;
}

}  // namespace render

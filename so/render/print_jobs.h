// The byte sequences of the print methods, built from their inputs alone (text, properties,
// flags in; bytes out), apart from the service object that queues them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "so/render/escape_translator.h"
#include "so/render/print_text.h"

namespace render {

// ---- PrintNormal -------------------------------------------------------------------------
struct PrintNormalInput {
  int32_t map_mode = 1;           // 1 and 2 choose the font prologue; others send none
  int32_t binary_conversion = 0;  // 0 plain text, 1 hexadecimal pairs, others print nothing
  int select_table = -1;          // 0..255: 1B 74 n after the font prologue (the text's table)
};
// Builds the whole job for a converted text (convert_print_text; at most kMaxTextBytes):
// prologue, font prologue, the translated text up to its first 00, trailer. The state's
// print mode and RecLineChars are updated as the printer's will be.
void build_print_normal(std::string_view text, const PrintNormalInput& in, EscapeState& state,
                        Bytes& out);
void build_print_normal(std::string_view text, const PrintNormalInput& in, EscapeState& state,
                        JobBuffer& out);

// The prologue alone: 1B 3D 01 10 05 02, the font prologue of map modes 1 and 2, and the
// table selection of `in`.
void build_print_normal_prologue(const PrintNormalInput& in, EscapeState& state, JobBuffer& out);

// The room a PrintNormal job of a text of `chars` characters takes in the usual case (escapes
// that store images or grow much take more): the block to build it in.
size_t print_normal_room(size_t chars);

// PrintNormal from the caller's wide text to its job, in the job's own buffer: the conversion
// of convert_print_text, the refusal of a converted text of more than kMaxTextBytes, then
// build_print_normal. The bytes are those of the two steps in turn; a text that is one plain
// run (copy_plain_run) is converted straight into its place in the job. Returns false, with
// `out` and `state` in no defined state, when the text is refused.
bool render_print_normal(std::u16string_view data, AnsiConverter ansi, const PrintNormalInput& in,
                         EscapeState& state, JobBuffer& out);

// ---- PrintImmediate and PrintTwoNormal ---------------------------------------------------
// These do not print escape sequences: from an ESC up to and including the first uppercase
// letter after it (or to the end of the text) is one run, which is cut out of the text and
// handed to ValidateData. Runs longer than the run buffer's string are cut to it.
struct EscapeRunJob {
  Bytes bytes;
  std::vector<std::string> runs;  // in text order, for ValidateData
};
// Appends the text with its escape runs removed; collects the runs.
void split_escape_runs(std::string_view text, size_t run_buffer, EscapeRunJob& job);

// PrintImmediate: 1B 3D 01 10 05 02, the text (converted by convert_direct, at most
// kImmediateTextChars), trailer. Hexadecimal pairs are decoded as PrintNormal decodes them.
// `before_text` (a table selection) goes between the prologue and the text.
void build_print_immediate(std::string_view text, int32_t binary_conversion, EscapeRunJob& job,
                           const Bytes& before_text = {});
// PrintTwoNormal prints Data1 only: 1B 3D 01, the text, trailer. With hexadecimal pairs every
// decoded byte is sent as it is, 00 and escape sequences included.
void build_print_two_normal(std::string_view text1, int32_t binary_conversion, EscapeRunJob& job,
                            const Bytes& before_text = {});

// ---- the small ones ----------------------------------------------------------------------
// RotatePrint: rotation mode on for Left90 (258), off for every other value.
Bytes build_rotate_print(int32_t rotation);
// CutPaper: 1B 69 for 100 per cent, else feed to the cutting position and cut.
Bytes build_cut_paper(int32_t percentage);
// TransactionPrint's reset sequence, ending for Control 11 in the transaction's line settings
// and for Control 12 in the process-ID request that marks the end of the transaction.
Bytes build_transaction_reset(int32_t control);

}  // namespace render

// PrintImmediate and PrintTwoNormal (escape runs cut out), RotatePrint, CutPaper and
// TransactionPrint's reset sequence.
#include <gtest/gtest.h>

#include "so/render/print_jobs.h"
#include "render_test_util.h"

using namespace render_test;

namespace {

const Bytes kImmediatePrologue = hex("1B 3D 01 10 05 02");

render::EscapeRunJob immediate(std::string_view text, int32_t conversion = 0) {
  render::EscapeRunJob job;
  render::build_print_immediate(text, conversion, job);
  return job;
}

render::EscapeRunJob two_normal(std::string_view text, int32_t conversion = 0) {
  render::EscapeRunJob job;
  render::build_print_two_normal(text, conversion, job);
  return job;
}

}  // namespace

TEST(EscapeRuns, RunReachesTheFirstUppercaseLetterAndGoesToValidateData) {
  render::EscapeRunJob job = immediate("A\x1B|cAB");
  EXPECT_EQ(job.bytes, cat({kImmediatePrologue, hex("41 42"), trailer()}));
  ASSERT_EQ(job.runs.size(), 1u);
  EXPECT_EQ(job.runs[0], "\x1B|cA");

  // Without an uppercase letter the rest of the text is one run and nothing of it prints.
  job = immediate("ab\x1B|3fp and more");
  EXPECT_EQ(job.bytes, cat({kImmediatePrologue, hex("61 62"), trailer()}));
  ASSERT_EQ(job.runs.size(), 1u);
  EXPECT_EQ(job.runs[0], "\x1B|3fp and more");

  job = immediate("\x1B|bCx\x1B|1By\x1B" "Ez");
  EXPECT_EQ(job.bytes, cat({kImmediatePrologue, hex("78 79 7A"), trailer()}));
  EXPECT_EQ(job.runs, (std::vector<std::string>{"\x1B|bC", "\x1B|1B", "\x1B" "E"}));
}

TEST(EscapeRuns, LongRunIsCutToItsBufferButNeverPrinted) {
  const std::string long_run = "\x1B|" + std::string(200, 'x');
  render::EscapeRunJob job = immediate("a" + long_run);
  EXPECT_EQ(job.bytes, cat({kImmediatePrologue, hex("61"), trailer()}));
  ASSERT_EQ(job.runs.size(), 1u);
  EXPECT_EQ(job.runs[0], long_run.substr(0, render::kImmediateRunBuffer - 1));

  job = two_normal("a" + long_run + "Zb");
  EXPECT_EQ(job.bytes, cat({hex("1B 3D 01 61 62"), trailer()}));
  ASSERT_EQ(job.runs.size(), 1u);
  EXPECT_EQ(job.runs[0], long_run + "Z");  // its buffer holds the whole text
}

TEST(EscapeRuns, HexadecimalPairs) {
  // PrintImmediate decodes as PrintNormal does and then cuts the runs out.
  render::EscapeRunJob job = immediate("41421B7C634143", 1);
  EXPECT_EQ(job.bytes, cat({kImmediatePrologue, hex("41 42 43"), trailer()}));
  EXPECT_EQ(job.runs, std::vector<std::string>{"\x1B|cA"});
  EXPECT_EQ(immediate("410042", 1).bytes, cat({kImmediatePrologue, hex("41"), trailer()}));

  // PrintTwoNormal sends every decoded byte, 00 and escape sequences included.
  EXPECT_EQ(two_normal("410042", 1).bytes, cat({hex("1B 3D 01 41 00 42"), trailer()}));
  job = two_normal("1B7C6341", 1);
  EXPECT_EQ(job.bytes, cat({hex("1B 3D 01 1B 7C 63 41"), trailer()}));
  EXPECT_TRUE(job.runs.empty());
}

TEST(EscapeRuns, UnknownConversionPrintsNothing) {
  EXPECT_EQ(immediate("abc", 2).bytes, cat({kImmediatePrologue, trailer()}));
  EXPECT_EQ(two_normal("abc", 7).bytes, cat({hex("1B 3D 01"), trailer()}));
}

TEST(SmallJobs, RotateCutAndTransactionReset) {
  EXPECT_EQ(render::build_rotate_print(258), hex("1B 56 01"));
  for (int32_t r : {1, 257, 259, 0, -258}) EXPECT_EQ(render::build_rotate_print(r), hex("1B 56 00")) << r;

  EXPECT_EQ(render::build_cut_paper(100), hex("1B 69"));
  for (int32_t p : {50, 0, 150, -100}) EXPECT_EQ(render::build_cut_paper(p), hex("1D 56 42 00")) << p;

  const Bytes reset = hex("1B 3D 01 1B 52 00 1D 4C 00 00 1B 21 00 1B 74 00 1B 7B 00");
  EXPECT_EQ(render::build_transaction_reset(11), cat({reset, hex("1B 33 3C 1D 62 01")}));
  EXPECT_EQ(render::build_transaction_reset(12), cat({reset, hex("1D 28 48 06 00 30 30 30 30 30 31")}));
  EXPECT_EQ(render::build_transaction_reset(13), reset);
}

// The character set of the service object: CharacterSet selects the printer's code table, the
// print methods encode their text for it, the object keeps the table the printer is on across
// calls, claims and transactions, and the other character sets keep their conversions. The
// jobs are read from a recording link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui_script.h"
#include "so/core/POSPrinterSO.h"
#include "so/render/code_tables.h"
#include "tests/render/render_test_util.h"
#include "tests/support/recording_link.h"

using namespace render_test;
using namespace opos;

namespace {

class CharacterSet : public testlink::RecordedObjectTest {
 protected:
  void SetUp() override {
    previous_ui_ = platform::set_ui_hook(&ui_);
    testlink::RecordedObjectTest::SetUp();
    if (HasFatalFailure()) return;
    set(PIDX_MapMode, 4);  // no font prologue
  }
  void TearDown() override {
    testlink::RecordedObjectTest::TearDown();
    platform::set_ui_hook(previous_ui_);
  }
  std::vector<Bytes> take() { return take_jobs(); }
  // What one call sent: its one job, or nothing (a job without bytes sends nothing).
  Bytes job() {
    auto j = take();
    if (j.empty()) return {};
    EXPECT_EQ(j.size(), 1u);
    return j[0];
  }
  LONG get(LONG index) {
    LONG v = 0;
    so_->GetPropertyNumber(index, &v);
    return v;
  }
  void set(LONG index, LONG value) { so_->SetPropertyNumber(index, value); }
  Bytes print_normal(std::u16string_view text) {
    LONG rc = 0;
    BStr data(text);
    so_->PrintNormal(PTR_S_RECEIPT, data.get(), &rc);
    return job();
  }
  Bytes print_immediate(std::u16string_view text) {
    LONG rc = 0;
    BStr data(text);
    so_->PrintImmediate(PTR_S_RECEIPT, data.get(), &rc);
    return job();
  }
  Bytes print_two_normal(std::u16string_view text) {
    LONG rc = 0;
    BStr data(text), none(u"");
    so_->PrintTwoNormal(PTR_S_RECEIPT, data.get(), none.get(), &rc);
    return job();
  }
  void transaction(LONG control) {
    LONG rc = 0;
    so_->TransactionPrint(PTR_S_RECEIPT, control, &rc);
  }

  platform::ScriptedUiHook ui_;
  platform::UiHook* previous_ui_ = nullptr;
};

const Bytes kNormal = hex("1B 3D 01 10 05 02");
const Bytes kImmediate = hex("1B 3D 01 10 05 02");
const Bytes kTwoNormal = hex("1B 3D 01");

}  // namespace

// The user: CharacterSet 437 after enabling, "Café über £½" printed as 437's bytes.
TEST_F(CharacterSet, EnabledDevicePrintsInCodePage437) {
  set(PIDX_DeviceEnabled, 1);
  EXPECT_EQ(job(), Bytes{});  // the printer is on table 0 after the claim
  EXPECT_EQ(get(PIDX_CharacterSet), 437);
  EXPECT_EQ(print_normal(u"Caf\u00E9 \u00FCber \u00A3\u00BD\n"),
            cat({kNormal, hex("43 61 66 82 20 81 62 65 72 20 9C AB 0A"), trailer()}));
}

// For each of the nine code pages, its whole upper half (bytes 80 to FF) printed through
// PrintNormal arrives as exactly those bytes, after 1B 74 n.
TEST_F(CharacterSet, EachCodePagesUpperHalfArrivesAsItsBytes) {
  Bytes upper;
  for (int b = 0x80; b <= 0xFF; ++b) upper.push_back(static_cast<uint8_t>(b));
  for (const auto& t : render::kCodeTables) {
    SCOPED_TRACE(t.name);
    set(PIDX_DeviceEnabled, 1);  // back to 437 and table 0
    take();
    std::u16string text;
    for (int i = 0; i < 128; ++i) text += t.upper[i] ? t.upper[i] : static_cast<char16_t>(0x80 + i);
    set(PIDX_CharacterSet, t.code_page);
    EXPECT_EQ(job(), t.table == 0 ? hex("1C 2E") : cat({hex("1C 2E 1B 74"), Bytes{t.table}}));
    EXPECT_EQ(print_normal(text), cat({kNormal, upper, trailer()}));
  }
}

TEST_F(CharacterSet, TheThreeTextMethodsEncodeForTheSelectedTable) {
  set(PIDX_CharacterSet, 852);
  EXPECT_EQ(job(), hex("1C 2E 1B 74 12"));
  // Ž is A6 in 852; the shekel sign is in no table.
  EXPECT_EQ(print_normal(u"\u017D\u20AA"), cat({kNormal, hex("A6 3F"), trailer()}));
  EXPECT_EQ(print_immediate(u"\u017D\u20AA"), cat({kImmediate, hex("A6 3F"), trailer()}));
  EXPECT_EQ(print_two_normal(u"\u017D\u20AA"), cat({kTwoNormal, hex("A6 3F"), trailer()}));
  // The same table again selects nothing.
  set(PIDX_CharacterSet, 852);
  EXPECT_EQ(job(), hex("1C 2E"));
}

// 999, 255, 11 and values outside the list keep the Latin-1 and ANSI conversion; 998 turns
// what is above U+007F into "?".
TEST_F(CharacterSet, OtherCharacterSetsKeepTheirConversions) {
  for (LONG cs : {999, 255, 11, 12345}) {
    SCOPED_TRACE(cs);
    set(PIDX_CharacterSet, cs);
    take();
    EXPECT_EQ(print_normal(u"Caf\u00E9 \u20AC"), cat({kNormal, hex("43 61 66 E9 20 80"), trailer()}));
    // PrintImmediate's text ends at the first character from U+0100 on, the euro sign included.
    EXPECT_EQ(print_immediate(u"\u00E9\u20ACx"), cat({kImmediate, hex("E9"), trailer()}));
  }
  set(PIDX_CharacterSet, 998);
  EXPECT_EQ(job(), hex("1C 2E"));
  EXPECT_EQ(print_normal(u"Caf\u00E9 \u20AC"), cat({kNormal, hex("43 61 66 3F 20 3F"), trailer()}));
}

TEST_F(CharacterSet, UnicodeSwitchesTablesAndTheSelectionStaysForTheNextCall) {
  set(PIDX_CharacterSet, 997);
  EXPECT_EQ(job(), hex("1C 2E"));
  EXPECT_EQ(print_normal(u"\u00E9\u2014"), cat({kNormal, hex("82 1B 74 10 97"), trailer()}));
  // 1252 holds é too: no change.
  EXPECT_EQ(print_normal(u"\u00E9"), cat({kNormal, hex("E9"), trailer()}));
  // Selecting 437 now sends 1B 74 00: the object knows the printer is on 16.
  set(PIDX_CharacterSet, 437);
  EXPECT_EQ(job(), hex("1C 2E 1B 74 00"));
}

// A job collected in a transaction reaches the printer after the transaction's first reset
// (table 0) and after every job queued meanwhile, so it assumes no table; the transaction ends
// on table 0.
TEST_F(CharacterSet, TransactionsAssumeNoTable) {
  set(PIDX_CharacterSet, 850);
  EXPECT_EQ(job(), hex("1C 2E 1B 74 02"));
  transaction(PTR_TP_TRANSACTION);
  take();
  LONG rc = 0;
  BStr data(u"\u00E9"), ascii(u"abc");
  so_->PrintNormal(PTR_S_RECEIPT, data.get(), &rc);
  so_->PrintNormal(PTR_S_RECEIPT, ascii.get(), &rc);  // prints alike in every table
  so_->PrintNormal(PTR_S_RECEIPT, data.get(), &rc);
  EXPECT_TRUE(take().empty());
  transaction(PTR_TP_NORMAL);
  const auto jobs = take();
  ASSERT_EQ(jobs.size(), 2u);
  const Bytes one = cat({kNormal, hex("1B 74 02 82"), trailer()});
  EXPECT_EQ(jobs[0], cat({one, kNormal, hex("61 62 63"), trailer(), one}));
  // After the transaction the printer is on table 0: the next text selects 850 again.
  EXPECT_EQ(print_normal(u"\u00E9"), cat({kNormal, hex("1B 74 02 82"), trailer()}));
  EXPECT_EQ(print_normal(u"\u00E9"), cat({kNormal, hex("82"), trailer()}));
}

TEST_F(CharacterSet, UnicodeDrawsWhatNoTableHolds) {
  set(PIDX_CharacterSet, 997);
  take();
  const Bytes b = print_normal(u"\u05E9\u05DC\u05D5\u05DD\n");
  ASSERT_GT(b.size(), kNormal.size() + 8);
  EXPECT_EQ(Bytes(b.begin() + 6, b.begin() + 10), hex("1D 76 30 00"));
  EXPECT_EQ(b[12], 24);  // rows
  EXPECT_EQ(b[13], 0);
}

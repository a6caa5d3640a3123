// The health check through the control stand-in against the virtual printer: the status
// query and its events, the error box, the interactive dialog with its test receipt, and the
// methods that are accepted and do nothing.
#include <gtest/gtest.h>

#include <string>

#include "so/opos/opos.h"
#include "so/opos/property_table.h"
#include "so/opos/resource.h"
#include "tests/control/control_env.h"

using namespace opos;
using namespace control_test;
using platform::MsgIcon;
using sim::Bytes;

namespace {

const Bytes kStatusQuery = {0x10, 0x04, 0x01};
// What the printer gets after an accepted CharacterSet write other than 11: a marker that ends
// a check that nothing else was sent.
const Bytes kKanjiOff = {0x1C, 0x2E};

Bytes test_receipt() {
  const std::string text = "Interactive Check!\nXXXXX OPOS \nServiceObjectVersion = 1007001\nDeviceName = " +
                           device() + "\n";
  Bytes b(text.begin(), text.end());
  b.insert(b.end(), {0x1D, 0x56, 0x42, 0x00});
  return b;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class HealthCheckTest : public ControlTest {
 protected:
  // Everything the printer got after `mark`, up to and including the marker write.
  Bytes sent_since(size_t mark, size_t expected_before_marker) {
    control_->SOSetPropertyNumber(PIDX_CharacterSet, 437);
    return received_after(mark, expected_before_marker + kKanjiOff.size());
  }
  void set_codes(LONG rc, LONG rce) {
    // The codes the health check leaves are only its own to set; a cover-open answer sets
    // them to 106 and 201, a ready one to 0 and 0.
    printer_->control(rce ? "status 1E" : "status 16");
    ASSERT_EQ(control_->CheckHealth(OPOS_CH_INTERNAL), rc);
    ASSERT_EQ(control_->ResultCode(), rc);
    ASSERT_EQ(control_->ResultCodeExtended(), rce);
    events_.clear();
  }
};

}  // namespace

TEST_F(HealthCheckTest, InternalCheckRaisesTheStatusEventsAtOnceEvenWithEventsFrozen) {
  open_and_claim();
  control_->SetNumberProperty(PIDX_FreezeEvents, 1);
  ASSERT_EQ(control_->COFreezeEvents(true), 0);
  struct Row {
    const char* status;
    std::vector<Event> events;
    LONG result;   // what the call returns
    LONG rc, rce;  // afterwards
  };
  const Row rows[] = {
      {"status 16", {{"SOStatusUpdate", 12}, {"SOStatusUpdate", 26}}, 0, 0, 0},
      {"status 1E", {{"SOStatusUpdate", 11}}, 106, 106, 201},
      {"status 12", {{"SOStatusUpdate", 24}}, 106, 106, 203},  // the receipt paper is out
      {"status none", {}, 111, 111, 0},  // a printer that does not answer (switched off)
      {"status 16", {{"SOStatusUpdate", 12}, {"SOStatusUpdate", 26}}, 0, 0, 0},
      {"status 55", {}, 0, 0, 0},  // a byte that means nothing here: codes as they were
  };
  for (const Row& r : rows) {
    printer_->control(r.status);
    events_.clear();
    const size_t mark = received_count();
    EXPECT_EQ(control_->CheckHealth(OPOS_CH_INTERNAL), r.result) << r.status;
    // Delivered inside the call, in order.
    EXPECT_EQ(events_, r.events) << r.status;
    EXPECT_EQ(control_->ResultCode(), r.rc) << r.status;
    EXPECT_EQ(control_->ResultCodeExtended(), r.rce) << r.status;
    EXPECT_EQ(sent_since(mark, 3), kStatusQuery + kKanjiOff) << r.status;
  }
  EXPECT_TRUE(ui_.boxes().empty());
}

TEST_F(HealthCheckTest, ExternalLevelDoesNothingAndAnUnclaimedDeviceRefuses) {
  ASSERT_EQ(control_->Open(device()), 0);
  const size_t before = received_count();
  for (LONG level : {OPOS_CH_INTERNAL, OPOS_CH_EXTERNAL, OPOS_CH_INTERACTIVE}) {
    EXPECT_EQ(control_->CheckHealth(level), OPOS_E_NOTCLAIMED) << level;
    EXPECT_EQ(control_->ResultCode(), OPOS_E_NOTCLAIMED) << level;
  }
  EXPECT_EQ(received_count(), before);
  ASSERT_EQ(control_->ClaimDevice(100), 0);
  ASSERT_TRUE(printer_->wait_for_bytes(8, 2s));
  const size_t mark = received_count();
  EXPECT_EQ(control_->CheckHealth(OPOS_CH_EXTERNAL), 0);
  EXPECT_EQ(control_->CheckHealth(4), 0);
  EXPECT_EQ(sent_since(mark, 0), kKanjiOff);
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(ui_.boxes().empty());
  EXPECT_TRUE(ui_.dialogs().empty());
}

TEST_F(HealthCheckTest, InteractiveCheckAfterAnErrorShowsTheErrorBoxInsteadOfTheDialog) {
  open_and_claim();
  set_codes(106, 201);
  printer_->control("status 12");  // not a ready answer: the old codes stand
  ui_.press(IDC_CHECKHEALTH_START);
  const size_t mark = received_count();
  EXPECT_EQ(control_->CheckHealth(OPOS_CH_INTERACTIVE), 0);
  const auto boxes = ui_.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "RiruvURU");
  EXPECT_EQ(boxes[0].icon, MsgIcon::Information);
  EXPECT_FALSE(boxes[0].owned);
  EXPECT_EQ(boxes[0].text,
            "Error occurred in calling the CheckHealth method:\n\nClaim(5000) = 106\n"
            "ResultCodeExtended = 201");
  EXPECT_TRUE(ui_.dialogs().empty());
  EXPECT_EQ(ui_.presses_left(), 1u);
  EXPECT_EQ(sent_since(mark, 3), kStatusQuery + kKanjiOff);

  // A ready answer clears the codes and the dialog opens instead.
  printer_->control("status 16");
  EXPECT_EQ(control_->CheckHealth(OPOS_CH_INTERACTIVE), 0);
  EXPECT_EQ(ui_.dialogs().size(), 1u);
}

TEST_F(HealthCheckTest, DialogReportsAnEmptyReceiptAndPrintsNothing) {
  open_and_claim();
  printer_->control("status 12");  // the object's own query leaves the codes at 0
  ui_.press(IDC_CHECKHEALTH_START);
  ui_.press(IDC_CHECKHEALTH_CLOSE);
  const size_t mark = received_count();
  EXPECT_EQ(control_->CheckHealth(OPOS_CH_INTERACTIVE), 0);

  const auto dialogs = ui_.dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].template_id, IDD_CHECKHEALTH);
  EXPECT_EQ(dialogs[0].caption, "Printer Check Health Interactive");
  EXPECT_TRUE(dialogs[0].checks.at(IDC_RADIO_RECEIPT));
  EXPECT_EQ(dialogs[0].texts.at(IDC_EDIT_RESULT), "OPOS_E_ILLEGAL, OPOS_EPTR_REC_EMPTY");
  EXPECT_EQ(dialogs[0].result, IDC_CHECKHEALTH_CLOSE);
  const auto boxes = ui_.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "RiruvURU");
  EXPECT_TRUE(boxes[0].owned);
  EXPECT_EQ(boxes[0].text,
            "Error occurred in calling the CheckHealth method:\n\nClaim(5000) = 106\n"
            "ResultCodeExtended = 203");
  // The object's query, the dialog's, and no receipt.
  EXPECT_EQ(sent_since(mark, 6), kStatusQuery + kStatusQuery + kKanjiOff);
  // The dialog's codes are its own.
  EXPECT_EQ(control_->ResultCode(), 0);
  EXPECT_EQ(control_->ResultCodeExtended(), 0);
  EXPECT_EQ(control_->GetStringProperty(PIDX_CheckHealthText), u"Interactive Check : Canceled");
}

TEST_F(HealthCheckTest, DialogPrintsTheTestReceiptEachTimeItIsStarted) {
  open_and_claim();
  printer_->control("status 16");
  ui_.press(IDC_CHECKHEALTH_START);
  ui_.press(IDC_CHECKHEALTH_START);
  ui_.press(IDC_CHECKHEALTH_CLOSE);
  const size_t mark = received_count();
  EXPECT_EQ(control_->CheckHealth(OPOS_CH_INTERACTIVE), 0);

  const auto dialogs = ui_.dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].texts.at(IDC_EDIT_RESULT), "OPOS_SUCCESS");
  const auto boxes = ui_.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "CheckHealth method successful.\n\nCheckHealthText = Interactive Check : Complete\n"
            "ResultCodeExtended = 0");
  // The receipt went through the dialog's own link; afterwards the object's link is back and
  // the marker write reaches the printer through it.
  const Bytes dialog_run = kStatusQuery + test_receipt();
  EXPECT_EQ(sent_since(mark, 3 + 2 * dialog_run.size()), kStatusQuery + dialog_run + dialog_run + kKanjiOff);
  EXPECT_EQ(control_->GetStringProperty(PIDX_CheckHealthText), u"Interactive Check : Canceled");
}

TEST_F(HealthCheckTest, DialogClosedWithoutStartReportsTheCanceledCheck) {
  open_and_claim();
  printer_->control("status 16");
  ui_.press(IDC_CHECKHEALTH_CLOSE);
  const size_t mark = received_count();
  EXPECT_EQ(control_->CheckHealth(OPOS_CH_INTERACTIVE), 0);
  const auto boxes = ui_.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "CheckHealth method successful.\n\nCheckHealthText = Interactive Check : Canceled\n"
            "ResultCodeExtended = 0");
  EXPECT_EQ(sent_since(mark, 3), kStatusQuery + kKanjiOff);
}

TEST_F(HealthCheckTest, ClearOutputDirectIOAndCOFreezeEventsAreAcceptedAndChangeNothing) {
  ASSERT_EQ(control_->Open(device()), 0);
  LONG data = 7;
  std::u16string text = u"x";
  EXPECT_EQ(control_->DirectIO(5, &data, &text), 0);
  EXPECT_EQ(data, 7);
  EXPECT_EQ(text, u"x");
  EXPECT_EQ(control_->COFreezeEvents(false), 0);

  // Jobs queued before ClearOutput are still printed.
  ASSERT_EQ(control_->ClaimDevice(100), 0);
  ASSERT_TRUE(printer_->wait_for_bytes(8, 2s));
  const size_t mark = received_count();
  control_->SOSetPropertyNumber(PIDX_CharacterSet, 11);
  control_->SOSetPropertyNumber(PIDX_CharacterSet, 11);
  EXPECT_EQ(control_->ClearOutput(), 0);
  EXPECT_EQ(control_->ResultCode(), 0);
  EXPECT_EQ(sent_since(mark, 4), (Bytes{0x1C, 0x26, 0x1C, 0x26}) + kKanjiOff);
}

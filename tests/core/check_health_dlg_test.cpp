// The health-check dialog's logic on its own: its queries and test receipt over the parallel
// port register model, a serial port that cannot be opened, and the texts it reports.
#include <gtest/gtest.h>

#include <string>

#include "platform/portio.h"
#include "platform/ui_script.h"
#include "sim/virtual_printer.h"
#include "so/core/check_health_dlg.h"

using platform::ScriptedUiHook;
using sim::Bytes;

namespace {

const Bytes kStatusQuery = {0x10, 0x04, 0x01};

CCheckHealthDlg::Copies copies(const std::string& port) {
  CCheckHealthDlg::Copies c;
  c.port = port;
  c.device_name = "RX23";
  c.check_health_text = "Interactive Check : Canceled";
  c.service_object_version = 1007001;
  c.baud_rate = 9600;
  c.com_number = port.rfind("COM", 0) == 0 ? std::stoi(port.substr(3)) : 0;
  return c;
}

Bytes receipt() {
  const std::string text =
      "Interactive Check!\nXXXXX OPOS \nServiceObjectVersion = 1007001\nDeviceName = RX23\n";
  Bytes b(text.begin(), text.end());
  b.insert(b.end(), {0x1D, 0x56, 0x42, 0x00});
  return b;
}

class CheckHealthDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = platform::set_ui_hook(&ui_); }
  void TearDown() override {
    platform::set_ui_hook(previous_);
    platform::set_port_io(nullptr);
  }
  // Presses Start, then Close, and returns the dialog's record.
  ScriptedUiHook::Dialog run(CCheckHealthDlg& dialog) {
    ui_.press(IDC_CHECKHEALTH_START);
    ui_.press(IDC_CHECKHEALTH_CLOSE);
    EXPECT_EQ(platform::run_dialog(dialog), IDC_CHECKHEALTH_CLOSE);
    return ui_.dialogs().at(0);
  }

  ScriptedUiHook ui_;
  platform::UiHook* previous_ = nullptr;
};

}  // namespace

TEST_F(CheckHealthDialogTest, ParallelPrinterGetsTheQueryAndTheReceiptByItsPort) {
  struct Row {
    uint16_t base;
    const char* port;
    uint8_t status;
    bool prints;
    const char* close_text;
  };
  const Row rows[] = {
      {sim::ParallelPortModel::kLpt1, "LPT1", 0x16, true,
       "CheckHealth method successful.\n\nCheckHealthText = Interactive Check : Complete\n"
       "ResultCodeExtended = 0"},
      {sim::ParallelPortModel::kLpt2, "LPT2", 0x16, true, nullptr},
      // Cover open: the codes say so, the result box is left as it was, nothing is printed.
      {sim::ParallelPortModel::kLpt2, "LPT2", 0x1E, false,
       "Error occurred in calling the CheckHealth method:\n\nClaim(5000) = 106\n"
       "ResultCodeExtended = 201"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.port);
    sim::PrinterOptions options;
    options.status_reply = Bytes{r.status};
    sim::ParallelPortModel printer(r.base, options);
    platform::set_port_io(&printer);
    ui_.clear();
    CCheckHealthDlg dialog(copies(r.port));
    const ScriptedUiHook::Dialog d = run(dialog);

    Bytes expected = kStatusQuery;
    if (r.prints) {
      const Bytes b = receipt();
      expected.insert(expected.end(), b.begin(), b.end());
    }
    EXPECT_EQ(printer.received(), expected);
    if (r.prints) {
      EXPECT_EQ(d.texts.at(IDC_EDIT_RESULT), "OPOS_SUCCESS");
    } else {
      EXPECT_EQ(d.texts.count(IDC_EDIT_RESULT), 0u);
      EXPECT_EQ(dialog.result_code(), 106);
      EXPECT_EQ(dialog.result_code_extended(), 201);
    }
    EXPECT_EQ(dialog.check_health_text(), "Interactive Check : Complete");
    const auto boxes = ui_.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "RiruvURU");
    EXPECT_TRUE(boxes[0].owned);
    if (r.close_text) {
      EXPECT_EQ(boxes[0].text, r.close_text);
    }
  }
}

TEST_F(CheckHealthDialogTest, SerialPortThatCannotBeOpenedStillReportsSuccess) {
  // No printer behind COM99: no byte is read, the codes stay 0, the receipt goes nowhere.
  CCheckHealthDlg dialog(copies("COM99"));
  const ScriptedUiHook::Dialog d = run(dialog);
  EXPECT_EQ(d.texts.at(IDC_EDIT_RESULT), "OPOS_SUCCESS");
  EXPECT_TRUE(d.checks.at(IDC_RADIO_RECEIPT));
  EXPECT_EQ(dialog.result_code(), 0);
  EXPECT_EQ(dialog.result_code_extended(), 0);
  ASSERT_EQ(ui_.boxes().size(), 1u);
  EXPECT_EQ(ui_.boxes()[0].text,
            "CheckHealth method successful.\n\nCheckHealthText = Interactive Check : Complete\n"
            "ResultCodeExtended = 0");
}

TEST_F(CheckHealthDialogTest, KeepsAtMost255BytesOfTheCheckHealthText) {
  CCheckHealthDlg::Copies c = copies("USB");
  c.check_health_text = std::string(300, 'a');
  CCheckHealthDlg dialog(c);
  EXPECT_EQ(dialog.check_health_text(), std::string(255, 'a'));
  // Closed at once by the system menu: the same path as "&Close".
  EXPECT_EQ(platform::run_dialog(dialog), IDC_CHECKHEALTH_CLOSE);
  ASSERT_EQ(ui_.boxes().size(), 1u);
  EXPECT_EQ(ui_.boxes()[0].text, "CheckHealth method successful.\n\nCheckHealthText = " +
                                     std::string(255, 'a') + "\nResultCodeExtended = 0");
}

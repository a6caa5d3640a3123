// The health-check dialog as Windows shows it: created from its template, driven from a
// second thread the way a user would (button clicks, the result box read back), with a
// screenshot of it kept beside the build.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/portio.h"
#include "platform/ui.h"
#include "sim/virtual_printer.h"
#include "so/core/check_health_dlg.h"
#include "tests/support/window_driver.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* kCaption = "Printer Check Health Interactive";

using window_driver::have_display;
using window_driver::press;
using window_driver::window_text;

// The waits of this test: 10 s for a window or a text.
HWND wait_for_window(const char* cls, const char* caption) {
  return window_driver::wait_for_window(cls, caption, 10000);
}
bool wait_for_text(HWND w, const std::string& text) {
  return window_driver::wait_for_text(w, text, 10000);
}

// A control's rectangle in dialog units, as the template gives it.
RECT template_rect(HWND dialog, int id) {
  RECT r;
  GetWindowRect(GetDlgItem(dialog, id), &r);
  MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&r), 2);
  RECT unit = {0, 0, 4, 8};  // dialog units per base unit, in pixels
  MapDialogRect(dialog, &unit);
  return {MulDiv(r.left, 4, unit.right), MulDiv(r.top, 8, unit.bottom), MulDiv(r.right, 4, unit.right),
          MulDiv(r.bottom, 8, unit.bottom)};
}

// The screen as it stands, into the build folder (a test artefact).
void screenshot(const std::string& unix_path) {
  EXPECT_TRUE(window_driver::screenshot(unix_path)) << "no screenshot at " << unix_path;
}

}  // namespace

TEST(CheckHealthDialogWindow, OpensFromItsTemplateAndRunsTheCheck) {
  if (!have_display()) GTEST_SKIP() << "no display (DISPLAY unset)";
  sim::ParallelPortModel printer(sim::ParallelPortModel::kLpt1);
  ASSERT_TRUE(printer.control("status 16"));
  platform::set_port_io(&printer);

  CCheckHealthDlg::Copies copies;
  copies.port = "LPT1";
  copies.device_name = "RX10";
  copies.check_health_text = "Interactive Check : Canceled";
  copies.service_object_version = 1007001;
  CCheckHealthDlg dialog(copies);

  std::atomic<bool> driven{false};
  std::thread user([&] {
    HWND dlg = wait_for_window("#32770", kCaption);
    ASSERT_NE(dlg, nullptr) << "the dialog did not open";
    // Whatever fails below, the dialog is closed and its boxes answered, so the test ends.
    struct Closer {
      HWND dlg;
      std::atomic<bool>& driven;
      ~Closer() {
        if (driven) return;
        PostMessageA(dlg, WM_COMMAND, IDCANCEL, 0);
        for (int i = 0; i < 250 && IsWindow(dlg); ++i) {
          if (HWND box = FindWindowA("#32770", "RiruvURU")) PostMessageA(box, WM_COMMAND, IDOK, 0);
          std::this_thread::sleep_for(20ms);
        }
      }
    } closer{dlg, driven};
    const LONG style = GetWindowLongA(dlg, GWL_STYLE);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_EQ(window_text(dlg), kCaption);
    LOGFONTA font = {};
    GetObjectA(reinterpret_cast<HFONT>(SendMessageA(dlg, WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_STREQ(font.lfFaceName, "Arial");

    struct Item {
      int id;
      const char* text;
      RECT rect;  // in dialog units
      bool enabled;
    };
    const Item items[] = {
        {IDC_CHECKHEALTH_START, "&Start", {122, 26, 164, 38}, true},
        {IDC_CHECKHEALTH_CLOSE, "&Close", {122, 45, 164, 57}, true},
        {IDC_RADIO_RECEIPT, "&Receipt", {26, 28, 66, 38}, true},
        {IDC_RADIO_JOURNAL, "&Journal", {26, 39, 65, 49}, false},
        {IDC_RADIO_SLIP, "&Slip", {26, 50, 54, 60}, false},
        {IDC_EDIT_RESULT, "", {14, 75, 179, 88}, true},
    };
    for (const Item& it : items) {
      HWND w = GetDlgItem(dlg, it.id);
      ASSERT_NE(w, nullptr) << it.id;
      EXPECT_EQ(window_text(w), it.text) << it.id;
      EXPECT_EQ(IsWindowEnabled(w) != 0, it.enabled) << it.id;
      const RECT r = template_rect(dlg, it.id);
      // Pixel rounding moves an edge by at most one unit.
      EXPECT_NEAR(r.left, it.rect.left, 1) << it.id;
      EXPECT_NEAR(r.top, it.rect.top, 1) << it.id;
      EXPECT_NEAR(r.right, it.rect.right, 1) << it.id;
      EXPECT_NEAR(r.bottom, it.rect.bottom, 1) << it.id;
    }
    EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_RADIO_RECEIPT), static_cast<UINT>(BST_CHECKED));
    EXPECT_NE(GetWindowLongA(GetDlgItem(dlg, IDC_EDIT_RESULT), GWL_STYLE) & ES_AUTOHSCROLL, 0);

    // Start: the check runs and the result box says so.
    press(dlg, IDC_CHECKHEALTH_START);
    EXPECT_TRUE(wait_for_text(GetDlgItem(dlg, IDC_EDIT_RESULT), "OPOS_SUCCESS"));
    screenshot(QORVA_SCREENSHOT_DIR "/check_health_dialog.png");

    // Close: the report box, owned by the dialog, then the dialog ends.
    press(dlg, IDC_CHECKHEALTH_CLOSE);
    HWND box = wait_for_window("#32770", "RiruvURU");
    ASSERT_NE(box, nullptr) << "no report box";
    EXPECT_EQ(GetWindow(box, GW_OWNER), dlg);
    EXPECT_EQ(window_text(GetDlgItem(box, 0xFFFF)),
              "CheckHealth method successful.\n\nCheckHealthText = Interactive Check : Complete\n"
              "ResultCodeExtended = 0");
    screenshot(QORVA_SCREENSHOT_DIR "/check_health_report.png");
    press(box, IDOK);
    driven = true;
  });

  const int result = platform::run_dialog(dialog);
  user.join();
  platform::set_port_io(nullptr);
  ASSERT_TRUE(driven);
  EXPECT_EQ(result, IDC_CHECKHEALTH_CLOSE);
  // The status request, then the test receipt, all through the dialog's own parallel link.
  const std::string text =
      "Interactive Check!\nXXXXX OPOS \nServiceObjectVersion = 1007001\nDeviceName = RX10\n";
  sim::Bytes expected = {0x10, 0x04, 0x01};
  expected.insert(expected.end(), text.begin(), text.end());
  expected.insert(expected.end(), {0x1D, 0x56, 0x42, 0x00});
  EXPECT_EQ(printer.received(), expected);
}

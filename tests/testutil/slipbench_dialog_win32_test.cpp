// slipbench.exe's dialog under Wine, driven from the test as a user would (window messages
// posted to its buttons), with a screenshot kept in the build folder: the template as the
// program carries it, the dialog as it opens, and every button's bytes at the virtual printer.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "testutil/win32/resource.h"
#include "tests/testutil/win32_child.h"
#include "tests/testutil/win32_env.h"
#include "tests/support/window_driver.h"

namespace {

using namespace slipbench_test;
using window_driver::have_display;
using window_driver::press;
using window_driver::wait_for_window;
using window_driver::window_text;

constexpr const char* kCaption = "Printer OPOS Test Utility";

// One item of a dialog template, as the program's resources hold it.
struct TemplateItem {
  DWORD style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  DWORD id = 0;
  WORD class_ordinal = 0;  // 0x80 button, 0x82 static, 0x85 combo box; 0 for a named class
  std::string class_name;
  std::string text;
};
struct DialogTemplate {
  DWORD style = 0, ex_style = 0;
  short cx = 0, cy = 0;
  std::string title, font;
  WORD point_size = 0;
  std::vector<TemplateItem> items;
};

std::string narrow(const WORD*& p) {
  std::string s;
  for (; *p; ++p) s += static_cast<char>(*p);
  ++p;
  return s;
}
// A name or an ordinal: 0, FFFF and the ordinal, or a string.
std::string name_or_ordinal(const WORD*& p, WORD* ordinal) {
  if (*p == 0) {
    ++p;
    return {};
  }
  if (*p == 0xFFFF) {
    if (ordinal) *ordinal = p[1];
    p += 2;
    return {};
  }
  return narrow(p);
}

// The extended dialog template with the given id in the module.
DialogTemplate read_template(HMODULE module, int id) {
  DialogTemplate t;
  HRSRC res = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(5));  // RT_DIALOG
  if (!res) return t;
  const auto* base = static_cast<const BYTE*>(LockResource(LoadResource(module, res)));
  const WORD* p = reinterpret_cast<const WORD*>(base);
  if (p[0] != 1 || p[1] != 0xFFFF) return t;  // not an extended template
  auto dword = [](const WORD* w) { return static_cast<DWORD>(w[0]) | static_cast<DWORD>(w[1]) << 16; };
  t.ex_style = dword(p + 4);
  t.style = dword(p + 6);
  const WORD count = p[8];
  t.cx = static_cast<short>(p[11]);
  t.cy = static_cast<short>(p[12]);
  p += 13;
  name_or_ordinal(p, nullptr);  // menu
  name_or_ordinal(p, nullptr);  // class
  t.title = narrow(p);
  if (t.style & DS_SETFONT) {
    t.point_size = p[0];
    p += 3;  // size, weight, italic and charset
    t.font = narrow(p);
  }
  for (WORD i = 0; i < count; ++i) {
    p = reinterpret_cast<const WORD*>(base + ((reinterpret_cast<const BYTE*>(p) - base + 3) & ~3));
    TemplateItem item;
    item.style = dword(p + 4);
    item.x = static_cast<short>(p[6]);
    item.y = static_cast<short>(p[7]);
    item.cx = static_cast<short>(p[8]);
    item.cy = static_cast<short>(p[9]);
    item.id = dword(p + 10);
    p += 12;
    item.class_name = name_or_ordinal(p, &item.class_ordinal);
    if (lstrcmpiA(item.class_name.c_str(), "Static") == 0) item.class_ordinal = 0x82;  // the same class
    item.text = name_or_ordinal(p, nullptr);
    const WORD extra = *p++;
    p = reinterpret_cast<const WORD*>(reinterpret_cast<const BYTE*>(p) + extra);
    t.items.push_back(item);
  }
  return t;
}

// The screen as it stands, into the build folder (a test artefact).
void screenshot(const std::string& unix_path) {
  EXPECT_TRUE(window_driver::screenshot(unix_path)) << "no screenshot at " << unix_path;
}

bool wait_until(const std::function<bool()>& pred, DWORD timeout_ms = 20000) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < timeout_ms) {
    if (pred()) return true;
    Sleep(50);
  }
  return pred();
}

#ifdef SLIPBENCH_STANDIN_LOG
// The calls the test build's control saw, as "invoke <dispid> <kind>" lines and the rest.
std::vector<std::string> call_log(const std::string& file) {
  std::vector<std::string> lines;
  const std::string text = read_file(file);
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  return lines;
}
std::vector<std::string> invokes_of(const std::vector<std::string>& log, std::initializer_list<int> ids) {
  std::vector<std::string> out;
  for (const std::string& l : log)
    for (int id : ids)
      if (l.rfind("invoke " + std::to_string(id) + " ", 0) == 0) out.push_back(l);
  return out;
}
#endif

// The program's dialog once it is shown: a dialog is created hidden and shown after its
// start handler has run (the control made, the devices listed).
HWND wait_for_dialog() {
  HWND dlg = nullptr;
  wait_until([&] {
    dlg = FindWindowA("#32770", kCaption);
    return dlg && IsWindowVisible(dlg);
  });
  return dlg && IsWindowVisible(dlg) ? dlg : nullptr;
}

// The text of a message box the program shows, if any.
std::string shown_message() {
  HWND box = FindWindowA("#32770", "Slipbench");
  return box ? window_text(GetDlgItem(box, 0xFFFF)) : "(no message)";
}

class SlipbenchDialogTest : public Win32PrinterTest {
 protected:
  void SetUp() override {
    if (!have_display()) GTEST_SKIP() << "no display (DISPLAY unset)";
    Win32PrinterTest::SetUp();
    if (IsSkipped()) return;
    DeleteFileA(file("calls").c_str());
    SetEnvironmentVariableA("SOURCE_DATE_EPOCH", "1700000000");
    SetEnvironmentVariableA("SLIPBENCH_STANDIN_LOG", file("calls").c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableA("SOURCE_DATE_EPOCH", nullptr);
    SetEnvironmentVariableA("SLIPBENCH_STANDIN_LOG", nullptr);
    Win32PrinterTest::TearDown();
  }
};

TEST_F(SlipbenchDialogTest, TheProgramCarriesTheTemplatesIconAndStrings) {
  HMODULE exe = LoadLibraryExA(dos_path(SLIPBENCH_PROGRAM).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(exe, nullptr) << GetLastError();
  const DialogTemplate t = read_template(exe, IDD_SLIPBENCH_DIALOG);
  EXPECT_EQ(t.title, kCaption);
  EXPECT_EQ(t.cx, 188);
  EXPECT_EQ(t.cy, 183);
  EXPECT_EQ(t.font, "MS Shell Dlg");
  EXPECT_EQ(t.point_size, 8);
  EXPECT_EQ(t.style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX), static_cast<DWORD>(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX));
  struct Want {
    DWORD id;
    WORD cls;
    const char* text;
    short x, y, cx, cy;
    DWORD style_set, style_clear;
  };
  const Want want[] = {
      {IDOK, 0x80, "OK", 7, 168, 17, 8, BS_DEFPUSHBUTTON, WS_VISIBLE},
      {IDCANCEL, 0x80, "Exit", 131, 160, 50, 16, WS_VISIBLE, 0},
      {IDC_POSPRINTER1, 0x82, "", 175, 170, 6, 6, 0, WS_VISIBLE},
      {IDC_COMBO_DEVICE, 0x85, "", 54, 12, 74, 65, CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_VISIBLE, 0},
      {static_cast<DWORD>(IDC_STATIC), 0x82, "Device Name", 6, 12, 44, 14, WS_VISIBLE, 0},
      {IDC_BUTTON_OPEN, 0x80, "OPEN", 132, 12, 50, 16, WS_VISIBLE, 0},
      {IDC_BUTTON_NORMAL, 0x80, "Normal Printing", 40, 75, 105, 16, WS_VISIBLE, 0},
      {IDC_BUTTON_BARCODE, 0x80, "Print Barcode", 40, 105, 105, 16, WS_VISIBLE, 0},
      {IDC_BUTTON_BITMAP, 0x80, "Print Bitmap", 40, 135, 105, 16, WS_VISIBLE, 0},
      {IDC_BUTTON_CHECKHEALTH, 0x80, "CheckHealth", 40, 45, 105, 16, WS_VISIBLE, 0},
  };
  ASSERT_EQ(t.items.size(), std::size(want));
  for (size_t i = 0; i < t.items.size(); ++i) {
    const TemplateItem& it = t.items[i];
    const Want& w = want[i];
    EXPECT_EQ(static_cast<WORD>(it.id), static_cast<WORD>(w.id)) << i;
    EXPECT_EQ(it.class_ordinal, w.cls) << w.text;
    EXPECT_EQ(it.text, w.text) << i;
    EXPECT_EQ(it.x, w.x) << w.text;
    EXPECT_EQ(it.y, w.y) << w.text;
    EXPECT_EQ(it.cx, w.cx) << w.text;
    EXPECT_EQ(it.cy, w.cy) << w.text;
    EXPECT_EQ(it.style & w.style_set, w.style_set) << w.text;
    EXPECT_EQ(it.style & w.style_clear, 0u) << w.text;
  }
  EXPECT_EQ(read_template(exe, IDD_ABOUTBOX).title, "About Slipbench");
  char about[64] = {};
  LoadStringA(exe, IDS_ABOUTBOX, about, sizeof about);
  EXPECT_STREQ(about, "&About Slipbench...");
  EXPECT_NE(FindResourceA(exe, MAKEINTRESOURCEA(IDR_MAINFRAME), MAKEINTRESOURCEA(14)), nullptr);  // RT_GROUP_ICON
  FreeLibrary(exe);
}

TEST_F(SlipbenchDialogTest, OpensListsThePrintersAndRunsEveryButton) {
  Child child(SLIPBENCH_PROGRAM, "");
  ASSERT_TRUE(child.started());
  HWND dlg = wait_for_dialog();
  ASSERT_NE(dlg, nullptr) << "the dialog did not open";
  // Whatever fails below, the child is ended with the test (its destructor).

  // As it opens: the job buttons disabled, the hidden OK and control place, the icons.
  for (int id : {IDC_BUTTON_NORMAL, IDC_BUTTON_BARCODE, IDC_BUTTON_BITMAP, IDC_BUTTON_CHECKHEALTH})
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, id))) << id;
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, IDC_BUTTON_OPEN)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg, IDOK)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg, IDC_POSPRINTER1)));
  EXPECT_EQ(window_text(GetDlgItem(dlg, IDC_BUTTON_NORMAL)), "Normal Printing");
  // Item positions in dialog units, from the client area's 188 x 183 units.
  RECT client;
  GetClientRect(dlg, &client);
  auto units = [&](int id) {
    RECT r;
    GetWindowRect(GetDlgItem(dlg, id), &r);
    MapWindowPoints(HWND_DESKTOP, dlg, reinterpret_cast<POINT*>(&r), 2);
    return RECT{MulDiv(r.left, 188, client.right), MulDiv(r.top, 183, client.bottom),
                MulDiv(r.right, 188, client.right), MulDiv(r.bottom, 183, client.bottom)};
  };
  const RECT open = units(IDC_BUTTON_OPEN), exit = units(IDCANCEL);
  EXPECT_NEAR(open.left, 132, 1);
  EXPECT_NEAR(open.top, 12, 1);
  EXPECT_NEAR(exit.right, 181, 1);
  EXPECT_NEAR(exit.bottom, 176, 1);

  // The registered printers, sorted.
  HWND combo = GetDlgItem(dlg, IDC_COMBO_DEVICE);
  const int count = static_cast<int>(SendMessageA(combo, CB_GETCOUNT, 0, 0));
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    // (Wine hands another process's ANSI request the wide text: ask for that.)
    wchar_t name[256] = {};
    if (SendMessageW(combo, CB_GETLBTEXTLEN, i, 0) >= 255) continue;
    SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(name));
    char ansi[512] = {};
    WideCharToMultiByte(CP_ACP, 0, name, -1, ansi, sizeof ansi, nullptr, nullptr);
    names.push_back(ansi);
  }
  EXPECT_NE(std::find(names.begin(), names.end(), kDevice), names.end()) << ::testing::PrintToString(names);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return lstrcmpiA(a.c_str(), b.c_str()) < 0;
  }));
  screenshot(QORVA_SCREENSHOT_DIR "/slipbench_dialog.png");

  // The about box from the system menu's command.
  PostMessageA(dlg, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
  HWND about = wait_for_window("#32770", "About Slipbench", 10000);
  ASSERT_NE(about, nullptr);
  bool has_line = false;
  for (HWND c = GetWindow(about, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    has_line = has_line || window_text(c) == "Slipbench Version 1.0";
  EXPECT_TRUE(has_line);
  press(about, IDOK);
  ASSERT_TRUE(wait_until([&] { return !IsWindow(about); }));

  // OPEN on the test's printer enables the jobs.
  ASSERT_NE(SendMessageA(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(kDevice.c_str())),
            CB_ERR);
  press(dlg, IDC_BUTTON_OPEN);
  ASSERT_TRUE(wait_until([&] { return IsWindowEnabled(GetDlgItem(dlg, IDC_BUTTON_NORMAL)) != 0; }))
      << "the open sequence did not succeed: " << shown_message();
  for (int id : {IDC_BUTTON_BARCODE, IDC_BUTTON_BITMAP, IDC_BUTTON_CHECKHEALTH})
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, id))) << id;
  EXPECT_EQ(window_text(combo), kDevice);
  screenshot(QORVA_SCREENSHOT_DIR "/slipbench_dialog_ready.png");

  const Bytes image = logo();
  const Bytes receipt = sample_receipt(image, "November 14, 2023  PM 10:13");
  press(dlg, IDC_BUTTON_NORMAL);
  Bytes got = received([&](const Bytes& b) { return contains(b, receipt); });
  EXPECT_TRUE(contains(got, image)) << "the logo's registration";
  EXPECT_TRUE(contains(got, receipt)) << "the sample receipt";

  press(dlg, IDC_BUTTON_BARCODE);
  got = received([&](const Bytes& b) { return contains(b, barcode_sheet()); });
  EXPECT_TRUE(contains(got, barcode_sheet())) << "the barcode sheet";

  EXPECT_GT(position(got, kPartialCut, position(got, barcode_sheet())), 0) << "the sheet's cut";

  press(dlg, IDC_BUTTON_BITMAP);
  auto bitmap_after_sheet = [&](const Bytes& b) {
    return position(b, bitmap_job(image), position(b, barcode_sheet())) > 0;
  };
  got = received(bitmap_after_sheet);
  EXPECT_TRUE(bitmap_after_sheet(got)) << "the bitmap job, after the sheet";

  // CheckHealth: the service object's own dialog, then its report box.
  press(dlg, IDC_BUTTON_CHECKHEALTH);
  HWND health = wait_for_window("#32770", "Printer Check Health Interactive", 10000);
  ASSERT_NE(health, nullptr);
  press(health, 1);  // Start
  EXPECT_TRUE(window_driver::wait_for_text(GetDlgItem(health, 204), "OPOS_SUCCESS", 10000));
  press(health, 2);  // Close
  HWND report = wait_for_window("#32770", "RiruvURU", 10000);
  ASSERT_NE(report, nullptr);
  press(report, IDOK);
  got = received([&](const Bytes& b) { return contains(b, kStatusQuery + kHealthReceipt); });
  EXPECT_TRUE(contains(got, kStatusQuery + kHealthReceipt)) << "the health check, after the other jobs' output";
  ASSERT_TRUE(wait_until([&] { return !IsWindow(health); }));

  // Escape (the Exit command) releases and closes the device, then ends the program.
  EXPECT_EQ(FindWindowA("#32770", "Slipbench"), nullptr) << "no message was shown";
  PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  EXPECT_EQ(child.wait(20000), 0);
#ifdef SLIPBENCH_STANDIN_LOG
  const auto log = call_log(file("calls"));
  // The control took the template's persisted state.
  EXPECT_NE(std::find(log.begin(), log.end(), "load 00 00 00 00 00 09 00 00 EE 00 00 00 09 01 00 00"), log.end());
  const auto exits = invokes_of(log, {38, 35});
  EXPECT_EQ(exits, (std::vector<std::string>{"invoke 38 1", "invoke 35 1"}));
#endif
}

TEST_F(SlipbenchDialogTest, EnterEndsTheDialogWithoutReleasingOrClosing) {
  Child child(SLIPBENCH_PROGRAM, "");
  ASSERT_TRUE(child.started());
  HWND dlg = wait_for_dialog();
  ASSERT_NE(dlg, nullptr);
  HWND combo = GetDlgItem(dlg, IDC_COMBO_DEVICE);
  SendMessageA(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(kDevice.c_str()));
  press(dlg, IDC_BUTTON_OPEN);
  ASSERT_TRUE(wait_until([&] { return IsWindowEnabled(GetDlgItem(dlg, IDC_BUTTON_NORMAL)) != 0; }))
      << "the open sequence did not succeed: " << shown_message();
  PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_EQ(child.wait(20000), 0);
#ifdef SLIPBENCH_STANDIN_LOG
  EXPECT_TRUE(invokes_of(call_log(file("calls")), {38, 35}).empty());
#endif
}

}  // namespace

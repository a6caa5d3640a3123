// The Windows default hook for real: a message box and a dialog from this program's own
// template are shown on the display and driven from a second thread as a user would.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui.h"
#include "tests/support/window_driver.h"

namespace {

using platform::DialogLogic;
using platform::DialogView;
using platform::MessageBoxSpec;
using platform::MsgAnswer;
using platform::MsgButtons;

using window_driver::have_display;
using window_driver::press;
using window_driver::wait_for_text;
using window_driver::window_text;

// Waits for a top-level dialog window with this caption.
HWND find_dialog(const char* caption) { return window_driver::wait_for_window("#32770", caption); }

// Closes whatever windows the thread still shows, so that a failed step never leaves a box or
// dialog waiting for a person.
BOOL CALLBACK cancel_window(HWND h, LPARAM) {
  PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  PostMessageA(h, WM_CLOSE, 0, 0);
  return TRUE;
}

void close_all_of(DWORD thread_id) { EnumThreadWindows(thread_id, cancel_window, 0); }

// Runs `drive` on a second thread while the calling thread shows the box or dialog.
class Driver {
 public:
  template <class F>
  explicit Driver(F drive) : owner_(GetCurrentThreadId()) {
    worker_ = std::thread([this, drive] {
      ok_ = drive();
      if (!ok_) close_all_of(owner_);
    });
  }
  ~Driver() { join(); }
  bool join() {
    if (worker_.joinable()) worker_.join();
    return ok_;
  }

 private:
  DWORD owner_;
  std::atomic<bool> ok_{false};
  std::thread worker_;
};

TEST(Win32UiHook, MessageBoxShowsItsTextAndReturnsThePressedButton) {
  if (!have_display()) GTEST_SKIP() << "no display (DISPLAY unset)";
  platform::UiHook* prev = platform::set_ui_hook(nullptr);

  std::string seen;
  Driver driver([&] {
    HWND box = find_dialog("Qorva box test");
    if (!box) return false;
    seen = window_text(GetDlgItem(box, 65535));  // a box's text is its static control 65535
    return press(box, IDCANCEL);
  });
  MessageBoxSpec spec;
  spec.caption = "Qorva box test";
  spec.text = "Cover open?";
  spec.buttons = MsgButtons::OkCancel;
  const MsgAnswer answer = platform::message_box(spec);
  EXPECT_TRUE(driver.join());
  EXPECT_EQ(answer, MsgAnswer::Cancel);
  EXPECT_EQ(seen, "Cover open?");
  platform::set_ui_hook(prev);
}

TEST(Win32UiHook, Utf8BoxShowsTextTheCodePageCannot) {
  if (!have_display()) GTEST_SKIP() << "no display (DISPLAY unset)";
  platform::UiHook* prev = platform::set_ui_hook(nullptr);
  std::wstring seen;
  Driver driver([&] {
    HWND box = find_dialog("Qorva UTF-8 test");
    if (!box) return false;
    wchar_t buf[64] = {};
    GetWindowTextW(GetDlgItem(box, 65535), buf, 64);
    seen = buf;
    return press(box, IDOK);
  });
  MessageBoxSpec spec;
  spec.caption = "Qorva UTF-8 test";
  spec.text = "OLE \xE5\x88\x9D\xE5\xA7\x8B\xE5\x8C\x96";  // three characters outside code page 1252
  spec.utf8 = true;
  EXPECT_EQ(platform::message_box(spec), MsgAnswer::Ok);
  EXPECT_TRUE(driver.join());
  EXPECT_EQ(seen, L"OLE \x521D\x59CB\x5316");
  platform::set_ui_hook(prev);
}

class StartLogic : public DialogLogic {
 public:
  std::vector<int> commands;
  std::string read_at_start;

  int template_id() const override { return 300; }
  std::string caption() const override { return "Qorva hook test"; }
  void on_init(DialogView& v) override {
    v.set_item_text(204, "ready");
    v.check_item(201, true);
  }
  void on_command(int id, DialogView& v) override {
    commands.push_back(id);
    if (id == 1) {
      read_at_start = v.item_text(204);
      v.set_item_text(204, "OPOS_SUCCESS");
    } else if (id == IDCANCEL) {
      v.end(7);
    }
  }
};

TEST(Win32UiHook, DialogFromTheTemplateSeesTheButtonsPressed) {
  if (!have_display()) GTEST_SKIP() << "no display (DISPLAY unset)";
  platform::UiHook* prev = platform::set_ui_hook(nullptr);

  std::string initial;
  bool radio_checked = false;
  Driver driver([&] {
    HWND dlg = find_dialog("Qorva hook test");
    if (!dlg) return false;
    HWND edit = GetDlgItem(dlg, 204);
    if (!wait_for_text(edit, "ready")) return false;
    initial = window_text(edit);
    radio_checked = SendMessageA(GetDlgItem(dlg, 201), BM_GETCHECK, 0, 0) == BST_CHECKED;
    // Posted, not sent: a handler that opens a box would block a sent click.
    press(dlg, 1);
    if (!wait_for_text(edit, "OPOS_SUCCESS")) return false;
    return press(dlg, 2);
  });
  StartLogic logic;
  const int result = platform::run_dialog(logic);
  EXPECT_TRUE(driver.join());
  EXPECT_EQ(result, 7);
  EXPECT_EQ(initial, "ready");
  EXPECT_TRUE(radio_checked);
  EXPECT_EQ(logic.commands, (std::vector<int>{1, IDCANCEL}));
  EXPECT_EQ(logic.read_at_start, "ready");
  platform::set_ui_hook(prev);
}

// The window's view of boxes, states and timers, and the notifications it passes on.
class BoxesLogic : public DialogLogic {
 public:
  std::vector<std::string> heard;  // on the dialog's thread; read after the dialog ends
  std::vector<std::string> combo, list;
  int exact = -2, missing = -2, chosen = -2;

  int template_id() const override { return 301; }
  std::string caption() const override { return "Qorva boxes test"; }
  void on_init(DialogView& v) override {
    for (const char* e : {"USB", "com1", "LPT1", "COM1"}) v.add_entry(10, e);
    for (const char* e : {"19200", "110"}) v.add_entry(12, e);
    for (int i = 0; i < v.entry_count(10); ++i) combo.push_back(v.entry_text(10, i));
    for (int i = 0; i < v.entry_count(12); ++i) list.push_back(v.entry_text(12, i));
    exact = v.find_entry(10, "COM1");
    missing = v.find_entry(10, "Keyboard");
    v.select_entry(10, exact);
    chosen = v.selection(10);
    v.remove_entry(10, v.find_entry(10, "USB"));
    v.show_item(5, false);
    v.start_timer(7, 100);
  }
  void on_command(int id, DialogView& v) override {
    heard.push_back("command " + std::to_string(id) + (v.item_checked(id) ? " checked" : ""));
    if (id == 2) v.end(2);
  }
  void on_notify(int item, platform::Notify what, DialogView& v) override {
    std::string text = v.item_text(item);
    if (item == 12) text = v.entry_text(12, v.selection(12));
    heard.push_back("notify " + std::to_string(item) + " " + std::to_string(static_cast<int>(what)) + " " + text);
  }
  void on_timer(int id, DialogView& v) override {
    if (v.item_enabled(11)) heard.push_back("timer " + std::to_string(id));
    v.enable_item(11, false);
    v.stop_timer(id);
  }
};

TEST(Win32UiHook, BoxesStatesNotificationsAndTimersReachTheLogic) {
  if (!have_display()) GTEST_SKIP() << "no display (DISPLAY unset)";
  platform::UiHook* prev = platform::set_ui_hook(nullptr);
  std::string combo_text;
  bool edit_disabled = false, stop_hidden = false;
  Driver driver([&] {
    HWND dlg = find_dialog("Qorva boxes test");
    if (!dlg) return false;
    combo_text = window_text(GetDlgItem(dlg, 10));
    stop_hidden = (GetWindowLongA(GetDlgItem(dlg, 5), GWL_STYLE) & WS_VISIBLE) == 0;
    for (int i = 0; i < 250 && IsWindowEnabled(GetDlgItem(dlg, 11)); ++i) Sleep(20);  // the timer
    edit_disabled = !IsWindowEnabled(GetDlgItem(dlg, 11));
    HWND combo = GetDlgItem(dlg, 10);
    SendMessageA(combo, CB_SETCURSEL, 2, 0);
    PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(10, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    HWND list = GetDlgItem(dlg, 12);
    SendMessageA(list, LB_SETCURSEL, 1, 0);
    PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(12, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    SendMessageA(GetDlgItem(dlg, 4), BM_SETCHECK, BST_CHECKED, 0);
    press(dlg, 4);
    return press(dlg, 2);
  });
  BoxesLogic logic;
  EXPECT_EQ(platform::run_dialog(logic), 2);
  EXPECT_TRUE(driver.join());
  // The template sorts the combo box (ignoring case); the list box keeps the order given.
  ASSERT_EQ(logic.combo.size(), 4u);
  EXPECT_EQ(logic.combo[0].size(), 4u);
  EXPECT_EQ(logic.combo[2], "LPT1");
  EXPECT_EQ(logic.combo[3], "USB");
  EXPECT_EQ(logic.list, (std::vector<std::string>{"19200", "110"}));
  EXPECT_EQ(logic.combo[static_cast<size_t>(logic.exact)], "COM1");  // exact, case included
  EXPECT_EQ(logic.missing, -1);
  EXPECT_EQ(logic.chosen, logic.exact);
  EXPECT_EQ(combo_text, "COM1");
  EXPECT_TRUE(stop_hidden);
  EXPECT_TRUE(edit_disabled);
  EXPECT_EQ(logic.heard, (std::vector<std::string>{"timer 7", "notify 10 0 LPT1", "notify 12 0 110",
                                                   "command 4 checked", "command 2"}));
  platform::set_ui_hook(prev);
}

TEST(Win32UiHook, DialogWithAMissingTemplateFails) {
  platform::UiHook* prev = platform::set_ui_hook(nullptr);
  struct Missing : StartLogic {
    int template_id() const override { return 4321; }
  } logic;
  EXPECT_EQ(platform::run_dialog(logic), -1);
  EXPECT_TRUE(logic.commands.empty());
  platform::set_ui_hook(prev);
}

}  // namespace

// The Windows default hook for real: a message box and a dialog from this program's own
// template are shown on the display and driven from a second thread as a user would.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui.h"
#include "tests/wine_desktop/window_driver.h"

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

// The default user-interface hook on Windows: MessageBoxA, and modal dialogs from the .rc
// templates of the module that holds them (DialogBoxParamA), driven by their DialogLogic.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/ui.h"

namespace platform {

namespace {

// Which kind of box a control is, for the messages that differ between the two.
enum class BoxKind { None, Combo, List };

BoxKind box_kind(HWND control) {
  char cls[32] = {};
  if (!control || !GetClassNameA(control, cls, sizeof cls)) return BoxKind::None;
  if (lstrcmpiA(cls, "ComboBox") == 0) return BoxKind::Combo;
  if (lstrcmpiA(cls, "ListBox") == 0) return BoxKind::List;
  return BoxKind::None;
}

class WindowDialogView : public DialogView {
 public:
  void attach(HWND hwnd) { hwnd_ = hwnd; }
  bool attached() const { return hwnd_ != nullptr; }

  void set_item_text(int item, const std::string& text) override {
    SetDlgItemTextA(hwnd_, item, text.c_str());
  }
  std::string item_text(int item) const override {
    const int len = GetWindowTextLengthA(GetDlgItem(hwnd_, item));
    if (len <= 0) return {};
    std::vector<char> buf(static_cast<size_t>(len) + 1);
    const UINT got = GetDlgItemTextA(hwnd_, item, buf.data(), len + 1);
    return std::string(buf.data(), got);
  }
  void check_item(int item, bool checked) override {
    CheckDlgButton(hwnd_, item, checked ? BST_CHECKED : BST_UNCHECKED);
  }
  bool item_checked(int item) const override {
    return IsDlgButtonChecked(hwnd_, item) == BST_CHECKED;
  }

  int add_entry(int item, const std::string& text) override {
    const LRESULT r = send(item, CB_ADDSTRING, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    return r < 0 ? -1 : static_cast<int>(r);
  }
  void remove_entry(int item, int index) override {
    if (index >= 0) send(item, CB_DELETESTRING, LB_DELETESTRING, static_cast<WPARAM>(index), 0);
  }
  void clear_entries(int item) override { send(item, CB_RESETCONTENT, LB_RESETCONTENT, 0, 0); }
  int entry_count(int item) const override {
    const LRESULT r = send(item, CB_GETCOUNT, LB_GETCOUNT, 0, 0);
    return r < 0 ? 0 : static_cast<int>(r);
  }
  std::string entry_text(int item, int index) const override {
    if (index < 0) return {};
    const LRESULT len = send(item, CB_GETLBTEXTLEN, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (len < 0) return {};
    std::vector<char> buf(static_cast<size_t>(len) + 1);
    const LRESULT got = send(item, CB_GETLBTEXT, LB_GETTEXT, static_cast<WPARAM>(index),
                             reinterpret_cast<LPARAM>(buf.data()));
    return got < 0 ? std::string() : std::string(buf.data(), static_cast<size_t>(got));
  }
  int find_entry(int item, const std::string& text) const override {
    // CB_FINDSTRINGEXACT ignores case; the names compared here do not.
    const int n = entry_count(item);
    for (int i = 0; i < n; ++i)
      if (entry_text(item, i) == text) return i;
    return -1;
  }
  int selection(int item) const override {
    const LRESULT r = send(item, CB_GETCURSEL, LB_GETCURSEL, 0, 0);
    return r < 0 ? -1 : static_cast<int>(r);
  }
  void select_entry(int item, int index) override {
    send(item, CB_SETCURSEL, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }

  void enable_item(int item, bool enabled) override { EnableWindow(GetDlgItem(hwnd_, item), enabled); }
  bool item_enabled(int item) const override { return IsWindowEnabled(GetDlgItem(hwnd_, item)) != 0; }
  void show_item(int item, bool shown) override {
    ShowWindow(GetDlgItem(hwnd_, item), shown ? SW_SHOWNA : SW_HIDE);
  }
  bool item_shown(int item) const override {
    return (GetWindowLongA(GetDlgItem(hwnd_, item), GWL_STYLE) & WS_VISIBLE) != 0;
  }

  void start_timer(int id, unsigned period_ms) override {
    SetTimer(hwnd_, static_cast<UINT_PTR>(id), period_ms, nullptr);
  }
  void stop_timer(int id) override { KillTimer(hwnd_, static_cast<UINT_PTR>(id)); }
  void show_dialog(bool shown) override { ShowWindow(hwnd_, shown ? SW_SHOW : SW_HIDE); }
  void end(int result) override { EndDialog(hwnd_, result); }
  void* window() const override { return hwnd_; }

 private:
  // Sends the combo box's or the list box's form of a message; -1 for any other control.
  LRESULT send(int item, UINT combo_msg, UINT list_msg, WPARAM wp, LPARAM lp) const {
    HWND control = GetDlgItem(hwnd_, item);
    switch (box_kind(control)) {
      case BoxKind::Combo: return SendMessageA(control, combo_msg, wp, lp);
      case BoxKind::List: return SendMessageA(control, list_msg, wp, lp);
      case BoxKind::None: break;
    }
    return -1;
  }

  HWND hwnd_ = nullptr;
};

struct DialogContext {
  DialogLogic* logic;
  HINSTANCE module;
  WindowDialogView view;
  HICON icon = nullptr;
};

// A control's notification as the logic knows it, if it is one the logic hears.
bool notification_of(HWND control, WORD code, Notify& what) {
  switch (box_kind(control)) {
    case BoxKind::Combo:
      switch (code) {
        case CBN_SELCHANGE: what = Notify::SelectionChanged; return true;
        case CBN_DROPDOWN: what = Notify::DropDown; return true;
        case CBN_CLOSEUP: what = Notify::CloseUp; return true;
        case CBN_EDITCHANGE: what = Notify::TextChanged; return true;
      }
      return false;
    case BoxKind::List:
      if (code == LBN_SELCHANGE) {
        what = Notify::SelectionChanged;
        return true;
      }
      return false;
    case BoxKind::None:
      if (code == EN_CHANGE) {
        char cls[16] = {};
        GetClassNameA(control, cls, sizeof cls);
        what = Notify::TextChanged;
        return lstrcmpiA(cls, "Edit") == 0;
      }
      return false;
  }
  return false;
}

INT_PTR CALLBACK dialog_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* ctx = reinterpret_cast<DialogContext*>(GetWindowLongPtrA(hwnd, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      ctx = reinterpret_cast<DialogContext*>(lp);
      SetWindowLongPtrA(hwnd, DWLP_USER, lp);
      ctx->view.attach(hwnd);
      if (const int id = ctx->logic->icon_id()) {
        ctx->icon = LoadIconA(ctx->module, MAKEINTRESOURCEA(id));
        if (ctx->icon) {
          SendMessageA(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(ctx->icon));
          SendMessageA(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(ctx->icon));
        }
      }
      ctx->logic->on_init(ctx->view);
      return TRUE;  // the system puts the focus on the first control
    }
    case WM_COMMAND: {
      if (!ctx || !ctx->view.attached()) return FALSE;
      const WORD code = HIWORD(wp);
      HWND control = reinterpret_cast<HWND>(lp);
      // Button clicks, menu commands and accelerators (no control), and IDCANCEL from Escape or
      // the system menu's close (which the dialog manager sends as a click of IDCANCEL).
      if (code == BN_CLICKED || !control) {
        ctx->logic->on_command(LOWORD(wp), ctx->view);
        return TRUE;
      }
      Notify what;
      if (notification_of(control, code, what)) {
        ctx->logic->on_notify(LOWORD(wp), what, ctx->view);
        return TRUE;
      }
      return FALSE;
    }
    case WM_TIMER:
      if (!ctx || !ctx->view.attached()) return FALSE;
      ctx->logic->on_timer(static_cast<int>(wp), ctx->view);
      return TRUE;
    case WM_PAINT:
      if (ctx && ctx->icon && IsIconic(hwnd)) {
        paint_minimised_icon(hwnd, ctx->icon);
        return TRUE;
      }
      return FALSE;
    case WM_QUERYDRAGICON:
      if (!ctx || !ctx->icon) return FALSE;
      SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, reinterpret_cast<LONG_PTR>(ctx->icon));
      return TRUE;
    default:
      return FALSE;
  }
}

// The module that holds this code: the DLL or the program the platform layer is linked into,
// whose resources carry the dialog templates.
HINSTANCE own_module() {
  HMODULE m = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&own_module), &m);
  return m;
}

std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
  return w;
}

class Win32UiHook : public UiHook {
 public:
  MsgAnswer message_box(const MessageBoxSpec& spec) override {
    const UINT type = static_cast<UINT>(spec.buttons) | static_cast<UINT>(spec.icon);
    HWND owner = static_cast<HWND>(spec.owner);
    int r;
    if (spec.utf8) {
      const std::wstring text = wide(spec.text), caption = wide(spec.caption);
      r = MessageBoxW(owner, text.c_str(), caption.empty() ? nullptr : caption.c_str(), type);
    } else {
      r = MessageBoxA(owner, spec.text.c_str(), spec.caption.empty() ? nullptr : spec.caption.c_str(),
                      type);
    }
    // 0 when the box could not be shown: nobody answered, so the default button stands.
    return r == 0 ? default_answer(spec.buttons) : static_cast<MsgAnswer>(r);
  }

  int run_dialog(DialogLogic& logic) override {
    HINSTANCE module = static_cast<HINSTANCE>(logic.resource_module());
    if (!module) module = own_module();
    DialogContext ctx{&logic, module, {}};
    const INT_PTR r = DialogBoxParamA(module, MAKEINTRESOURCEA(logic.template_id()), nullptr,
                                      dialog_proc, reinterpret_cast<LPARAM>(&ctx));
    return static_cast<int>(r);
  }
};

}  // namespace

void paint_minimised_icon(void* window, void* icon) {
  HWND hwnd = static_cast<HWND>(window);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  SendMessageA(hwnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT r;
  GetClientRect(hwnd, &r);
  const int x = (r.right - r.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (r.bottom - r.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
  DrawIcon(dc, x, y, static_cast<HICON>(icon));
  EndPaint(hwnd, &ps);
}

UiHook& default_ui_hook() {
  static Win32UiHook hook;
  return hook;
}

}  // namespace platform

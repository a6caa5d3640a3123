// The default user-interface hook on Windows: MessageBoxA, and modal dialogs from the .rc
// templates of the module that holds them (DialogBoxParamA), driven by their DialogLogic.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/ui.h"

namespace platform {

namespace {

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
  void end(int result) override { EndDialog(hwnd_, result); }
  void* window() const override { return hwnd_; }

 private:
  HWND hwnd_ = nullptr;
};

struct DialogContext {
  DialogLogic* logic;
  WindowDialogView view;
};

INT_PTR CALLBACK dialog_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* ctx = reinterpret_cast<DialogContext*>(GetWindowLongPtrA(hwnd, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      ctx = reinterpret_cast<DialogContext*>(lp);
      SetWindowLongPtrA(hwnd, DWLP_USER, lp);
      ctx->view.attach(hwnd);
      ctx->logic->on_init(ctx->view);
      return TRUE;  // the system puts the focus on the first control
    }
    case WM_COMMAND:
      // Button clicks, and IDCANCEL from Escape or the system menu's close (which the dialog
      // manager sends as a click of IDCANCEL). Notifications of other controls are not commands.
      if (ctx && ctx->view.attached() && HIWORD(wp) == BN_CLICKED) {
        ctx->logic->on_command(LOWORD(wp), ctx->view);
        return TRUE;
      }
      return FALSE;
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

class Win32UiHook : public UiHook {
 public:
  MsgAnswer message_box(const MessageBoxSpec& spec) override {
    const UINT type = static_cast<UINT>(spec.buttons) | static_cast<UINT>(spec.icon);
    const int r = MessageBoxA(static_cast<HWND>(spec.owner), spec.text.c_str(),
                              spec.caption.empty() ? nullptr : spec.caption.c_str(), type);
    // 0 when the box could not be shown: nobody answered, so the default button stands.
    return r == 0 ? default_answer(spec.buttons) : static_cast<MsgAnswer>(r);
  }

  int run_dialog(DialogLogic& logic) override {
    HINSTANCE module = static_cast<HINSTANCE>(logic.resource_module());
    if (!module) module = own_module();
    DialogContext ctx{&logic, {}};
    const INT_PTR r = DialogBoxParamA(module, MAKEINTRESOURCEA(logic.template_id()), nullptr,
                                      dialog_proc, reinterpret_cast<LPARAM>(&ctx));
    return static_cast<int>(r);
  }
};

}  // namespace

UiHook& default_ui_hook() {
  static Win32UiHook hook;
  return hook;
}

}  // namespace platform

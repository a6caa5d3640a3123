// The user-interface hook: every message box and modal dialog that the service object and the
// programs show goes through it.
// Windows default: MessageBoxA, and dialogs from the module's .rc templates (DialogBoxParamA).
// Linux default: a box is written to standard error and takes its default button; a dialog is
// opened and closed at once (its cancel command) — a library never blocks on a terminal it does
// not own. A host program (a console, posctl) or a test installs its own hook to show, record and
// answer them.
#pragma once

#include <string>

namespace platform {

// Button sets and answers carry the Win32 values (MB_*, ID*).
enum class MsgButtons { Ok = 0, OkCancel = 1, AbortRetryIgnore = 2, YesNoCancel = 3, YesNo = 4,
                        RetryCancel = 5 };
enum class MsgIcon { None = 0, Error = 0x10, Question = 0x20, Warning = 0x30, Information = 0x40 };
enum class MsgAnswer { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

struct MessageBoxSpec {
  std::string caption;  // empty: the system's default caption ("Error" on Windows)
  std::string text;
  MsgButtons buttons = MsgButtons::Ok;
  MsgIcon icon = MsgIcon::None;
  void* owner = nullptr;  // owning window (a dialog's), or none
};

// The first button of the set, which a box takes when nobody answers.
MsgAnswer default_answer(MsgButtons buttons);

// What dialog logic can do to the dialog that shows it.
class DialogView {
 public:
  virtual ~DialogView() = default;
  virtual void set_item_text(int item, const std::string& text) = 0;
  virtual std::string item_text(int item) const = 0;
  virtual void check_item(int item, bool checked) = 0;
  virtual void end(int result) = 0;
  // The dialog's window, to own the message boxes it shows.
  virtual void* window() const = 0;
};

// A modal dialog's behaviour, apart from how it is shown.
class DialogLogic {
 public:
  virtual ~DialogLogic() = default;
  // Resource id of the dialog template (Windows), and its caption.
  virtual int template_id() const = 0;
  virtual std::string caption() const = 0;
  // Module holding the template (Windows HINSTANCE); null: the module of the platform layer.
  virtual void* resource_module() const { return nullptr; }
  virtual void on_init(DialogView& view) = 0;
  // A button press or menu command; IDCANCEL (2) also stands for the system menu's close.
  virtual void on_command(int id, DialogView& view) = 0;
};

class UiHook {
 public:
  virtual ~UiHook() = default;
  virtual MsgAnswer message_box(const MessageBoxSpec& spec) = 0;
  // Runs the dialog modally; returns the result given to DialogView::end (Windows default: -1
  // when the template cannot be loaded).
  virtual int run_dialog(DialogLogic& logic) = 0;
};

// The system's own way of showing boxes and dialogs (see the top of this file), for a hook that
// handles some of them itself and hands the rest on.
UiHook& default_ui_hook();

// Installs a hook for the process (null: the default). Returns the previous one.
UiHook* set_ui_hook(UiHook* hook);
UiHook* ui_hook();  // the installed hook, or null

// Shows a box through the hook in use (or the default).
MsgAnswer message_box(const MessageBoxSpec& spec);
// Runs a dialog through the hook in use (or the default).
int run_dialog(DialogLogic& logic);

}  // namespace platform

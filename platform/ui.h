// The user-interface hook: every message box and modal dialog that the service object and the
// programs show goes through it.
// Windows default: MessageBoxA (MessageBoxW for UTF-8 text), and dialogs from the module's .rc
// templates (DialogBoxParamA), their controls' notifications and timers passed to the logic.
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
  // Caption and text are UTF-8 rather than the ANSI code page (a text in a script that the
  // code page cannot show, such as a program's string table entry).
  bool utf8 = false;
  MsgButtons buttons = MsgButtons::Ok;
  MsgIcon icon = MsgIcon::None;
  void* owner = nullptr;  // owning window (a dialog's), or none
};

// The first button of the set, which a box takes when nobody answers.
MsgAnswer default_answer(MsgButtons buttons);

// What a control tells its dialog logic, apart from a button's click (a command). Windows sends
// them as WM_COMMAND notifications (CBN_*, LBN_*, EN_*); the scripted hook sends them on request.
enum class Notify {
  SelectionChanged,  // a combo or list box's selection changed by the user (CBN_SELCHANGE, LBN_SELCHANGE)
  DropDown,          // a combo box's list is about to open (CBN_DROPDOWN)
  CloseUp,           // a combo box's list closed (CBN_CLOSEUP)
  TextChanged,       // the user changed an edit field's or an editable combo's text (EN_CHANGE, CBN_EDITCHANGE)
};

// What dialog logic can do to the dialog that shows it. Items are the template's control ids.
//
// Combo and list boxes hold a list of entries, indexed from 0; a box whose template sorts it
// (CBS_SORT, LBS_SORT; DialogLogic::sorts_entries for views without a template) places an added
// entry in order (ASCII case-insensitive, equal ones after), else at the end. item_text of a
// combo box is the text of its edit part, which for a drop-down list is the chosen entry's.
class DialogView {
 public:
  virtual ~DialogView() = default;
  virtual void set_item_text(int item, const std::string& text) = 0;
  virtual std::string item_text(int item) const = 0;
  virtual void check_item(int item, bool checked) = 0;
  virtual bool item_checked(int item) const = 0;

  // ---- combo and list boxes ----
  // Adds an entry; returns its index.
  virtual int add_entry(int item, const std::string& text) = 0;
  virtual void remove_entry(int item, int index) = 0;  // an index out of range changes nothing
  virtual void clear_entries(int item) = 0;
  virtual int entry_count(int item) const = 0;
  virtual std::string entry_text(int item, int index) const = 0;  // "" out of range
  // The first entry equal to text (exactly, case included), or -1.
  virtual int find_entry(int item, const std::string& text) const = 0;
  // The chosen entry, or -1 when none is. Choosing -1 (or an index out of range) clears the
  // choice; a combo box's edit part then shows nothing.
  virtual int selection(int item) const = 0;
  virtual void select_entry(int item, int index) = 0;

  // ---- state of controls ----
  virtual void enable_item(int item, bool enabled) = 0;
  virtual bool item_enabled(int item) const = 0;
  virtual void show_item(int item, bool shown) = 0;
  virtual bool item_shown(int item) const = 0;

  // ---- the dialog itself ----
  // A timer that calls DialogLogic::on_timer(id) every period_ms until stopped or the dialog
  // ends. Starting a running timer again restarts it with the new period.
  virtual void start_timer(int id, unsigned period_ms) = 0;
  virtual void stop_timer(int id) = 0;
  // Hides or shows the dialog's window; a hidden dialog keeps running until it ends.
  virtual void show_dialog(bool shown) = 0;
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
  // Resource id of the icon in the same module that the dialog shows in its caption and draws
  // in its place while minimised; 0: none.
  virtual int icon_id() const { return 0; }
  // Whether the template sorts this combo or list box's entries: views without a template
  // (the scripted hook, the command-line forms) sort them by it.
  virtual bool sorts_entries(int /*item*/) const { return false; }
  virtual void on_init(DialogView& view) = 0;
  // A button press or menu command; IDCANCEL (2) also stands for the system menu's close.
  virtual void on_command(int id, DialogView& view) = 0;
  // A control's notification (see Notify).
  virtual void on_notify(int /*item*/, Notify /*what*/, DialogView& /*view*/) {}
  // A timer started with DialogView::start_timer.
  virtual void on_timer(int /*id*/, DialogView& /*view*/) {}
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

// Paints a minimised dialog (window, an HWND) as the system paints one: its icon (an HICON) in
// the middle of what is left of its client area. For a dialog procedure's WM_PAINT; where there
// are no windows it does nothing.
void paint_minimised_icon(void* window, void* icon);

}  // namespace platform

// Hooks for hosts and tests: a dialog view kept in memory, and ScriptedUiHook, which records every
// message box and dialog and answers them from a script instead of a person.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace platform {

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

// A dialog without a window: each item's text, check mark, entries, choice and state live in
// memory, timers are recorded (nothing fires them by itself), end() records the result. Entries
// of the boxes that the logic says its template sorts are kept in order.
class MemoryDialogView : public DialogView {
 public:
  explicit MemoryDialogView(const DialogLogic* logic = nullptr) : logic_(logic) {}
  // The logic that says which boxes sort (null: none do).
  void set_logic(const DialogLogic* logic) { logic_ = logic; }

  void set_item_text(int item, const std::string& text) override { items_[item].text = text; }
  std::string item_text(int item) const override;
  void check_item(int item, bool checked) override {
    items_[item].checked = checked;
    items_[item].has_check = true;
  }
  bool item_checked(int item) const override;
  int add_entry(int item, const std::string& text) override;
  void remove_entry(int item, int index) override;
  void clear_entries(int item) override;
  int entry_count(int item) const override;
  std::string entry_text(int item, int index) const override;
  int find_entry(int item, const std::string& text) const override;
  int selection(int item) const override;
  void select_entry(int item, int index) override;
  void enable_item(int item, bool enabled) override { items_[item].enabled = enabled; }
  bool item_enabled(int item) const override;
  void show_item(int item, bool shown) override { items_[item].shown = shown; }
  bool item_shown(int item) const override;
  void start_timer(int id, unsigned period_ms) override { timers_[id] = period_ms; }
  void stop_timer(int id) override { timers_.erase(id); }
  void show_dialog(bool shown) override { shown_ = shown; }
  void end(int result) override;
  // Stands for the dialog's window as the owner of the boxes it shows: not null, never a handle.
  void* window() const override { return const_cast<MemoryDialogView*>(this); }

  bool ended() const { return ended_; }
  int result() const { return result_; }
  bool checked(int item) const { return item_checked(item); }
  bool dialog_shown() const { return shown_; }
  // The running timers and their periods.
  const std::map<int, unsigned>& timers() const { return timers_; }
  std::map<int, std::string> texts() const;
  std::map<int, bool> checks() const;
  std::vector<std::string> entries(int item) const;

 private:
  struct Item {
    std::string text;
    bool checked = false;
    bool has_check = false;
    std::vector<std::string> entries;
    int selection = -1;
    bool enabled = true;
    bool shown = true;
  };
  const Item* find(int item) const;

  const DialogLogic* logic_;
  std::map<int, Item> items_;
  std::map<int, unsigned> timers_;
  bool shown_ = true;
  bool ended_ = false;
  int result_ = kIdCancel;
};

// One thing that happened on the user interface, for a host that shows or logs it.
struct UiEvent {
  enum class Kind { MessageBox, DialogOpened, ItemText, ItemChecked, ButtonPressed, DialogEnded };
  Kind kind = Kind::MessageBox;
  std::string caption;  // the box's or the dialog's
  std::string text;     // the box's text, or the item's new text
  int id = 0;           // item or button id; the result for DialogEnded; the template id for
                        // DialogOpened
  bool checked = false;
  MsgButtons buttons = MsgButtons::Ok;
  MsgIcon icon = MsgIcon::None;
  MsgAnswer answer = MsgAnswer::Ok;  // what the box was answered
};

// One line describing the event, e.g. `box "RiruvURU": CheckHealth method successful. -> OK`.
std::string describe(const UiEvent& e);

class ScriptedUiHook : public UiHook {
 public:
  struct Box {
    std::string caption;
    std::string text;
    MsgButtons buttons = MsgButtons::Ok;
    MsgIcon icon = MsgIcon::None;
    bool owned = false;  // shown with an owner window (a dialog's)
    MsgAnswer answer = MsgAnswer::Ok;
  };
  struct Dialog {
    int template_id = 0;
    std::string caption;
    std::map<int, std::string> texts;                      // each item's last text
    std::vector<std::pair<int, std::string>> text_history;  // every text set, in order
    std::map<int, bool> checks;
    std::vector<int> pressed;  // the buttons pressed, IDCANCEL of the close included
    std::vector<std::string> missed;  // script steps that found nothing to act on, described
    bool ended = false;        // the logic ended it (else it was abandoned after IDCANCEL)
    int result = kIdCancel;
    MemoryDialogView last;     // every item as the dialog left it
  };

  // The script. Answers are taken by the boxes in order; once none is left a box takes its
  // default button. Presses and typed texts are taken by the dialogs in order; a dialog that
  // ends leaves the rest for the next one.
  void answer(MsgAnswer a);
  void press(int button_id);
  // Puts text into an item (an edit box, an editable combo) as the user would, before the next
  // press; no notification is sent.
  void type(int item, const std::string& text);
  // Chooses the first entry equal to text in a combo or list box and sends SelectionChanged, as
  // a user's pick would. A text that no entry has changes nothing and is recorded in the
  // dialog's `missed`.
  void choose(int item, const std::string& entry);
  // Clicks an automatic check box: its mark flips, then the logic sees the click as a command.
  void toggle(int item);
  // Sends a control's notification (Notify::DropDown for opening a combo box's list, ...).
  void notify(int item, Notify what);
  // Fires a timer of the dialog once, if the dialog has it running (else recorded in `missed`).
  void tick(int timer_id);
  // Hands the dialog's view, as it stands at this step, to a test's look at it.
  void look(std::function<void(const MemoryDialogView&)> at);
  // Called for every event, on the thread that caused it (no lock held).
  void on_event(std::function<void(const UiEvent&)> callback);

  std::vector<Box> boxes() const;
  std::vector<Dialog> dialogs() const;
  size_t answers_left() const;
  size_t presses_left() const;
  void clear();  // forgets the records and what is left of the script

  MsgAnswer message_box(const MessageBoxSpec& spec) override;
  int run_dialog(DialogLogic& logic) override;

 private:
  struct Step {
    enum class Kind { Press, Type, Choose, Toggle, Notify, Tick, Look } kind = Kind::Press;
    int item = 0;  // the button, item or timer
    std::string text;
    Notify what = Notify::SelectionChanged;
    std::function<void(const MemoryDialogView&)> look;
  };
  class View;
  void add_step(Step step);
  void emit(const UiEvent& e);

  mutable std::mutex mu_;
  std::deque<MsgAnswer> answers_;
  std::deque<Step> steps_;
  std::vector<Box> boxes_;
  std::vector<Dialog> dialogs_;
  std::function<void(const UiEvent&)> callback_;
};

}  // namespace platform

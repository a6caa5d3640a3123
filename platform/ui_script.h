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

// A dialog without a window: item texts and check marks live in maps, end() records the result.
class MemoryDialogView : public DialogView {
 public:
  void set_item_text(int item, const std::string& text) override { texts_[item] = text; }
  std::string item_text(int item) const override;
  void check_item(int item, bool checked) override { checks_[item] = checked; }
  void end(int result) override;
  // Stands for the dialog's window as the owner of the boxes it shows: not null, never a handle.
  void* window() const override { return const_cast<MemoryDialogView*>(this); }

  bool ended() const { return ended_; }
  int result() const { return result_; }
  bool checked(int item) const;
  const std::map<int, std::string>& texts() const { return texts_; }
  const std::map<int, bool>& checks() const { return checks_; }

 private:
  std::map<int, std::string> texts_;
  std::map<int, bool> checks_;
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
    bool ended = false;        // the logic ended it (else it was abandoned after IDCANCEL)
    int result = kIdCancel;
  };

  // The script. Answers are taken by the boxes in order; once none is left a box takes its
  // default button. Presses and typed texts are taken by the dialogs in order; a dialog that
  // ends leaves the rest for the next one.
  void answer(MsgAnswer a);
  void press(int button_id);
  // Puts text into an item (an edit box) as the user would, before the next press.
  void type(int item, const std::string& text);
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
    int press = 0;  // 0: a typed text
    int item = 0;
    std::string text;
  };
  class View;
  void emit(const UiEvent& e);

  mutable std::mutex mu_;
  std::deque<MsgAnswer> answers_;
  std::deque<Step> steps_;
  std::vector<Box> boxes_;
  std::vector<Dialog> dialogs_;
  std::function<void(const UiEvent&)> callback_;
};

}  // namespace platform

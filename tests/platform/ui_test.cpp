// The user-interface hook: routing to the installed hook, the scripted hook's records and
// answers, and the default hook of the build.
#include "platform/ui.h"
#include "platform/ui_script.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using platform::DialogLogic;
using platform::DialogView;
using platform::MessageBoxSpec;
using platform::MsgAnswer;
using platform::MsgButtons;
using platform::MsgIcon;
using platform::ScriptedUiHook;
using platform::UiEvent;

// Installs a hook for one test and puts the previous one back.
class HookScope {
 public:
  explicit HookScope(platform::UiHook* h) : prev_(platform::set_ui_hook(h)) {}
  ~HookScope() { platform::set_ui_hook(prev_); }

 private:
  platform::UiHook* prev_;
};

MessageBoxSpec box(std::string caption, std::string text, MsgButtons b = MsgButtons::Ok,
                   MsgIcon i = MsgIcon::None, void* owner = nullptr) {
  MessageBoxSpec s;
  s.caption = std::move(caption);
  s.text = std::move(text);
  s.buttons = b;
  s.icon = i;
  s.owner = owner;
  return s;
}

// A check dialog in miniature: Start fills in the result box (and reports an error through an
// owned box when the printer is not ready), Close reports and ends the dialog.
class CheckLogic : public DialogLogic {
 public:
  bool ready = true;
  bool end_on_cancel = true;
  std::vector<int> commands;
  std::string typed;

  int template_id() const override { return 300; }
  std::string caption() const override { return "Qorva hook test"; }
  void on_init(DialogView& v) override {
    v.check_item(201, true);
    v.set_item_text(204, "");
  }
  void on_command(int id, DialogView& v) override {
    commands.push_back(id);
    if (id == 1) {
      typed = v.item_text(204);
      if (ready) {
        v.set_item_text(204, "OPOS_SUCCESS");
      } else {
        v.set_item_text(204, "OPOS_E_ILLEGAL, OPOS_EPTR_COVER_OPEN");
        platform::message_box(box("Check", "cover open", MsgButtons::Ok, MsgIcon::Information,
                                  v.window()));
      }
    } else if (id == 2 && end_on_cancel) {
      v.end(2);
    }
  }
};

TEST(UiHook, DefaultAnswerIsTheFirstButtonOfTheSet) {
  const struct {
    MsgButtons buttons;
    MsgAnswer answer;
  } cases[] = {
      {MsgButtons::Ok, MsgAnswer::Ok},          {MsgButtons::OkCancel, MsgAnswer::Ok},
      {MsgButtons::AbortRetryIgnore, MsgAnswer::Abort}, {MsgButtons::YesNoCancel, MsgAnswer::Yes},
      {MsgButtons::YesNo, MsgAnswer::Yes},      {MsgButtons::RetryCancel, MsgAnswer::Retry},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::default_answer(c.buttons), c.answer);
}

TEST(UiHook, BoxesAndDialogsGoToTheInstalledHook) {
  ScriptedUiHook outer, inner;
  HookScope scope(&outer);
  EXPECT_EQ(platform::ui_hook(), &outer);
  EXPECT_EQ(platform::set_ui_hook(&inner), &outer);
  platform::message_box(box("A", "to inner"));
  CheckLogic logic;
  platform::run_dialog(logic);
  EXPECT_EQ(platform::set_ui_hook(&outer), &inner);
  platform::message_box(box("B", "to outer"));

  ASSERT_EQ(inner.boxes().size(), 1u);
  EXPECT_EQ(inner.boxes()[0].text, "to inner");
  EXPECT_EQ(inner.dialogs().size(), 1u);
  ASSERT_EQ(outer.boxes().size(), 1u);
  EXPECT_EQ(outer.boxes()[0].text, "to outer");
  EXPECT_TRUE(outer.dialogs().empty());
}

TEST(ScriptedUiHook, RecordsBoxesAndAnswersFromTheScriptThenByDefault) {
  ScriptedUiHook hook;
  HookScope scope(&hook);
  hook.answer(MsgAnswer::No);
  hook.answer(MsgAnswer::Cancel);

  EXPECT_EQ(platform::message_box(box("Q", "first", MsgButtons::YesNo, MsgIcon::Question)),
            MsgAnswer::No);
  EXPECT_EQ(platform::message_box(box("Q", "second", MsgButtons::OkCancel)), MsgAnswer::Cancel);
  int owner;
  EXPECT_EQ(platform::message_box(box("R", "third", MsgButtons::RetryCancel, MsgIcon::Error, &owner)),
            MsgAnswer::Retry);  // the script is used up: the default button
  EXPECT_EQ(hook.answers_left(), 0u);

  const auto boxes = hook.boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].caption, "Q");
  EXPECT_EQ(boxes[0].text, "first");
  EXPECT_EQ(boxes[0].buttons, MsgButtons::YesNo);
  EXPECT_EQ(boxes[0].icon, MsgIcon::Question);
  EXPECT_FALSE(boxes[0].owned);
  EXPECT_EQ(boxes[0].answer, MsgAnswer::No);
  EXPECT_EQ(boxes[2].icon, MsgIcon::Error);
  EXPECT_TRUE(boxes[2].owned);
  EXPECT_EQ(boxes[2].answer, MsgAnswer::Retry);
}

TEST(ScriptedUiHook, DialogRunsTheScriptedPressesAndRecordsItsItems) {
  ScriptedUiHook hook;
  HookScope scope(&hook);
  CheckLogic logic;
  logic.ready = false;
  hook.type(204, "typed by hand");
  hook.press(1);
  hook.press(2);
  hook.press(1);  // left for the next dialog: this one has ended by then

  EXPECT_EQ(platform::run_dialog(logic), 2);
  EXPECT_EQ(logic.commands, (std::vector<int>{1, 2}));
  EXPECT_EQ(logic.typed, "typed by hand");
  EXPECT_EQ(hook.presses_left(), 1u);

  const auto dialogs = hook.dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  const auto& d = dialogs[0];
  EXPECT_EQ(d.template_id, 300);
  EXPECT_EQ(d.caption, "Qorva hook test");
  EXPECT_EQ(d.pressed, (std::vector<int>{1, 2}));
  EXPECT_TRUE(d.ended);
  EXPECT_EQ(d.result, 2);
  EXPECT_EQ(d.texts.at(204), "OPOS_E_ILLEGAL, OPOS_EPTR_COVER_OPEN");
  const std::vector<std::pair<int, std::string>> history = {
      {204, ""}, {204, "OPOS_E_ILLEGAL, OPOS_EPTR_COVER_OPEN"}};
  EXPECT_EQ(d.text_history, history);  // the user's typing is not the logic's
  EXPECT_TRUE(d.checks.at(201));

  // The box the logic showed from inside the dialog went through the hook, owned by the dialog.
  const auto boxes = hook.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "cover open");
  EXPECT_TRUE(boxes[0].owned);
}

TEST(ScriptedUiHook, DialogWithoutScriptIsCancelled) {
  ScriptedUiHook hook;
  HookScope scope(&hook);
  CheckLogic logic;
  EXPECT_EQ(platform::run_dialog(logic), 2);
  EXPECT_EQ(logic.commands, (std::vector<int>{2}));
  EXPECT_TRUE(hook.dialogs().at(0).ended);

  // Logic that ignores the cancel cannot hold the caller: the dialog is abandoned.
  CheckLogic stubborn;
  stubborn.end_on_cancel = false;
  hook.press(1);
  EXPECT_EQ(platform::run_dialog(stubborn), 2);
  EXPECT_EQ(stubborn.commands, (std::vector<int>{1, 2}));
  EXPECT_FALSE(hook.dialogs().at(1).ended);
  EXPECT_EQ(hook.dialogs().at(1).pressed, (std::vector<int>{1, 2}));
}

TEST(ScriptedUiHook, ReportsEveryEventInOrder) {
  ScriptedUiHook hook;
  HookScope scope(&hook);
  std::vector<std::string> lines;
  hook.on_event([&](const UiEvent& e) { lines.push_back(platform::describe(e)); });
  CheckLogic logic;
  logic.ready = false;
  hook.press(1);
  platform::run_dialog(logic);

  const std::vector<std::string> expected = {
      "dialog \"Qorva hook test\" (300) opened",
      "dialog \"Qorva hook test\": item 201 checked",
      "dialog \"Qorva hook test\": item 204 = \"\"",
      "dialog \"Qorva hook test\": press 1",
      "dialog \"Qorva hook test\": item 204 = \"OPOS_E_ILLEGAL, OPOS_EPTR_COVER_OPEN\"",
      "box \"Check\": cover open -> OK",
      "dialog \"Qorva hook test\": press 2",
      "dialog \"Qorva hook test\" ended with 2",
  };
  EXPECT_EQ(lines, expected);
}

TEST(ScriptedUiHook, ClearForgetsRecordsAndScript) {
  ScriptedUiHook hook;
  hook.answer(MsgAnswer::No);
  hook.press(1);
  hook.message_box(box("x", "y", MsgButtons::YesNo));
  hook.answer(MsgAnswer::No);
  hook.clear();
  EXPECT_TRUE(hook.boxes().empty());
  EXPECT_EQ(hook.answers_left(), 0u);
  EXPECT_EQ(hook.presses_left(), 0u);
  EXPECT_EQ(hook.message_box(box("x", "y", MsgButtons::YesNo)), MsgAnswer::Yes);
}

TEST(MemoryDialogView, BoxesKeepEntriesSortedWhereTheLogicSaysAndTheChoiceFollowsThem) {
  struct Sorting : CheckLogic {
    bool sorts_entries(int item) const override { return item == 10; }
  } logic;
  platform::MemoryDialogView v(&logic);
  for (const char* e : {"LPT1", "com2", "", "COM1", "Keyboard", "COM1"}) v.add_entry(10, e);
  for (const char* e : {"19200", "110"}) v.add_entry(11, e);
  EXPECT_EQ(v.entries(10), (std::vector<std::string>{"", "COM1", "COM1", "com2", "Keyboard", "LPT1"}));
  EXPECT_EQ(v.entries(11), (std::vector<std::string>{"19200", "110"}));  // unsorted: in order
  EXPECT_EQ(v.find_entry(10, "COM2"), -1);  // exact, case included
  EXPECT_EQ(v.find_entry(10, "com2"), 3);

  v.select_entry(10, 3);
  EXPECT_EQ(v.item_text(10), "com2");
  EXPECT_EQ(v.add_entry(10, "AUX"), 1);  // before the choice: the choice moves with its entry
  EXPECT_EQ(v.selection(10), 4);
  v.remove_entry(10, 0);
  EXPECT_EQ(v.selection(10), 3);
  EXPECT_EQ(v.entry_text(10, 3), "com2");
  v.remove_entry(10, 3);
  EXPECT_EQ(v.selection(10), -1);
  v.remove_entry(10, 99);  // out of range: nothing
  EXPECT_EQ(v.entry_count(10), 5);
  v.select_entry(10, 7);
  EXPECT_EQ(v.selection(10), -1);
  EXPECT_EQ(v.item_text(10), "");
  v.select_entry(10, 0);
  v.clear_entries(10);
  EXPECT_EQ(v.entry_count(10), 0);
  EXPECT_EQ(v.item_text(10), "");  // the edit part empties with the list

  EXPECT_TRUE(v.item_enabled(12));  // never touched: enabled and shown, as a template's controls
  EXPECT_TRUE(v.item_shown(12));
  v.enable_item(12, false);
  v.show_item(12, false);
  EXPECT_FALSE(v.item_enabled(12));
  EXPECT_FALSE(v.item_shown(12));
  v.start_timer(1, 800);
  v.start_timer(1, 500);  // restarted with the new period
  EXPECT_EQ(v.timers(), (std::map<int, unsigned>{{1, 500u}}));
  v.end(1);
  EXPECT_TRUE(v.timers().empty());  // a dialog's timers go with it
}

// A dialog that hears everything: its commands, notifications and timers, in order.
class ListeningLogic : public DialogLogic {
 public:
  std::vector<std::string> heard;
  int template_id() const override { return 301; }
  std::string caption() const override { return "Listening"; }
  bool sorts_entries(int item) const override { return item == 10; }
  void on_init(DialogView& v) override {
    for (const char* e : {"USB", "COM1", "LPT1"}) v.add_entry(10, e);
    v.select_entry(10, 0);
    v.start_timer(7, 800);
  }
  void on_command(int id, DialogView& v) override {
    heard.push_back("command " + std::to_string(id) + (v.item_checked(id) ? " checked" : ""));
    if (id == 2) v.end(2);
    if (id == 5) v.stop_timer(7);
  }
  void on_notify(int item, platform::Notify what, DialogView& v) override {
    heard.push_back("notify " + std::to_string(item) + " " + std::to_string(static_cast<int>(what)) +
                    " " + v.item_text(item));
  }
  void on_timer(int id, DialogView& v) override {
    heard.push_back("timer " + std::to_string(id));
    v.enable_item(11, false);
  }
};

TEST(ScriptedUiHook, ChoosesTogglesNotifiesAndFiresTimersAsAUserAndTheClockWould) {
  ScriptedUiHook hook;
  HookScope scope(&hook);
  ListeningLogic logic;
  hook.choose(10, "LPT1");
  hook.choose(10, "lpt1");  // no such entry: missed, nothing heard
  hook.toggle(4);
  hook.toggle(4);
  hook.notify(10, platform::Notify::DropDown);
  hook.tick(7);
  hook.look([](const platform::MemoryDialogView& v) {
    EXPECT_FALSE(v.item_enabled(11));
    EXPECT_EQ(v.item_text(10), "LPT1");
  });
  hook.press(5);  // stops the timer
  hook.tick(7);   // missed
  hook.press(2);
  EXPECT_EQ(platform::run_dialog(logic), 2);
  EXPECT_EQ(logic.heard, (std::vector<std::string>{"notify 10 0 LPT1", "command 4 checked", "command 4",
                                                    "notify 10 1 LPT1", "timer 7", "command 5",
                                                    "command 2"}));
  const auto d = hook.dialogs().at(0);
  EXPECT_EQ(d.missed, (std::vector<std::string>{"choose 10 \"lpt1\"", "tick 7"}));
  EXPECT_EQ(d.pressed, (std::vector<int>{4, 4, 5, 2}));
  EXPECT_EQ(d.texts.at(10), "LPT1");
  EXPECT_FALSE(d.checks.at(4));
  EXPECT_EQ(d.last.entries(10), (std::vector<std::string>{"COM1", "LPT1", "USB"}));
  EXPECT_FALSE(d.last.item_enabled(11));
}

#ifndef _WIN32
// Without a hook, a library never blocks: the box goes to standard error with its default answer,
// and a dialog closes at once through its cancel path.
TEST(DefaultUiHook, BoxGoesToStandardErrorAndTakesItsDefaultButton) {
  HookScope scope(nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(platform::message_box(box("RiruvURU", "CheckHealth method successful.",
                                      MsgButtons::YesNo)),
            MsgAnswer::Yes);
  EXPECT_EQ(platform::message_box(box("", "no caption")), MsgAnswer::Ok);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[RiruvURU] CheckHealth method successful.\n[Error] no caption\n");
}

TEST(DefaultUiHook, DialogIsInitialisedThenCancelled) {
  HookScope scope(nullptr);
  CheckLogic logic;
  EXPECT_EQ(platform::run_dialog(logic), 2);
  EXPECT_EQ(logic.commands, (std::vector<int>{2}));

  CheckLogic stubborn;
  stubborn.end_on_cancel = false;
  EXPECT_EQ(platform::run_dialog(stubborn), 2);
}
#endif

}  // namespace

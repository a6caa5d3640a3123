// The in-memory dialog view and the scripted user-interface hook.
#include "platform/ui_script.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace platform {

const MemoryDialogView::Item* MemoryDialogView::find(int item) const {
  auto it = items_.find(item);
  return it == items_.end() ? nullptr : &it->second;
}

std::string MemoryDialogView::item_text(int item) const {
  const Item* i = find(item);
  return i ? i->text : std::string();
}

bool MemoryDialogView::item_checked(int item) const {
  const Item* i = find(item);
  return i && i->checked;
}

namespace {

// The order of a sorted box, as the system's list boxes keep it for plain ASCII names.
bool less_ignoring_case(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t k = 0; k < n; ++k) {
    const int x = std::tolower(static_cast<unsigned char>(a[k]));
    const int y = std::tolower(static_cast<unsigned char>(b[k]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

}  // namespace

int MemoryDialogView::add_entry(int item, const std::string& text) {
  Item& i = items_[item];
  auto at = i.entries.end();
  if (logic_ && logic_->sorts_entries(item))
    at = std::upper_bound(i.entries.begin(), i.entries.end(), text, less_ignoring_case);
  const int index = static_cast<int>(at - i.entries.begin());
  i.entries.insert(at, text);
  if (i.selection >= index) ++i.selection;
  return index;
}

void MemoryDialogView::remove_entry(int item, int index) {
  Item& i = items_[item];
  if (index < 0 || index >= static_cast<int>(i.entries.size())) return;
  i.entries.erase(i.entries.begin() + index);
  if (i.selection == index) i.selection = -1;
  else if (i.selection > index) --i.selection;
}

void MemoryDialogView::clear_entries(int item) {
  Item& i = items_[item];
  i.entries.clear();
  i.selection = -1;
  i.text.clear();  // as the system's box, which empties its edit part too
}

int MemoryDialogView::entry_count(int item) const {
  const Item* i = find(item);
  return i ? static_cast<int>(i->entries.size()) : 0;
}

std::string MemoryDialogView::entry_text(int item, int index) const {
  const Item* i = find(item);
  if (!i || index < 0 || index >= static_cast<int>(i->entries.size())) return {};
  return i->entries[static_cast<size_t>(index)];
}

int MemoryDialogView::find_entry(int item, const std::string& text) const {
  const Item* i = find(item);
  if (!i) return -1;
  for (size_t k = 0; k < i->entries.size(); ++k)
    if (i->entries[k] == text) return static_cast<int>(k);
  return -1;
}

int MemoryDialogView::selection(int item) const {
  const Item* i = find(item);
  return i ? i->selection : -1;
}

void MemoryDialogView::select_entry(int item, int index) {
  Item& i = items_[item];
  if (index < 0 || index >= static_cast<int>(i.entries.size())) {
    i.selection = -1;
    i.text.clear();
    return;
  }
  i.selection = index;
  i.text = i.entries[static_cast<size_t>(index)];
}

bool MemoryDialogView::item_enabled(int item) const {
  const Item* i = find(item);
  return !i || i->enabled;
}

bool MemoryDialogView::item_shown(int item) const {
  const Item* i = find(item);
  return !i || i->shown;
}

void MemoryDialogView::end(int result) {
  if (ended_) return;  // as EndDialog: the first result stands
  ended_ = true;
  result_ = result;
  timers_.clear();  // a dialog's timers go with it
}

std::map<int, std::string> MemoryDialogView::texts() const {
  std::map<int, std::string> m;
  for (const auto& [id, i] : items_) m[id] = i.text;
  return m;
}

std::map<int, bool> MemoryDialogView::checks() const {
  std::map<int, bool> m;
  for (const auto& [id, i] : items_)
    if (i.has_check) m[id] = i.checked;
  return m;
}

std::vector<std::string> MemoryDialogView::entries(int item) const {
  const Item* i = find(item);
  return i ? i->entries : std::vector<std::string>{};
}

namespace {

const char* answer_name(MsgAnswer a) {
  switch (a) {
    case MsgAnswer::Ok: return "OK";
    case MsgAnswer::Cancel: return "Cancel";
    case MsgAnswer::Abort: return "Abort";
    case MsgAnswer::Retry: return "Retry";
    case MsgAnswer::Ignore: return "Ignore";
    case MsgAnswer::Yes: return "Yes";
    case MsgAnswer::No: return "No";
  }
  return "?";
}

// An event of the dialog with this caption: an item's or a button's, or its opening or end.
UiEvent dialog_event(UiEvent::Kind kind, const std::string& caption, int id) {
  UiEvent e;
  e.kind = kind;
  e.caption = caption;
  e.id = id;
  return e;
}

}  // namespace

std::string describe(const UiEvent& e) {
  using K = UiEvent::Kind;
  switch (e.kind) {
    case K::MessageBox:
      return "box \"" + e.caption + "\": " + e.text + " -> " + answer_name(e.answer);
    case K::DialogOpened:
      return "dialog \"" + e.caption + "\" (" + std::to_string(e.id) + ") opened";
    case K::ItemText:
      return "dialog \"" + e.caption + "\": item " + std::to_string(e.id) + " = \"" + e.text + "\"";
    case K::ItemChecked:
      return "dialog \"" + e.caption + "\": item " + std::to_string(e.id) +
             (e.checked ? " checked" : " unchecked");
    case K::ButtonPressed:
      return "dialog \"" + e.caption + "\": press " + std::to_string(e.id);
    case K::DialogEnded:
      return "dialog \"" + e.caption + "\" ended with " + std::to_string(e.id);
  }
  return {};
}

// Keeps the dialog's record up to date as the logic changes its items.
class ScriptedUiHook::View : public MemoryDialogView {
 public:
  View(ScriptedUiHook& hook, size_t index, std::string caption, const DialogLogic& logic)
      : MemoryDialogView(&logic), hook_(hook), index_(index), caption_(std::move(caption)) {}

  void set_item_text(int item, const std::string& text) override {
    MemoryDialogView::set_item_text(item, text);
    {
      std::lock_guard<std::mutex> lock(hook_.mu_);
      Dialog& d = hook_.dialogs_[index_];
      d.texts[item] = text;
      d.text_history.emplace_back(item, text);
    }
    UiEvent e = dialog_event(UiEvent::Kind::ItemText, caption_, item);
    e.text = text;
    hook_.emit(e);
  }

  void check_item(int item, bool checked) override {
    MemoryDialogView::check_item(item, checked);
    {
      std::lock_guard<std::mutex> lock(hook_.mu_);
      hook_.dialogs_[index_].checks[item] = checked;
    }
    UiEvent e = dialog_event(UiEvent::Kind::ItemChecked, caption_, item);
    e.checked = checked;
    hook_.emit(e);
  }

  // A box's edit part follows its choice.
  void select_entry(int item, int index) override {
    MemoryDialogView::select_entry(item, index);
    record_text(item);
  }
  void clear_entries(int item) override {
    MemoryDialogView::clear_entries(item);
    record_text(item);
  }

  // What the user typed counts as the item's text, but the logic did not set it.
  void user_types(int item, const std::string& text) {
    MemoryDialogView::set_item_text(item, text);
    record_text(item);
  }
  void user_checks(int item, bool checked) {
    MemoryDialogView::check_item(item, checked);
    std::lock_guard<std::mutex> lock(hook_.mu_);
    hook_.dialogs_[index_].checks[item] = checked;
  }

 private:
  void record_text(int item) {
    std::lock_guard<std::mutex> lock(hook_.mu_);
    hook_.dialogs_[index_].texts[item] = item_text(item);
  }

  ScriptedUiHook& hook_;
  size_t index_;
  std::string caption_;
};

void ScriptedUiHook::answer(MsgAnswer a) {
  std::lock_guard<std::mutex> lock(mu_);
  answers_.push_back(a);
}

void ScriptedUiHook::add_step(Step step) {
  std::lock_guard<std::mutex> lock(mu_);
  steps_.push_back(std::move(step));
}

void ScriptedUiHook::press(int button_id) { add_step({Step::Kind::Press, button_id, {}, {}, {}}); }

void ScriptedUiHook::type(int item, const std::string& text) {
  add_step({Step::Kind::Type, item, text, {}, {}});
}

void ScriptedUiHook::choose(int item, const std::string& entry) {
  add_step({Step::Kind::Choose, item, entry, {}, {}});
}

void ScriptedUiHook::toggle(int item) { add_step({Step::Kind::Toggle, item, {}, {}, {}}); }

void ScriptedUiHook::notify(int item, Notify what) {
  add_step({Step::Kind::Notify, item, {}, what, {}});
}

void ScriptedUiHook::tick(int timer_id) { add_step({Step::Kind::Tick, timer_id, {}, {}, {}}); }

void ScriptedUiHook::look(std::function<void(const MemoryDialogView&)> at) {
  add_step({Step::Kind::Look, 0, {}, {}, std::move(at)});
}

void ScriptedUiHook::on_event(std::function<void(const UiEvent&)> callback) {
  std::lock_guard<std::mutex> lock(mu_);
  callback_ = std::move(callback);
}

std::vector<ScriptedUiHook::Box> ScriptedUiHook::boxes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return boxes_;
}

std::vector<ScriptedUiHook::Dialog> ScriptedUiHook::dialogs() const {
  std::lock_guard<std::mutex> lock(mu_);
  return dialogs_;
}

size_t ScriptedUiHook::answers_left() const {
  std::lock_guard<std::mutex> lock(mu_);
  return answers_.size();
}

size_t ScriptedUiHook::presses_left() const {
  std::lock_guard<std::mutex> lock(mu_);
  size_t n = 0;
  for (const Step& s : steps_) n += s.kind == Step::Kind::Press;
  return n;
}

void ScriptedUiHook::clear() {
  std::lock_guard<std::mutex> lock(mu_);
  answers_.clear();
  steps_.clear();
  boxes_.clear();
  dialogs_.clear();
}

void ScriptedUiHook::emit(const UiEvent& e) {
  std::function<void(const UiEvent&)> cb;
  {
    std::lock_guard<std::mutex> lock(mu_);
    cb = callback_;
  }
  if (cb) cb(e);
}

MsgAnswer ScriptedUiHook::message_box(const MessageBoxSpec& spec) {
  Box box;
  box.caption = spec.caption;
  box.text = spec.text;
  box.buttons = spec.buttons;
  box.icon = spec.icon;
  box.owned = spec.owner != nullptr;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (answers_.empty()) {
      box.answer = default_answer(spec.buttons);
    } else {
      box.answer = answers_.front();
      answers_.pop_front();
    }
    boxes_.push_back(box);
  }
  UiEvent e;
  e.kind = UiEvent::Kind::MessageBox;
  e.caption = box.caption;
  e.text = box.text;
  e.buttons = box.buttons;
  e.icon = box.icon;
  e.answer = box.answer;
  emit(e);
  return box.answer;
}

int ScriptedUiHook::run_dialog(DialogLogic& logic) {
  const std::string caption = logic.caption();
  size_t index;
  {
    std::lock_guard<std::mutex> lock(mu_);
    index = dialogs_.size();
    Dialog d;
    d.template_id = logic.template_id();
    d.caption = caption;
    dialogs_.push_back(std::move(d));
  }
  emit(dialog_event(UiEvent::Kind::DialogOpened, caption, logic.template_id()));

  View view(*this, index, caption, logic);
  auto record_press = [&](int id) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      dialogs_[index].pressed.push_back(id);
    }
    emit(dialog_event(UiEvent::Kind::ButtonPressed, caption, id));
  };
  auto missed = [&](std::string what) {
    std::lock_guard<std::mutex> lock(mu_);
    dialogs_[index].missed.push_back(std::move(what));
  };
  // Takes the next step of the script and acts on it; false when none is left.
  auto step_once = [&] {
    Step step;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (steps_.empty()) return false;
      step = std::move(steps_.front());
      steps_.pop_front();
    }
    using K = Step::Kind;
    switch (step.kind) {
      case K::Press:
        record_press(step.item);
        logic.on_command(step.item, view);
        break;
      case K::Type: view.user_types(step.item, step.text); break;
      case K::Choose: {
        const int at = view.find_entry(step.item, step.text);
        if (at < 0) {
          missed("choose " + std::to_string(step.item) + " \"" + step.text + "\"");
          break;
        }
        view.select_entry(step.item, at);
        logic.on_notify(step.item, Notify::SelectionChanged, view);
        break;
      }
      case K::Toggle:
        view.user_checks(step.item, !view.item_checked(step.item));
        record_press(step.item);
        logic.on_command(step.item, view);
        break;
      case K::Notify: logic.on_notify(step.item, step.what, view); break;
      case K::Tick:
        if (!view.timers().count(step.item)) {
          missed("tick " + std::to_string(step.item));
          break;
        }
        logic.on_timer(step.item, view);
        break;
      case K::Look:
        if (step.look) step.look(view);
        break;
    }
    return true;
  };

  logic.on_init(view);
  while (!view.ended() && step_once()) {
  }
  if (!view.ended()) {
    record_press(kIdCancel);
    logic.on_command(kIdCancel, view);
  }
  const int result = view.ended() ? view.result() : kIdCancel;
  {
    std::lock_guard<std::mutex> lock(mu_);
    dialogs_[index].ended = view.ended();
    dialogs_[index].result = result;
    dialogs_[index].last = view;  // sliced to the plain view: every item as it was left
    dialogs_[index].last.set_logic(nullptr);
  }
  emit(dialog_event(UiEvent::Kind::DialogEnded, caption, result));
  return result;
}

}  // namespace platform

// The in-memory dialog view and the scripted user-interface hook.
#include "platform/ui_script.h"

#include <utility>

namespace platform {

std::string MemoryDialogView::item_text(int item) const {
  auto it = texts_.find(item);
  return it == texts_.end() ? std::string() : it->second;
}

void MemoryDialogView::end(int result) {
  if (ended_) return;  // as EndDialog: the first result stands
  ended_ = true;
  result_ = result;
}

bool MemoryDialogView::checked(int item) const {
  auto it = checks_.find(item);
  return it != checks_.end() && it->second;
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
  View(ScriptedUiHook& hook, size_t index, std::string caption)
      : hook_(hook), index_(index), caption_(std::move(caption)) {}

  void set_item_text(int item, const std::string& text) override {
    MemoryDialogView::set_item_text(item, text);
    {
      std::lock_guard<std::mutex> lock(hook_.mu_);
      Dialog& d = hook_.dialogs_[index_];
      d.texts[item] = text;
      d.text_history.emplace_back(item, text);
    }
    UiEvent e;
    e.kind = UiEvent::Kind::ItemText;
    e.caption = caption_;
    e.id = item;
    e.text = text;
    hook_.emit(e);
  }

  void check_item(int item, bool checked) override {
    MemoryDialogView::check_item(item, checked);
    {
      std::lock_guard<std::mutex> lock(hook_.mu_);
      hook_.dialogs_[index_].checks[item] = checked;
    }
    UiEvent e;
    e.kind = UiEvent::Kind::ItemChecked;
    e.caption = caption_;
    e.id = item;
    e.checked = checked;
    hook_.emit(e);
  }

  // What the user typed counts as the item's text, but the logic did not set it.
  void user_types(int item, const std::string& text) {
    MemoryDialogView::set_item_text(item, text);
    std::lock_guard<std::mutex> lock(hook_.mu_);
    hook_.dialogs_[index_].texts[item] = text;
  }

 private:
  ScriptedUiHook& hook_;
  size_t index_;
  std::string caption_;
};

void ScriptedUiHook::answer(MsgAnswer a) {
  std::lock_guard<std::mutex> lock(mu_);
  answers_.push_back(a);
}

void ScriptedUiHook::press(int button_id) {
  std::lock_guard<std::mutex> lock(mu_);
  steps_.push_back({button_id, 0, {}});
}

void ScriptedUiHook::type(int item, const std::string& text) {
  std::lock_guard<std::mutex> lock(mu_);
  steps_.push_back({0, item, text});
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
  for (const Step& s : steps_) n += s.press != 0;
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
  UiEvent opened;
  opened.kind = UiEvent::Kind::DialogOpened;
  opened.caption = caption;
  opened.id = logic.template_id();
  emit(opened);

  View view(*this, index, caption);
  auto record_press = [&](int id) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      dialogs_[index].pressed.push_back(id);
    }
    UiEvent e;
    e.kind = UiEvent::Kind::ButtonPressed;
    e.caption = caption;
    e.id = id;
    emit(e);
  };
  auto next = [&](int& id) {
    for (;;) {
      Step step;
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (steps_.empty()) return false;
        step = std::move(steps_.front());
        steps_.pop_front();
      }
      if (step.press == 0) {
        view.user_types(step.item, step.text);
        continue;
      }
      id = step.press;
      record_press(id);
      return true;
    }
  };

  logic.on_init(view);
  int id;
  while (!view.ended() && next(id)) logic.on_command(id, view);
  if (!view.ended()) {
    record_press(kIdCancel);
    logic.on_command(kIdCancel, view);
  }
  const int result = view.ended() ? view.result() : kIdCancel;
  {
    std::lock_guard<std::mutex> lock(mu_);
    dialogs_[index].ended = view.ended();
    dialogs_[index].result = result;
  }
  UiEvent ended;
  ended.kind = UiEvent::Kind::DialogEnded;
  ended.caption = caption;
  ended.id = result;
  emit(ended);
  return result;
}

}  // namespace platform

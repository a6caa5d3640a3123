// The default user-interface hook without a window system: a library never blocks on a terminal
// it does not own, so a box is written to standard error and takes its default button, and a
// dialog is opened and at once closed, as its close box would.
#include <cstdio>

#include "platform/ui.h"
#include "platform/ui_script.h"

namespace platform {

namespace {

class StderrUiHook : public UiHook {
 public:
  MsgAnswer message_box(const MessageBoxSpec& spec) override {
    // An empty caption stands for the system's default, which Windows shows as "Error".
    const std::string& caption = spec.caption.empty() ? std::string("Error") : spec.caption;
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), spec.text.c_str());
    return default_answer(spec.buttons);
  }

  int run_dialog(DialogLogic& logic) override {
    MemoryDialogView view(&logic);
    logic.on_init(view);
    if (!view.ended()) logic.on_command(kIdCancel, view);
    return view.ended() ? view.result() : kIdCancel;
  }
};

}  // namespace

void paint_minimised_icon(void*, void*) {}

UiHook& default_ui_hook() {
  static StderrUiHook hook;
  return hook;
}

}  // namespace platform

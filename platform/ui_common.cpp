// The user-interface hook's routing: boxes and dialogs go to the installed hook, else to the
// system's default (platform/*/ui.cpp).
#include "platform/ui.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<UiHook*> g_hook{nullptr};
}

MsgAnswer default_answer(MsgButtons buttons) {
  switch (buttons) {
    case MsgButtons::Ok:
    case MsgButtons::OkCancel: return MsgAnswer::Ok;
    case MsgButtons::AbortRetryIgnore: return MsgAnswer::Abort;
    case MsgButtons::YesNoCancel:
    case MsgButtons::YesNo: return MsgAnswer::Yes;
    case MsgButtons::RetryCancel: return MsgAnswer::Retry;
  }
  return MsgAnswer::Ok;
}

UiHook* set_ui_hook(UiHook* hook) { return g_hook.exchange(hook); }

UiHook* ui_hook() { return g_hook.load(); }

static UiHook& hook_in_use() {
  UiHook* h = g_hook.load();
  return h ? *h : default_ui_hook();
}

MsgAnswer message_box(const MessageBoxSpec& spec) { return hook_in_use().message_box(spec); }

int run_dialog(DialogLogic& logic) { return hook_in_use().run_dialog(logic); }

}  // namespace platform

// The poster of a single-threaded apartment's thread: a message-only window of that thread,
// its own message for a request, and the window procedure that calls the work.
#include "platform/thread_post.h"

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <mutex>

namespace platform {

namespace {

constexpr UINT kRunMessage = WM_APP + 0x5D1;
constexpr const wchar_t* kClassName = L"QorvaThreadPoster";

HMODULE this_module() {
  HMODULE m = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&this_module), &m);
  return m;
}

bool in_single_threaded_apartment() {
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  if (FAILED(CoGetApartmentType(&type, &qualifier))) return false;  // COM not entered
  return type == APTTYPE_STA || type == APTTYPE_MAINSTA;
}

// The window class lives while a poster's window does (its owner thread removes it with the
// last one), so that a module unloaded and loaded again registers it anew with its new window
// procedure.
std::mutex g_class_mutex;
int g_windows = 0;

class WindowPoster;

LRESULT CALLBACK poster_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

class WindowPoster final : public ThreadPoster {
 public:
  WindowPoster(void (*work)(void*), void* context) : work_(work), context_(context), owner_(GetCurrentThreadId()) {}

  bool create() {
    {
      std::lock_guard lock(g_class_mutex);
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = poster_proc;
      wc.hInstance = this_module();
      wc.lpszClassName = kClassName;
      if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
      ++g_windows;  // counted from here, so that no other poster's end removes the class
    }
    hwnd_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, this_module(), nullptr);
    if (!hwnd_) {
      std::lock_guard lock(g_class_mutex);
      if (--g_windows == 0) UnregisterClassW(kClassName, this_module());
      return false;
    }
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return true;
  }

  ~WindowPoster() override {
    if (!hwnd_) return;
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);  // no work from here on
    if (on_owner_thread()) {
      DestroyWindow(hwnd_);
      std::lock_guard lock(g_class_mutex);
      if (g_windows == 0) UnregisterClassW(kClassName, this_module());
    } else {
      PostMessageW(hwnd_, WM_CLOSE, 0, 0);  // the owner destroys it (DefWindowProc)
    }
  }

  bool post() override {
    if (pending_.exchange(true)) return true;  // a request is on its way
    if (PostMessageW(hwnd_, kRunMessage, 0, 0)) return true;
    pending_ = false;
    return false;
  }
  bool on_owner_thread() const override { return GetCurrentThreadId() == owner_; }

  // On the owner thread, for a request: the work may destroy this poster.
  void run() {
    void (*work)(void*) = work_;
    void* context = context_;
    pending_ = false;  // a request made during the work gets a call of its own
    work(context);
  }

 private:
  void (*work_)(void*);
  void* context_;
  DWORD owner_;
  HWND hwnd_ = nullptr;
  std::atomic<bool> pending_{false};
};

LRESULT CALLBACK poster_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kRunMessage) {
    if (auto* poster = reinterpret_cast<WindowPoster*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) poster->run();
    return 0;
  }
  if (msg == WM_NCDESTROY) {
    std::lock_guard lock(g_class_mutex);
    --g_windows;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

std::unique_ptr<ThreadPoster> make_thread_poster(void (*work)(void*), void* context) {
  if (!in_single_threaded_apartment()) return nullptr;
  auto poster = std::make_unique<WindowPoster>(work, context);
  if (!poster->create()) return nullptr;
  return poster;
}

void wait_taking_messages(int ms) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(ms > 0 ? ms : 0);
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));  // for the thread's own loop
        return;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    const ULONGLONG now = GetTickCount64();
    if (now >= end) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
  }
}

}  // namespace platform

// Work handed from any thread to one thread that takes its messages. On Windows that is a
// thread in a single-threaded apartment: a message-only window of that thread receives the
// request, and whatever message loop the thread runs (its window's, a modal dialog's or
// message box's, COM's own waits) calls the work there, inside the thread's apartment.
// Elsewhere no thread takes messages: there is no poster, and the caller delivers its work
// itself.
#pragma once

#include <memory>

namespace platform {

class ThreadPoster {
 public:
  virtual ~ThreadPoster() = default;
  // Asks the owner thread to call the work once, when it next takes its messages; requests
  // made before that call starts are served by it. False when the request cannot be made.
  virtual bool post() = 0;
  // Whether the calling thread is the owner thread.
  virtual bool on_owner_thread() const = 0;
};

// A poster for the calling thread, which calls work(context) for the requests. None when the
// calling thread takes no messages (on Windows: not in a single-threaded apartment).
// Destroyed on its owner thread (also from inside the work), no call of the work starts once
// the destructor has begun; destroyed on another thread, the window goes when the owner
// thread next takes its messages, and the work is not called again.
std::unique_ptr<ThreadPoster> make_thread_poster(void (*work)(void* context), void* context);

// Waits ms milliseconds; a thread that takes messages takes them meanwhile, so that work posted
// to it (and calls into its apartment) are served while it waits.
void wait_taking_messages(int ms);

}  // namespace platform

// The way from the object's events to the control: each event the object raises, on whichever
// thread, reaches the control's dispatch interface on the thread that opened the object where
// that thread takes messages (a single-threaded apartment on Windows: the call enters the
// control's apartment), and one at a time everywhere.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/com.h"
#include "platform/thread_post.h"

class EventChannel {
 public:
  // One event: the control's method name and its 32-bit arguments in the method's order;
  // with a response, a last argument by reference that the control may change.
  struct Event {
    const char16_t* name = nullptr;
    int32_t args[3] = {};
    unsigned count = 0;
    std::optional<int32_t> response;  // the by-reference argument's value as proposed
  };

  EventChannel() = default;
  ~EventChannel();  // closes, and waits for the threads still inside raise() to leave it
  EventChannel(const EventChannel&) = delete;
  EventChannel& operator=(const EventChannel&) = delete;

  // OpenService, on the control's thread: the control's pointer (kept without a reference)
  // and the calling thread as the one events reach it on. A second open starts anew on the
  // thread that calls it.
  void open(IDispatch* control);
  // CloseService and the destruction, on any thread: events still waiting are dropped, an
  // error event waiting for its answer gets none, and none is delivered from here on (one in
  // the control's hands runs to its end).
  void close();
  IDispatch* control() const;

  // Raises the event and returns the response the control wrote back, or none when the control
  // does not know the name, the call failed or the channel closed first. From the opening
  // thread (or any thread where that thread takes no messages) the event is delivered before
  // this returns, after the events already waiting, once no other thread's event is in the
  // control's hands; from another thread it is handed over and delivered when the opening
  // thread takes its messages, and this waits for that only when the event has a response.
  std::optional<int32_t> raise(const Event& event);

 private:
  struct Waiting {
    Event event;
    std::optional<int32_t> answer;
    bool done = false;
  };
  static void run_posted(void* self);
  std::optional<int32_t> raise_locked(std::unique_lock<std::mutex>& lock, const Event& event);
  // Delivers the event with m_ released for the call; the answer, if any.
  std::optional<int32_t> deliver(std::unique_lock<std::mutex>& lock, const Event& event);
  // Delivers what the other threads handed over, in their order (the delivering thread).
  void deliver_waiting(std::unique_lock<std::mutex>& lock);

  mutable std::mutex m_;
  std::condition_variable cv_;
  IDispatch* control_ = nullptr;
  bool open_ = false;
  std::unique_ptr<platform::ThreadPoster> poster_;  // none: every thread delivers its own
  std::deque<std::shared_ptr<Waiting>> waiting_;    // handed over to the opening thread
  bool delivering_ = false;                         // an event is in the control's hands
  std::thread::id deliverer_;                       // the thread that delivers it
  int raising_ = 0;                                 // threads inside raise()
};

// No thread takes messages here: no poster; a wait is a sleep.
#include "platform/thread_post.h"

#include "platform/time.h"

namespace platform {

std::unique_ptr<ThreadPoster> make_thread_poster(void (*)(void*), void*) { return nullptr; }

void wait_taking_messages(int ms) { sleep_ms(ms); }

}  // namespace platform

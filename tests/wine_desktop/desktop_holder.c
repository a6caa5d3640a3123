/* Holds Wine's desktop open for the length of a test run.

   The first program on a Wine desktop that needs a window starts the desktop process, which
   takes that program's standard error with it and keeps it until the desktop closes, one
   second after its last program leaves. Under CTest that pipe is a test's output, so the test
   that happened to start the desktop seemed to run until every test running beside it had
   finished, held its locks all that time, and the next test to show a window started just as
   the desktop was closing. Started first, with nothing open but /dev/null, this program starts
   the desktop itself and stays on it until told to stop, so the desktop neither holds a test's
   output nor closes under a test.

     desktop_holder hold   start the desktop, say it is ready, wait for stop (an hour at most)
     desktop_holder wait   wait until a holder says it is ready (60 s at most)
     desktop_holder stop   tell the holder to stop (nothing to do when none runs)  */
#include <windows.h>

#include <stdio.h>
#include <string.h>

static const char kReady[] = "Local\\qorva-desktop-holder-ready";
static const char kStop[] = "Local\\qorva-desktop-holder-stop";

static int hold(void) {
  HANDLE stop = CreateEventA(NULL, TRUE, FALSE, kStop);
  HANDLE ready;
  if (!stop) return 1;
  ResetEvent(stop);
  /* Asking for the desktop window starts the desktop process and waits until it is there. */
  if (!GetDesktopWindow()) return 1;
  ready = CreateEventA(NULL, TRUE, FALSE, kReady);
  if (!ready) return 1;
  SetEvent(ready);
  WaitForSingleObject(stop, 60 * 60 * 1000);
  ResetEvent(ready);
  return 0;
}

static int wait_ready(void) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < 60000) {
    HANDLE ready = OpenEventA(SYNCHRONIZE, FALSE, kReady);
    if (ready) {
      const DWORD r = WaitForSingleObject(ready, 60000 - (GetTickCount() - start));
      CloseHandle(ready);
      if (r == WAIT_OBJECT_0) return 0;
      break;
    }
    Sleep(50);
  }
  fprintf(stderr, "desktop_holder: no holder became ready within 60 s\n");
  return 1;
}

static int stop_holder(void) {
  HANDLE stop = OpenEventA(EVENT_MODIFY_STATE, FALSE, kStop);
  if (stop) {
    SetEvent(stop);
    CloseHandle(stop);
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "hold") == 0) return hold();
  if (argc == 2 && strcmp(argv[1], "wait") == 0) return wait_ready();
  if (argc == 2 && strcmp(argv[1], "stop") == 0) return stop_holder();
  fprintf(stderr, "usage: desktop_holder hold|wait|stop\n");
  return 2;
}

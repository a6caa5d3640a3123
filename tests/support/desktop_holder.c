/* Holds Wine's desktop open for the length of a test run.

   The first program on a Wine desktop that needs a window starts the desktop process, which
   takes that program's standard error with it and keeps it until the desktop closes, one
   second after its last program leaves. Under CTest that pipe is a test's output, so the test
   that happened to start the desktop seemed to run until every test running beside it had
   finished, held its locks all that time, and the next test to show a window started just as
   the desktop was closing. Started first, with nothing open but /dev/null, this program starts
   the desktop itself and stays on it until told to stop, so the desktop neither holds a test's
   output nor closes under a test. Nothing but the holder may run under Wine while it starts: the
   first program of a session also starts Wine's system processes, which keep its standard error
   for as long as the server runs, so the fixture waits for the holder from outside Wine.

     desktop_holder hold   start the desktop, print "ready" on standard output, wait for stop
                           (an hour at most)
     desktop_holder stop   tell the holder to stop (nothing to do when none runs)  */
#include <windows.h>

#include <stdio.h>
#include <string.h>

static const char kStop[] = "Local\\qorva-desktop-holder-stop";

static int hold(void) {
  HANDLE stop = CreateEventA(NULL, TRUE, FALSE, kStop);
  if (!stop) return 1;
  ResetEvent(stop);
  /* Asking for the desktop window starts the desktop process and waits until it is there. */
  if (!GetDesktopWindow()) return 1;
  printf("ready\n");
  fflush(stdout);
  WaitForSingleObject(stop, 60 * 60 * 1000);
  return 0;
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
  if (argc == 2 && strcmp(argv[1], "stop") == 0) return stop_holder();
  fprintf(stderr, "usage: desktop_holder hold|stop\n");
  return 2;
}

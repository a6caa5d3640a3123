/* A stand-in for the port I/O library, for the tests only: it touches no port. Ordinal 1 reads
   (answering a value made from the address, with junk in the high byte that the caller must
   mask), ordinal 2 writes; both record their arguments, which the test reads back by name. */
#include <windows.h>

static unsigned short last_in_port;
static unsigned short last_out_port;
static unsigned short last_out_data;
static LONG calls;

short __stdcall Inp32(short port) {
  last_in_port = (unsigned short)port;
  InterlockedIncrement(&calls);
  return (short)(0x5A00 | (((unsigned short)port ^ 0x5A) & 0xFF));
}

void __stdcall Out32(short port, short data) {
  last_out_port = (unsigned short)port;
  last_out_data = (unsigned short)data;
  InterlockedIncrement(&calls);
}

/* Calls so far, and the arguments of the last read and of the last write. */
long __stdcall ProbeRecord(unsigned short* in_port, unsigned short* out_port,
                           unsigned short* out_data) {
  *in_port = last_in_port;
  *out_port = last_out_port;
  *out_data = last_out_data;
  return calls;
}

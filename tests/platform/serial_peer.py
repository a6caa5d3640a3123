#!/usr/bin/env python3
"""Far end of a serial line for the Windows serial port tests under Wine.

   serial_peer.py start --state DIR [--data 17] [--control 18]
   serial_peer.py stop --state DIR

"start" runs a wineserver for the prefix (if none runs yet), then leaves a peer process in the
background that owns two pseudo-terminals, linked as $WINEPREFIX/dosdevices/comDATA and
comCONTROL, and returns once both links exist. The test program opens the data port as the
line under test and sends one command per line on the control port; the peer answers each with
"ok [data]" or "err why":

   reset          a fresh data line: new pseudo-terminal, nothing waiting, nothing recorded
   send HEX       write these bytes to the data line (towards the port under test)
   received       "ok HEX": every byte that arrived from the port under test since reset
   hold, release  stop and restart the port's output, as an XOFF and an XON from the far end do
   drop           the far end goes away (both ends of the pseudo-terminal closed)
   line           "ok BAUD DATABITS PARITY STOPBITS" as the line's settings stand

"stop" ends the peer and removes the links.
"""
import argparse
import fcntl
import os
import select
import signal
import struct
import subprocess
import sys
import termios
import time
import tty

# struct termios2 (generic layout: 4 flags, line, 19 control characters, 2 speeds) and
# TCGETS2 = _IOR('T', 0x2A, struct termios2), to read any rate as a number.
TERMIOS2 = struct.Struct("4I B 19s 2I")
TCGETS2 = (2 << 30) | (TERMIOS2.size << 16) | (ord("T") << 8) | 0x2A


def wineprefix(default):
    return os.environ.get("WINEPREFIX") or default


class Pty:
    def __init__(self, link):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        os.set_blocking(self.master, False)
        path = os.ttyname(self.slave)
        tmp = link + ".new"
        if os.path.lexists(tmp):
            os.unlink(tmp)
        os.symlink(path, tmp)
        os.replace(tmp, link)

    def close(self):
        for fd in (self.master, self.slave):
            if fd is not None:
                os.close(fd)
        self.master = self.slave = None


def line_settings(fd):
    raw = bytearray(TERMIOS2.size)
    fcntl.ioctl(fd, TCGETS2, raw)
    _, _, cflag, _, _, _, _, ospeed = TERMIOS2.unpack(bytes(raw))
    bits = {termios.CS5: 5, termios.CS6: 6, termios.CS7: 7, termios.CS8: 8}[cflag & termios.CSIZE]
    parity = 1 if cflag & termios.PARENB else 0
    stop = 2 if cflag & termios.CSTOPB else 1
    return f"{ospeed} {bits} {parity} {stop}"


def serve(data_link, control_link, ready_fd):
    control = Pty(control_link)
    data = Pty(data_link)
    got = bytearray()
    pending = b""

    def handle(cmd):
        nonlocal data, got
        word, _, arg = cmd.partition(" ")
        if word == "reset":
            data.close()
            data = Pty(data_link)
            got = bytearray()
            return "ok"
        if data.master is None:
            return "err dropped"
        if word == "send":
            os.write(data.master, bytes.fromhex(arg))
            return "ok"
        if word == "received":
            return ("ok " + got.hex().upper()).rstrip()
        if word == "hold":
            termios.tcflow(data.slave, termios.TCOOFF)
            return "ok"
        if word == "release":
            termios.tcflow(data.slave, termios.TCOON)
            return "ok"
        if word == "drop":
            data.close()
            return "ok"
        if word == "line":
            return "ok " + line_settings(data.slave)
        return "err unknown command"

    os.write(ready_fd, b"ready\n")
    os.close(ready_fd)
    while True:
        fds = [control.master] + ([data.master] if data.master is not None else [])
        readable, _, _ = select.select(fds, [], [])
        if data.master is not None and data.master in readable:
            try:
                got += os.read(data.master, 65536)
            except BlockingIOError:
                pass
        if control.master in readable:
            try:
                pending += os.read(control.master, 4096)
            except BlockingIOError:
                continue
            while b"\n" in pending:
                cmd, pending = pending.split(b"\n", 1)
                try:
                    reply = handle(cmd.decode("ascii", "replace").strip())
                except OSError as e:
                    reply = f"err {e.strerror}"
                os.write(control.master, reply.encode() + b"\n")


def start(args):
    prefix = wineprefix(args.default_prefix)
    dosdevices = os.path.join(prefix, "dosdevices")
    if not os.path.isdir(dosdevices):
        print(f"no Wine prefix at {prefix}", file=sys.stderr)
        return 1
    stop(args)
    os.makedirs(args.state, exist_ok=True)
    # The server runs before any pseudo-terminal exists, so that none can become its
    # controlling terminal; one already running is kept.
    env = dict(os.environ, WINEPREFIX=prefix)
    subprocess.run(["wineserver", "-p"], env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    links = [os.path.join(dosdevices, f"com{args.data}"), os.path.join(dosdevices, f"com{args.control}")]
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(r)
        os.setsid()
        if os.fork() != 0:
            os._exit(0)
        # CTest waits for every holder of its pipes: the peer keeps none of them.
        null = os.open(os.devnull, os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(null, fd)
        with open(os.path.join(args.state, "pid"), "w") as f:
            f.write(str(os.getpid()))

        def quit_(*_):
            for link in links:
                if os.path.islink(link):
                    os.unlink(link)
            os._exit(0)

        signal.signal(signal.SIGTERM, quit_)
        try:
            serve(links[0], links[1], w)
        finally:
            quit_()
    os.close(w)
    os.waitpid(pid, 0)
    with os.fdopen(r) as ready:
        sel = select.select([ready], [], [], 10)[0]
        if not sel or ready.readline().strip() != "ready":
            print("serial peer did not start", file=sys.stderr)
            return 1
    print(f"serial peer: COM{args.data} (line), COM{args.control} (control) in {prefix}")
    return 0


def stop(args):
    pidfile = os.path.join(args.state, "pid")
    try:
        with open(pidfile) as f:
            pid = int(f.read().strip())
    except (OSError, ValueError):
        return 0
    try:
        # Only a peer of ours: a pid left from an earlier run may belong to something else now.
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            if b"serial_peer.py" not in f.read():
                raise ProcessLookupError
        os.kill(pid, signal.SIGTERM)
        # Gone, or a zombie that nobody reaps (a container's init may not).
        for _ in range(100):
            with open(f"/proc/{pid}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    break
            time.sleep(0.05)
    except (ProcessLookupError, FileNotFoundError):
        pass
    os.unlink(pidfile)
    return 0


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("action", choices=["start", "stop"])
    p.add_argument("--state", required=True, help="directory for the peer's pid file")
    p.add_argument("--data", type=int, default=17)
    p.add_argument("--control", type=int, default=18)
    p.add_argument("--default-prefix", default=os.path.expanduser("~/.wine"),
                   help="Wine prefix when WINEPREFIX is not set")
    args = p.parse_args()
    return start(args) if args.action == "start" else stop(args)


if __name__ == "__main__":
    sys.exit(main())

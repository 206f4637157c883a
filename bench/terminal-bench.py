#!/usr/bin/env python3
"""How talav behaves in a terminal: a measurement, not a test.

Runs talav on a pseudo-terminal of its own (80x30) and reports
  - the CPU it uses while it waits on the form for a key,
  - the bytes it writes to the terminal for one animated keystroke,
  - how long one keystroke's animation takes, key to last byte.

usage: bench/terminal-bench.py [--talav build/default/bin/talav] [--term xterm-256color]
                               [--idle-seconds 10] [--keys 12]
"""

import argparse
import fcntl
import os
import pty
import select
import shutil
import struct
import sys
import tempfile
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "terminal"))
import terminal_e2e  # noqa: E402  (the stand-in screen images)


class Terminal:
    """talav on a pseudo-terminal, with every byte it writes counted."""

    def __init__(self, talav, term, work):
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(work)
            os.environ["TERM"] = term
            os.environ.pop("COLORTERM", None)
            os.execv(talav, [talav])
        self.pid, self.fd = pid, fd
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 80, 0, 0))
        self.received = 0
        self.last_output = time.monotonic()
        self.lock = threading.Lock()
        self.running = True
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        while self.running:
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if not ready:
                continue
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.received += len(data)
                self.last_output = time.monotonic()

    def send(self, data):
        """Sends keys; returns when they were sent."""
        sent = time.monotonic()
        os.write(self.fd, data)
        return sent

    def settle(self, since=None, quiet=0.3, timeout=20.0):
        """Waits for output after `since`, then until nothing has been
        written for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                started = since is None or self.last_output > since
                if started and time.monotonic() - self.last_output >= quiet:
                    return
            time.sleep(0.02)
        raise RuntimeError("talav kept writing")

    def cpu_seconds(self):
        with open(f"/proc/{self.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def close(self):
        self.send(b"\x1b")
        time.sleep(0.2)
        self.send(b" \x1b")
        time.sleep(0.2)
        try:
            os.kill(self.pid, 15)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        self.running = False


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--talav", default=os.path.join(HERE, "..", "build", "default", "bin", "talav"))
    parser.add_argument("--term", default="xterm-256color")
    parser.add_argument("--idle-seconds", type=float, default=10.0)
    parser.add_argument("--keys", type=int, default=12)
    args = parser.parse_args()
    talav = os.path.abspath(args.talav)

    with tempfile.TemporaryDirectory(prefix="talav-bench-") as work:
        terminal_e2e.provide_images(talav, work)
        t = Terminal(talav, args.term, work)
        try:
            t.settle()
            start_bytes = t.received
            t.settle(t.send(b"\r"))  # the programmer's form
            print(f"terminal {args.term}, 80x30; title {start_bytes} bytes, form {t.received - start_bytes} bytes")

            before, clock = t.cpu_seconds(), time.monotonic()
            time.sleep(args.idle_seconds)
            used, spent = t.cpu_seconds() - before, time.monotonic() - clock
            print(f"idle on the form: {100 * used / spent:.2f}% of one core "
                  f"({used:.2f} s of CPU in {spent:.1f} s)")

            t.settle(t.send(b"\r"))  # open the editor on field 1
            sizes, durations = [], []
            for n in range(args.keys):
                with t.lock:
                    count = t.received
                sent = t.send(bytes([ord("A") + n % 26]))
                t.settle(sent)
                with t.lock:
                    sizes.append(t.received - count)
                    durations.append(t.last_output - sent)
            print(f"one animated keystroke ({args.keys} keys, field 1, lengths 1-{args.keys}):")
            print(f"  bytes written: mean {sum(sizes) / len(sizes):.0f}, min {min(sizes)}, max {max(sizes)}")
            print(f"  animation, key to last byte: mean {1000 * sum(durations) / len(durations):.0f} ms, "
                  f"min {1000 * min(durations):.0f} ms, max {1000 * max(durations):.0f} ms")
        finally:
            t.close()


if __name__ == "__main__":
    main()

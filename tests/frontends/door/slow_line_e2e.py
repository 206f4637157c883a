#!/usr/bin/env python3
"""talav --door --telnet through a slow line, and a caller who stops reading.

Scenarios:
  burst       a relay carries at most 1920 bytes a second towards the
              caller (19200 baud) through a 2 KB buffer; a burst of keys is
              typed in the form, and once the line has carried what the
              door sends, the caller's screen is the one talav-headless
              shows for the same keys, cell by cell: the frames the line
              could not carry are skipped, never the last one, and no key
              is lost.
  sigterm     a caller who has stopped reading, with output waiting for
              it: SIGTERM still ends the door within a second.
  stall       a caller who stops reading while it types: the door lets it
              go about 60 s after its last read (the longest stall), not
              once the kernel's buffers have filled. The one stall here in
              real time: a terminal that stops answering, and a caller
              paced by the kernel who stops taking, are let go on the
              door's own clock in tests/frontends/door/door_frontend_test.cpp.
  ssh         the burst at 9600 baud through OpenSSH's sshd (run as root:
              it makes a throwaway account), the relay between ssh and sshd:
              the final screen is talav-headless's.
  web         the burst at 2400 baud through talav-web, the relay between
              the WebSocket client and the engine: the same. The engine's
              handshake alone takes the line over a second, so the
              terminal's first answer comes after the door's start has
              stopped waiting for it; it is paced by its answers all the
              same.
  timing-marks
              the burst at 2400 baud for a terminal that answers nothing,
              behind a telnet client that returns timing marks: paced by
              the marks, the caller ends on talav-headless's screen.
  flood       a caller who floods keys: once the key queue is full the door
              stops reading, so the flood stays in the caller's own buffers
              (a few hundred kilobytes, not the gigabytes of a door that
              reads and drops), and the session still answers afterwards.

usage: slow_line_e2e.py --talav PATH --headless PATH SCENARIO
Exits 77 (skipped) when pyte (python3-pyte) is missing.
"""

import os
import select
import subprocess
import sys
import time
import signal

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "lib"))
import door_caller as door  # noqa: E402  the caller, its terminal and the headless comparison
from slow_relay import SlowRelay  # noqa: E402

Failure = door.Failure


class SlowSession(door.Session):
    """talav --door --telnet on a TCP connection through the relay."""

    def __init__(self, args, scratch, rate, receive_buffer=None, door_args=(), answer_probe=True, marks=False,
                 utf8=False):
        self.args, self.scratch = args, scratch
        self.work = os.path.join(scratch, "work")
        os.makedirs(self.work, exist_ok=True)
        door.common.provide_images(args.talav, self.work)
        self.script = ""
        self.log = os.path.join(scratch, "door.log")
        self.pty_slave = None
        self.relay = SlowRelay(rate) if receive_buffer is None else SlowRelay(rate, receive_buffer)
        with open(self.log, "wb") as stderr:
            self.process = subprocess.Popen([args.talav, "--door", "--telnet"] + list(door_args),
                                            stdin=self.relay.door_end, stdout=self.relay.door_end,
                                            stderr=stderr, cwd=self.work)
        self.relay.door_end.close()
        self.line = self.relay.caller_end
        self.fd = self.line.fileno()
        self.caller = door.Caller(self.fd, telnet=True, answer_probe=answer_probe, marks=marks, utf8=utf8)

    def close(self):
        super().close()
        self.relay.stop()


def to_the_form(s):
    s.wait_for_screen(timeout=60)
    s.press(door.DOWN, door.ENTER)
    s.wait_for_screen(timeout=60)
    s.press(door.ENTER)


def scenario_burst(args, scratch):
    s = SlowSession(args, scratch, rate=1920)
    try:
        to_the_form(s)
        s.wait_for_screen(timeout=60)
        s.type("SLOWLINE42")  # ten keys at once, each with its comets
        s.wait_for_screen(timeout=60)
        s.press(door.ENTER, door.DOWN, door.ENTER)
        s.type("ABC")
        s.wait_for_screen(timeout=60)
    finally:
        s.close()


def scenario_timing_marks(args, scratch):
    """A terminal that answers nothing behind a telnet client that returns
    timing marks, at 2400 baud: paced by the marks, it ends on
    talav-headless's screen after the burst, and the log says so. (With
    no answer, the door draws in UTF-8.)"""
    s = SlowSession(args, scratch, rate=240, answer_probe=False, marks=True, utf8=True)
    try:
        burst_through(s)
        s.relay.stop()  # the caller hangs up, and the door writes its log line
        s.wait_for_exit()
        log = s.log_text()
        if "paced by the telnet client's timing marks" not in log:
            raise Failure(f"the log does not say the session was paced by the marks:\n{log}")
    finally:
        s.close()


def scenario_sigterm(args, scratch):
    s = door.Session(args, scratch, telnet=True)  # a local socket: the kernel's buffers are fixed
    try:
        to_the_form(s)
        s.wait_for_screen(timeout=60)
        # The caller reads nothing more, and its size changes again and
        # again: every change is a whole screen the line cannot take.
        for i in range(1000):
            if not select.select([], [s.fd], [], 0)[1]:
                break  # a door that waits on its writes reads nothing either
            s.caller.telnet.size = (80, 30 + i % 2)
            s.caller.send(s.caller.telnet.naws())
            time.sleep(0.002)
        time.sleep(0.5)
        s.process.send_signal(signal.SIGTERM)
        started = time.monotonic()
        status = s.wait_for_exit(70)
        took = time.monotonic() - started
        if took > 1.0 or status != 128 + signal.SIGTERM:
            raise Failure(f"SIGTERM ended the door after {took:.2f} s with status {status}")
    finally:
        s.close()


def scenario_stall(args, scratch):
    s = SlowSession(args, scratch, rate=None, receive_buffer=4096)
    try:
        to_the_form(s)
        s.wait_for_screen(timeout=60)
        s.relay.paused = True  # from now on nothing is read of what the door sends
        last_read = time.monotonic()
        # The caller types on, a key every half second, as one who has gone
        # on typing into a frozen terminal.
        while s.process.poll() is None and time.monotonic() - last_read < 120:
            s.caller.send(b"W")
            time.sleep(0.5)
        took = time.monotonic() - last_read
        status = s.wait_for_exit(10)
        if not 55 <= took <= 65:
            raise Failure(f"the door let the caller go {took:.1f} s after its last read, should be about 60 s")
        if status != 128 + signal.SIGHUP or "the caller stopped reading" not in s.log_text():
            raise Failure(f"status {status}, log {s.log_text()!r}")
    finally:
        s.close()


def scenario_flood(args, scratch):
    s = door.Session(args, scratch, telnet=True)  # a local socket: the buffers are the kernel's fixed ones
    try:
        to_the_form(s)
        s.wait_for_screen(timeout=60)
        s.line.setblocking(False)
        flood, accepted = b"W" * 65536, 0
        until = time.monotonic() + 4
        while time.monotonic() < until:
            _, ready, _ = select.select([], [s.fd], [], 0.05)
            if ready:
                try:
                    accepted += s.line.send(flood)
                except BlockingIOError:
                    pass
            s.caller.pump(0)
        # The door takes a queue's worth of keys and then waits for the
        # program; a door that reads and drops takes hundreds of megabytes.
        if accepted > 16 * 1024 * 1024:
            raise Failure(f"the door read {accepted / 1e6:.0f} MB of a flood it cannot use")
        if s.process.poll() is not None:
            raise Failure("the door ended under the flood")
        with open(f"/proc/{s.process.pid}/status") as f:
            rss = [int(line.split()[1]) for line in f if line.startswith("VmRSS:")][0]
        if rss > 64 * 1024:
            raise Failure(f"the door grew to {rss} kB")
    finally:
        s.close()


def burst_through(s):
    """Ten keys at once in the form, through the relay: the caller ends on
    talav-headless's screen, cell by cell."""
    to_the_form(s)
    s.wait_for_screen(timeout=120)
    s.type("SLOWLINE42")
    s.wait_for_screen(timeout=120)


def scenario_ssh(args, scratch):
    if os.geteuid() != 0:
        print("not root: no throwaway account for sshd: skipped")
        sys.exit(door.SKIP)
    import slow_ways
    os.chmod(scratch, 0o755)
    server = slow_ways.SshWay(args, scratch)
    try:
        s = server.session(args, scratch, 960)
        try:
            burst_through(s)
        finally:
            s.close()
    finally:
        server.close()


def scenario_web(args, scratch):
    import shutil
    try:
        import slow_ways
        import websocket  # noqa: F401  Debian's python3-websocket
    except ImportError:
        print("python3-websocket is not installed: skipped")
        sys.exit(door.SKIP)
    for tool in ("lighttpd", "systemd-socket-activate"):
        if shutil.which(tool, path=os.environ.get("PATH", "") + ":/usr/sbin") is None:
            print(f"{tool} is not installed: skipped")
            sys.exit(door.SKIP)
    web = slow_ways.WebWay(args, scratch)
    try:
        s = web.session(args, scratch, 240)
        try:
            burst_through(s)
        finally:
            s.close()
    finally:
        web.close()


SCENARIOS = {"burst": scenario_burst, "ssh": scenario_ssh, "web": scenario_web,
             "timing-marks": scenario_timing_marks, "sigterm": scenario_sigterm, "stall": scenario_stall, "flood": scenario_flood}


if __name__ == "__main__":
    sys.exit(door.run_scenarios(SCENARIOS, __doc__, "talav-slow-"))

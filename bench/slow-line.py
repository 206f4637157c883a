#!/usr/bin/env python3
"""How a slow line keeps up, for every way in: a measurement, not a test.

Each way in is called through a relay (tests/lib/slow_relay.py)
that holds about 4 KB of its own and carries at most R bytes a second
towards the caller, whose screen is pyte's, answering cursor position
requests as a terminal does:
  - telnet: talav --door --telnet on one end of a loopback TCP connection;
  - marks: the same, for a terminal that answers nothing, behind a telnet
    client that returns timing marks;
  - mute: the same, behind a client that returns none either (paced by
    the kernel);
  - ssh: OpenSSH's sshd on a loopback port with the test's own
    configuration and the project's drop-in (as tests/ssh/ssh_e2e.py runs
    it; needs root, for a throwaway account), called by `ssh -tt` through
    the relay;
  - web: talav-web on a loopback port, called through the relay by a
    WebSocket client that acts as the page's terminal.
In the editor of the form it reports, for a free line and for each speed,
the time from the keys to the caller's final screen (the screen
talav-headless shows for the same keys, cell by cell) and the bytes the
line carried meanwhile, for one animated key and for ten typed at once;
the ratio to the free line of the same run; and the floor: the free line's
time plus the final screen's changed cells at the line's rate.

usage: bench/slow-line.py [--build build/default] [--ways telnet,ssh,web,marks,mute]
                          [--baud 33600,9600,2400] [--rounds 2] [--buffer 2048]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "lib"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "frontends", "door"))  # the scenarios it times
import door_caller as door  # noqa: E402
import slow_line_e2e as slow  # noqa: E402
from slow_relay import SlowRelay  # noqa: E402
from slow_ways import SshWay, WebWay  # noqa: E402

# The goal for each way in: (one key, burst) within these times the free line's.
GOALS = {9600: (2.5, 1.5), 2400: (5.0, 2.5)}


# ---------------------------------------------------------------- the ways in

class TelnetWay(slow.SlowSession):
    # The caller's terminal answers cursor position requests; its telnet
    # client returns no timing marks.
    answers, marks = True, False

    def __init__(self, args, scratch, rate):
        self.args, self.scratch = args, scratch
        self.work = os.path.join(scratch, "work")
        os.makedirs(self.work, exist_ok=True)
        door.common.provide_images(args.talav, self.work)
        self.script = ""
        self.log = os.path.join(scratch, "door.log")
        self.pty_slave = None
        self.relay = SlowRelay(rate, args.buffer) if rate else SlowRelay(None)
        with open(self.log, "wb") as stderr:
            self.process = subprocess.Popen([args.talav, "--door", "--telnet"], stdin=self.relay.door_end,
                                            stdout=self.relay.door_end, stderr=stderr, cwd=self.work)
        self.relay.door_end.close()
        self.line = self.relay.caller_end
        self.fd = self.line.fileno()
        self.caller = door.Caller(self.fd, telnet=True, answer_probe=self.answers, marks=self.marks,
                                  utf8=not self.answers)


class MarksWay(TelnetWay):
    """A terminal that answers nothing, behind a client that returns marks."""
    answers, marks = False, True


class MuteWay(TelnetWay):
    """A terminal that answers nothing, behind a client that returns no marks."""
    answers, marks = False, False


# ---------------------------------------------------------------- the measurement

def changed_bytes(before, after):
    """About what the final changes cost on the line: each run of changed
    cells its glyphs and a cursor move and colour of about 10 bytes."""
    total = 0
    for row in range(min(before.rows, after.rows)):
        run = 0
        for column in range(80):
            differs = (before.glyphs[row][column] != after.glyphs[row][column] or
                       before.colours[row][column] != after.colours[row][column])
            if differs:
                run += 1
            if run and (not differs or column == 79):
                total += 10 + run
                run = 0
    return total


def to_final_screen(s, keys, timeout):
    """Types `keys` at once; the seconds until the caller shows the screen
    talav-headless shows after them, the bytes carried meanwhile, and the
    final changes' bytes."""
    before = s.expected()
    script = s.script + "".join(k.decode("ascii") for k in keys)
    s.script, old = script, s.script
    snapshot = s.expected()
    s.script = old
    carried = s.relay.towards_caller
    started = time.monotonic()
    for key in keys:
        s.caller.send(key)
    s.script = script
    while door.screen_problem(s.caller, snapshot) is not None:
        if time.monotonic() - started > timeout:
            raise door.Failure(f"no final screen within {timeout} s")
        s.caller.pump(0.005)
    return time.monotonic() - started, s.relay.towards_caller - carried, changed_bytes(before, snapshot)


def measure(args, way, rate):
    results = {"one": [], "burst": []}
    with tempfile.TemporaryDirectory(prefix="talav-slow-bench-") as scratch:
        os.chmod(scratch, 0o755)
        s = way(args, scratch, rate)
        try:
            slow.to_the_form(s)
            s.wait_for_screen(timeout=300)
            for _ in range(args.rounds):
                door.pause(s.caller, 0.6)
                results["one"].append(to_final_screen(s, [b"K"], 300))
                door.pause(s.caller, 0.6)
                results["burst"].append(to_final_screen(s, [c.encode() for c in "ABCDEFGHIJ"], 300))
                door.pause(s.caller, 0.6)
                # Back to an empty field, so that every round starts alike.
                s.caller.send(b"\x08" * 11)
                s.script += "<BS>" * 11
                s.wait_for_screen(timeout=300)
        finally:
            s.close()
    return {k: tuple(statistics.median(r[i] for r in v) for i in range(3)) for k, v in results.items()}


def run_way(args, name, way):
    free = measure(args, way, None)
    print(f"{name}:")
    print(f"{'line':>12} | {'one key: s':>10} {'x free':>7} {'floor':>6} {'bytes':>6} | "
          f"{'burst of 10: s':>14} {'x free':>7} {'floor':>6} {'bytes':>6} | goal")
    rows = [("free", None)] + [(f"{b} baud", int(b)) for b in args.baud.split(",") if b]
    for label, baud in rows:
        r = free if baud is None else measure(args, way, baud // 10)
        cells = []
        for kind in ("one", "burst"):
            seconds, carried, final = r[kind]
            floor = free[kind][0] + (final * 10 / baud if baud else 0)
            cells.append(f"{seconds:10.2f} {seconds / free[kind][0]:6.1f}x {floor:6.2f} {int(carried):6d}")
        goal = ""
        if baud in GOALS:
            one, burst = GOALS[baud]
            met = r["one"][0] <= one * free["one"][0] and r["burst"][0] <= burst * free["burst"][0]
            goal = f"{'met' if met else 'NOT met'} ({one}x, {burst}x)"
        print(f"{label:>12} | {cells[0]} | {cells[1].replace('      ', '          ', 1)} | {goal}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "default"))
    parser.add_argument("--contrib", default=None)
    parser.add_argument("--ways", default="telnet,ssh,web")
    parser.add_argument("--baud", default="33600,9600,2400")
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--buffer", type=int, default=2048, help="the relay's receive buffer (the kernel doubles it)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    args.talav = os.path.join(build, "bin", "talav")
    args.headless = os.path.join(build, "bin", "talav-headless")
    if not os.path.exists(args.headless):
        args.headless = shutil.which("talav-headless") or os.path.join(HERE, "..", "build", "default", "bin",
                                                                      "talav-headless")
    if door.pyte is None:
        sys.exit("pyte (python3-pyte) is needed")
    for name in args.ways.split(","):
        with tempfile.TemporaryDirectory(prefix=f"talav-slow-{name}-") as scratch:
            if name in ("telnet", "marks", "mute"):
                run_way(args, name, {"telnet": TelnetWay, "marks": MarksWay, "mute": MuteWay}[name])
            elif name == "ssh":
                if os.geteuid() != 0:
                    print("ssh: not root, so no throwaway account for sshd: left out")
                    continue
                server = SshWay(args, scratch)
                try:
                    run_way(args, name, lambda a, d, r: server.session(a, d, r, args.buffer))
                finally:
                    server.close()
            elif name == "web":
                web = WebWay(args, scratch)
                try:
                    run_way(args, name, lambda a, d, r: web.session(a, d, r, args.buffer))
                finally:
                    web.close()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""How long a board's caller waits for the title, each way a board starts
the door: on a pseudo-terminal it relays (io: stdio), and connecting to the
board's port (io: socket, --bbs-port). The board is the tests' own
(tests/frontends/door/bbs_e2e.py), which relays as ENiGMA½ was seen to;
the time runs from the board starting the door to the caller's screen
showing the whole title, cell for cell. Then how long an 80x25 caller on
the size notice waits for the form once the terminal is switched to 80x30
without a key (the terminal tells nobody; the door asks it again).
Last, what piles up inside the board for a caller who stops reading on
the form and types on, a field's 24 letters pasted at once or typed one
every 150 ms: the bytes the board took from the door beyond those the
caller read, for a terminal that answers cursor reports and one that
never does, each way; and whether the caller, reading again, sees the
right screen after one more key. And what of the comets reaches a caller
who reads, through the board's pseudo-terminal, typing a letter every
150 ms or every second: the bytes shown, and whether the screen ends
right.

usage: board-bench.py --build DIR [--calls N] [--backlog-only]
"""

import argparse
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "lib"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "frontends", "door"))  # the scenarios it times
import bbs_e2e  # noqa: E402  the test board
import door_caller as door  # noqa: E402  the caller and the screen check


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--calls", type=int, default=15)
    parser.add_argument("--backlog-only", action="store_true", help="only what piles up for a caller who stops reading")
    options = parser.parse_args()
    if door.pyte is None:
        print("pyte (python3-pyte) is not installed")
        return 1
    args = argparse.Namespace(talav=os.path.abspath(os.path.join(options.build, "bin", "talav")),
                              headless=os.path.abspath(os.path.join(options.build, "bin", "talav-headless")))
    if not options.backlog_only:
        starts(args, options.calls)
    backlogs(args)
    return 0


def starts(args, calls):
    snapshot = None
    for io in ("stdio", "socket"):
        waits = []
        for _ in range(calls):
            with tempfile.TemporaryDirectory(prefix="talav-board-bench-") as scratch:
                door_args = ["--cp437"] + (["--bbs-port", "{srvPort}"] if io == "socket" else [])
                started = time.monotonic()
                s = bbs_e2e.BoardSession(args, scratch, door_args, bbs_e2e.door32_sys(1, "BENCH"), io=io)
                try:
                    if snapshot is None:
                        snapshot = s.expected()  # the first call only finds the title's cells
                        started = None
                    s.caller.wait_until(lambda: door.screen_problem(s.caller, snapshot), "waiting for the title")
                    if started is not None:
                        waits.append((time.monotonic() - started) * 1000)
                finally:
                    s.close()
        print(f"io: {io:6}  start to title: median {statistics.median(waits):.0f} ms, "
              f"fastest {min(waits):.0f} ms, slowest {max(waits):.0f} ms ({len(waits)} calls)")
    waits = []
    form = None
    for _ in range(max(1, calls // 3)):
        with tempfile.TemporaryDirectory(prefix="talav-board-bench-") as scratch:
            s = bbs_e2e.BoardSession(args, scratch, ["--cp437"], bbs_e2e.door32_sys(1, "BENCH"), size=(80, 25))
            try:
                s.wait_for_screen()
                s.press(door.DOWN, door.ENTER)
                s.caller.wait_for_text("THIS FORM NEEDS AN 80x30 SCREEN")
                if form is None:
                    form = s.expected()
                switched = time.monotonic()
                s.caller.screen.resize(30, 80)
                s.caller.wait_until(lambda: door.screen_problem(s.caller, form), "waiting for the form")
                waits.append((time.monotonic() - switched) * 1000)
            finally:
                s.close()
    print(f"80x25 switched to 80x30, no key: form after median {statistics.median(waits):.0f} ms, "
          f"slowest {max(waits):.0f} ms ({len(waits)} calls)")


def backlogs(args):
    for answers in (True, False):
        for io in ("stdio", "socket"):
            for gap in (0, 0.15):
                with tempfile.TemporaryDirectory(prefix="talav-board-bench-") as scratch:
                    door_args = ["--cp437"] + (["--bbs-port", "{srvPort}"] if io == "socket" else [])
                    s = bbs_e2e.BoardSession(args, scratch, door_args, bbs_e2e.door32_sys(1, "BENCH"), io=io,
                                             answers=answers)
                    held = None
                    try:
                        held = bbs_e2e.typing_unread(s, bbs_e2e.LETTERS, gap)
                        bbs_e2e.back_and_typing(s)
                        right = "the right screen after a key"
                    except door.Failure as failure:
                        right = f"NOT the right screen: {str(failure).splitlines()[0]}"
                    finally:
                        s.close()
                terminal = "answers" if answers else "never answers"
                typed = "pasted" if gap == 0 else f"one every {gap * 1000:.0f} ms"
                print(f"stops reading, terminal {terminal:13}, io: {io:6}, 24 letters {typed:17}: "
                      f"{held if held is not None else -1:7,} bytes wait in the board; {right}")
    for answers in (True, False):
        for gap in (0.15, 1.0):
            with tempfile.TemporaryDirectory(prefix="talav-board-bench-") as scratch:
                s = bbs_e2e.BoardSession(args, scratch, ["--cp437"], bbs_e2e.door32_sys(1, "BENCH"), answers=answers)
                try:
                    shown, right = reading(s, gap), "the right screen"
                except door.Failure as failure:
                    shown, right = -1, f"NOT the right screen: {str(failure).splitlines()[0]}"
                finally:
                    s.close()
            terminal = "answers" if answers else "never answers"
            print(f"reads, terminal {terminal:13}, 24 letters one every {gap * 1000:4.0f} ms: "
                  f"{shown:7,} bytes shown; {right}")


def reading(s, gap):
    """A caller who reads, on the form's first field, typing a field's
    letters one every `gap` seconds: the bytes the door sent meanwhile."""
    s.wait_for_screen()
    s.press(door.DOWN, door.ENTER)
    s.wait_for_screen()
    s.press(door.ENTER)
    s.wait_for_screen()
    before = len(s.caller.received)
    for letter in bbs_e2e.LETTERS:
        s.press(letter.encode("ascii"))
        door.pause(s.caller, gap)
    s.wait_for_screen(timeout=30)
    door.pause(s.caller, 0.5)
    return len(s.caller.received) - before


if __name__ == "__main__":
    sys.exit(main())

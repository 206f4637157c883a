#!/usr/bin/env python3
"""How a slow line keeps up: a measurement, not a test.

talav --door --telnet gets one end of a loopback TCP connection; a relay
(tests/frontends/door/slow_relay.py) holds the other end with a 2 KB receive buffer
and carries at most R bytes a second towards the caller, whose screen is
pyte's. In the editor of the form it reports, for a free line and for each
speed, the time from the keys to the caller's final screen (the screen
talav-headless shows for the same keys, cell by cell) and the bytes the
line carried meanwhile, for one animated key and for ten typed at once.

usage: bench/slow-line.py [--talav build/default/bin/talav]
                          [--headless build/default/bin/talav-headless]
                          [--baud 2400,9600,33600] [--rounds 2]
"""

import argparse
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "frontends", "door"))
import door_e2e as door  # noqa: E402
import slow_line_e2e as slow  # noqa: E402


def to_final_screen(s, keys, timeout):
    """Types `keys` at once; the seconds until the caller shows the screen
    talav-headless shows after them, and the bytes carried meanwhile."""
    script = s.script + "".join(k.decode("ascii") for k in keys)
    s.script, before = script, s.script
    snapshot = s.expected()
    s.script = before
    carried = s.relay.towards_caller
    started = time.monotonic()
    for key in keys:
        s.caller.send(key)
    s.script = script
    while door.screen_problem(s.caller, snapshot) is not None:
        if time.monotonic() - started > timeout:
            raise door.Failure(f"no final screen within {timeout} s")
        s.caller.pump(0.005)
    return time.monotonic() - started, s.relay.towards_caller - carried


def measure(args, rate):
    results = {"one": [], "burst": []}
    with tempfile.TemporaryDirectory(prefix="talav-slow-bench-") as scratch:
        s = slow.SlowSession(args, scratch, rate=rate)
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
    return {k: (statistics.median(t for t, _ in v), int(statistics.median(b for _, b in v))) for k, v in results.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--talav", default=os.path.join(HERE, "..", "build", "default", "bin", "talav"))
    parser.add_argument("--headless", default=os.path.join(HERE, "..", "build", "default", "bin", "talav-headless"))
    parser.add_argument("--baud", default="2400,9600,33600")
    parser.add_argument("--rounds", type=int, default=2)
    args = parser.parse_args()
    args.talav, args.headless = os.path.abspath(args.talav), os.path.abspath(args.headless)
    if door.pyte is None:
        sys.exit("pyte (python3-pyte) is needed")
    free = measure(args, None)
    print(f"{'line':>12} | {'one key: s':>10} {'x free':>7} {'bytes':>6} | {'burst of 10: s':>14} {'x free':>7} "
          f"{'bytes':>6}")
    rows = [("free", lambda: free)] + [(f"{b} baud", lambda b=b: measure(args, int(b) // 10))
                                        for b in args.baud.split(",") if b]
    for name, run in rows:
        r = run()
        print(f"{name:>12} | {r['one'][0]:10.2f} {r['one'][0] / free['one'][0]:6.1f}x {r['one'][1]:6d} | "
              f"{r['burst'][0]:14.2f} {r['burst'][0] / free['burst'][0]:6.1f}x {r['burst'][1]:6d}", flush=True)


if __name__ == "__main__":
    main()

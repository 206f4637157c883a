#!/usr/bin/env python3
"""What a hostile caller costs the door: a measurement, not a test.

Reports, for talav --door on the standard streams:
  - CPU and resident memory while a caller floods keys at full speed for
    --flood seconds (30 by default), on a local socket pair;
  - for each flood (keys on the title and on the form, with telnet and
    without, as every web session comes; NAWS size toggles from a terminal
    that answers cursor position requests and from one that does not
    ("naws-silent"); CHARSET toggles, from one that does not), the share of
    a core it cost and the bytes the door sent for the bytes it took,
    reading all the door sends;
  - the time from SIGTERM to the door's exit for a caller who has stopped
    reading while the door had output for it;
  - the time from a caller's last read to the end of its session, for a
    caller who stops reading and types on, on loopback TCP with a 4 KB
    receive buffer (about 60 s: the longest stall).

usage: bench/hostile-callers.py [--talav build/default/bin/talav]
                                [--headless build/default/bin/talav-headless]
                                [--flood 30] [--no-stall]
"""

import argparse
import codecs
import os
import select
import signal
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "lib"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "frontends", "door"))  # the scenarios it times
import door_caller as door  # noqa: E402
import slow_line_e2e as slow  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_and_rss(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    with open(f"/proc/{pid}/status") as f:
        rss = [int(line.split()[1]) for line in f if line.startswith("VmRSS:")][0]
    return (int(fields[11]) + int(fields[12])) / TICKS, rss


def flood(args, scratch, seconds):
    s = door.Session(args, scratch, telnet=True)
    try:
        slow.to_the_form(s)
        s.wait_for_screen(timeout=60)
        s.line.setblocking(False)
        junk, accepted, peak = b"W" * 65536, 0, 0
        cpu_before, _ = cpu_and_rss(s.process.pid)
        started = time.monotonic()
        while time.monotonic() - started < seconds:
            _, ready, _ = select.select([], [s.fd], [], 0.05)
            if ready:
                try:
                    accepted += s.line.send(junk)
                except BlockingIOError:
                    pass
            s.caller.pump(0)
            peak = max(peak, cpu_and_rss(s.process.pid)[1])
        cpu, rss = cpu_and_rss(s.process.pid)
        wall = time.monotonic() - started
        print(f"flood for {wall:.0f} s: the door took {accepted / 1e6:.1f} MB, CPU {100 * (cpu - cpu_before) / wall:.1f}% "
              f"of a core, RSS {rss} kB at the end ({peak} kB at most)")
    finally:
        s.close()


def naws(size):
    columns, rows = size
    return bytes([255, 250, 31, columns >> 8, columns & 255, rows >> 8, rows & 255, 255, 240])


def charset_accepted(name):
    return bytes([255, 250, 42, 2]) + name + bytes([255, 240])


PAYLOADS = {
    "keys": lambda: b"W" * 65536,
    "naws": lambda: b"".join(naws((80, 30 + i % 2)) for i in range(4096)),
    "naws-silent": lambda: b"".join(naws((80, 30 + i % 2)) for i in range(4096)),
    "charset": lambda: b"".join(charset_accepted(b"UTF-8" if i % 2 else b"IBM437") for i in range(2048)),
}


def flood_cost(args, scratch, seconds, telnet, where, kind):
    """The share of a core and the bytes out for bytes in of one flood."""
    # A caller whose terminal answers the probe keeps its encoding whatever
    # CHARSET says: the CHARSET flood comes from one that does not.
    answers = kind not in ("charset", "naws-silent")
    s = door.Session(args, scratch, telnet=telnet, answer_probe=answers)
    if not answers:
        s.caller.decoder = codecs.getincrementaldecoder("utf-8")("replace")  # no answer: UTF-8 first
    try:
        s.wait_for_screen(timeout=60)
        if where == "form":
            slow.to_the_form(s)
            s.wait_for_screen(timeout=60)
        s.line.setblocking(False)
        payload, taken, out, tail = PAYLOADS[kind](), 0, 0, b""
        pending = memoryview(payload)
        cpu_before, _ = cpu_and_rss(s.process.pid)
        started = time.monotonic()
        while time.monotonic() - started < seconds:
            readable, writable, _ = select.select([s.fd], [s.fd], [], 0.05)
            if writable:
                try:
                    sent = s.line.send(pending)
                    taken += sent
                    pending = pending[sent:] if len(pending) > sent else memoryview(payload)
                except BlockingIOError:
                    pass
            if readable:
                try:
                    data = s.line.recv(1 << 20)
                except BlockingIOError:
                    data = b"x"
                if not data:
                    break
                out += len(data)
                # A terminal answers the door's cursor position requests at once.
                requests = (tail + data).count(b"\x1b[6n")
                tail = data[-3:]
                if requests and answers:
                    try:
                        s.line.send(b"\x1b[30;80R" * requests)
                    except BlockingIOError:
                        pass
        cpu, _ = cpu_and_rss(s.process.pid)
        wall = time.monotonic() - started
        way = "telnet" if telnet else "raw"
        print(f"{kind:>7} flood on the {where:<5} ({way:>6}): {100 * (cpu - cpu_before) / wall:5.1f}% of a core; "
              f"{taken / 1e6:6.2f} MB in, {out / 1e6:6.2f} MB out", flush=True)
    finally:
        s.close()


def sigterm(args, scratch):
    s = door.Session(args, scratch, telnet=True)
    try:
        slow.to_the_form(s)
        s.wait_for_screen(timeout=60)
        for i in range(1000):
            if not select.select([], [s.fd], [], 0)[1]:
                break
            s.caller.telnet.size = (80, 30 + i % 2)
            s.caller.send(s.caller.telnet.naws())
            time.sleep(0.002)
        time.sleep(0.5)
        s.process.send_signal(signal.SIGTERM)
        started = time.monotonic()
        status = s.wait_for_exit(120)
        print(f"SIGTERM to exit, caller not reading: {time.monotonic() - started:.3f} s, status {status}")
    finally:
        s.close()


def stall(args, scratch):
    s = slow.SlowSession(args, scratch, rate=None, receive_buffer=4096)
    try:
        slow.to_the_form(s)
        s.wait_for_screen(timeout=60)
        s.relay.paused = True
        last_read = time.monotonic()
        while s.process.poll() is None and time.monotonic() - last_read < 600:
            s.caller.send(b"W")
            time.sleep(0.5)
        ended = "ended" if s.process.poll() is not None else "still on after"
        print(f"last read to the end of the session: {ended} {time.monotonic() - last_read:.1f} s")
    finally:
        s.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--talav", default=os.path.join(HERE, "..", "build", "default", "bin", "talav"))
    parser.add_argument("--headless", default=os.path.join(HERE, "..", "build", "default", "bin", "talav-headless"))
    parser.add_argument("--flood", type=float, default=30)
    parser.add_argument("--no-stall", action="store_true")
    parser.add_argument("--floods-only", action="store_true", help="only the table of floods")
    args = parser.parse_args()
    args.talav, args.headless = os.path.abspath(args.talav), os.path.abspath(args.headless)
    if door.pyte is None:
        sys.exit("pyte (python3-pyte) is needed")
    floods = [lambda d, c=case: flood_cost(args, d, args.flood, *c) for case in
              [(True, "title", "keys"), (False, "title", "keys"), (True, "form", "keys"), (False, "form", "keys"),
               (True, "form", "naws"), (True, "form", "naws-silent"), (True, "form", "charset")]]
    others = [lambda d: flood(args, d, args.flood), lambda d: sigterm(args, d)] + \
        ([] if args.no_stall else [lambda d: stall(args, d)])
    for measure in floods + ([] if args.floods_only else others):
        with tempfile.TemporaryDirectory(prefix="talav-hostile-bench-") as scratch:
            measure(scratch)


if __name__ == "__main__":
    main()

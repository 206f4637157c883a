#!/usr/bin/env python3
"""How talav --door behaves on the wire: a measurement, not a test.

Serves one caller over a socket pair (standard streams, as inetd gives
them; no telnet, so no byte is an escape), whose terminal answers every
cursor position request as a terminal does, and reports
  - the bytes sent per animated keystroke, for CP437 and for UTF-8, next to
    the ideal that door-ideal prices from the console model for the same
    keys (changed cells only, cheapest moves, one SGR per colour change);
  - the time from a key to the first byte of the answer;
  - the CPU the door spent per animated keystroke;
  - the resident memory, the CPU and the wakeups (context switches, from
    /proc/PID/status) of one session idle on the form, from two seconds
    after its last key (whose last frame may wait a second for the line).

With --against OTHER, the CPU per animated keystroke (UTF-8) is measured
again for this build and OTHER in turn, --rounds times each, and their
medians compared: one run alone is too noisy on a shared machine.

usage: bench/door-bench.py [--build build/default] [--idle-seconds 10]
                           [--against OTHER-BUILD --rounds 10]
"""

import argparse
import os
import select
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "lib"))
import screens  # noqa: E402  the screen images

TYPED = "ABCDEFGHIJKLMNOPQRSTUVWX"  # one field's 24 characters, each animated


class Door:
    def __init__(self, talav, work, utf8):
        ours, theirs = socket.socketpair()
        args = [talav, "--door"] + (["--utf8"] if utf8 else ["--cp437"])
        self.process = subprocess.Popen(args, stdin=theirs, stdout=theirs, stderr=subprocess.DEVNULL, cwd=work)
        theirs.close()
        self.line = ours
        self.tail = b""
        self.requests = 0

    def answer(self, data):
        """Answers each cursor position request: the probe's with the size
        (80x30), the frames' with the place of the cursor, wherever."""
        seen = self.tail + data
        count = seen.count(b"\x1b[6n")
        self.tail = seen[-3:]
        if self.tail.count(b"\x1b[6n"):
            self.tail = b""
        self.requests += count
        if count:
            self.line.sendall(b"\x1b[30;80R" * count)

    def read_until_quiet(self, quiet=0.3, timeout=20.0):
        """Bytes until nothing has come for `quiet` seconds; and the time of the first."""
        received, first = 0, None
        deadline = time.monotonic() + timeout
        last = time.monotonic()
        while time.monotonic() - last < quiet and time.monotonic() < deadline:
            ready, _, _ = select.select([self.line], [], [], quiet)
            if ready:
                data = self.line.recv(1 << 16)
                if not data:
                    break
                if first is None:
                    first = time.monotonic()
                self.answer(data)
                received += len(data)
                last = time.monotonic()
        return received, first

    def key(self, data, quiet=0.3):
        sent = time.monotonic()
        self.line.sendall(data)
        received, first = self.read_until_quiet(quiet)
        return received, (first - sent) if first else None

    def cpu_seconds(self):
        """The time the door has run on a CPU, to the nanosecond (the
        scheduler's own count, not the clock ticks of /proc/PID/stat)."""
        with open(f"/proc/{self.process.pid}/schedstat") as f:
            return int(f.read().split()[0]) / 1e9

    def status(self, field):
        with open(f"/proc/{self.process.pid}/status") as f:
            return [int(line.split()[1]) for line in f if line.startswith(field + ":")][0]

    def rss_kb(self):
        return self.status("VmRSS")

    def wakeups(self):
        return self.status("voluntary_ctxt_switches") + self.status("nonvoluntary_ctxt_switches")

    def close(self):
        self.line.close()
        self.process.wait(5)


def measure(build, work, utf8, idle_seconds):
    door = Door(os.path.join(build, "bin", "talav"), work, utf8)
    door.read_until_quiet(quiet=2.0)  # the title, after the size wait
    results = {}
    _, results["menu_latency"] = door.key(b"\x1b[B")
    door.key(b"\r")
    door.key(b"\r")  # the editor on field 1 of the artist form
    sizes, latencies = [], []
    cpu_before, requests_before = door.cpu_seconds(), door.requests
    for ch in TYPED:
        size, latency = door.key(ch.encode(), quiet=0.4)
        sizes.append(size)
        latencies.append(latency)
    results["bytes"] = sizes
    results["key_latency"] = latencies
    results["key_cpu"] = (door.cpu_seconds() - cpu_before) / len(TYPED)
    results["requests"] = (door.requests - requests_before) / len(TYPED)
    # At rest once the last key's work is done: its last frame waits up to
    # a second for the line, so the count starts two seconds after it.
    time.sleep(2.0)
    cpu_before, wakeups_before = door.cpu_seconds(), door.wakeups()
    time.sleep(idle_seconds)
    results["idle_cpu"] = (door.cpu_seconds() - cpu_before) / max(idle_seconds, 1e-9)
    results["idle_wakeups"] = door.wakeups() - wakeups_before
    results["rss_kb"] = door.rss_kb()
    door.close()
    return results


def ideal(build, work):
    script = "<Down><Enter><Enter>" + TYPED
    run = subprocess.run([os.path.join(build, "bin", "door-ideal"), "-"], input=script.encode(), cwd=work,
                         capture_output=True, check=True)
    rows = [line.split() for line in run.stdout.decode().splitlines()]
    typed = rows[3:3 + len(TYPED)]  # the keys after the three that reach the editor
    return [int(r[1]) for r in typed], [int(r[2]) for r in typed]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "default"))
    parser.add_argument("--idle-seconds", type=float, default=10)
    parser.add_argument("--against", help="another build, for the CPU per keystroke side by side")
    parser.add_argument("--rounds", type=int, default=10)
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)  # the programs run in a folder of their own
    with tempfile.TemporaryDirectory(prefix="talav-door-bench-") as work:
        screens.provide_images(os.path.join(args.build, "bin", "talav"), work)
        ideal_cp437, ideal_utf8 = ideal(args.build, work)
        for name, utf8, wanted in (("CP437", False, ideal_cp437), ("UTF-8", True, ideal_utf8)):
            r = measure(args.build, work, utf8, args.idle_seconds)
            sent, best = statistics.mean(r["bytes"]), statistics.mean(wanted)
            print(f"{name}: {sent:.0f} bytes per animated keystroke, ideal {best:.0f}: {sent / best:.2f}x ideal "
                  f"({r['requests']:.1f} cursor position requests among them)")
            print(f"{name}: CPU per animated keystroke {r['key_cpu'] * 1000:.2f} ms")
            latencies = [l for l in r["key_latency"] if l is not None]
            print(f"{name}: key to first byte: menu arrow {r['menu_latency'] * 1000:.1f} ms, typed character "
                  f"median {statistics.median(latencies) * 1000:.1f} ms, worst {max(latencies) * 1000:.1f} ms")
            print(f"{name}: idle on the form: CPU {r['idle_cpu'] * 100:.3f} %, "
                  f"{r['idle_wakeups']} wakeups in {args.idle_seconds:.0f} s, RSS {r['rss_kb']} kB")
        if args.against:
            compare_cpu(args, work)


def compare_cpu(args, work):
    builds = {"this build": args.build, "the other": os.path.abspath(args.against)}
    cpu = {name: [] for name in builds}
    for _ in range(args.rounds):
        for name, build in builds.items():
            cpu[name].append(measure(build, work, True, 0)["key_cpu"] * 1000)
    for name, figures in cpu.items():
        print(f"UTF-8, {args.rounds} rounds in turn: {name} ({builds[name]}): CPU per animated keystroke median "
              f"{statistics.median(figures):.2f} ms ({min(figures):.2f} to {max(figures):.2f})")


if __name__ == "__main__":
    main()

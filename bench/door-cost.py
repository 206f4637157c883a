#!/usr/bin/env python3
"""What one door costs its host: a measurement, not a test.

For this build, and with --against for another beside it, and for the
floor (door-floor: the door's own frames replayed, one write a frame,
nothing computed), in one run:
  - the memory (PSS, from /proc/PID/smaps_rollup) per door among --callers
    doors idle on the title screen;
  - the time from exec to the title's last byte, beside the time
    talav-headless --help takes from exec to its exit;
  - the instructions per animated keystroke (callgrind, the difference
    between a session with --keys typed characters and one with none);
  - the CPU per animated keystroke (the scheduler's own count, from
    /proc/PID/schedstat), median of --rounds sessions, and the median of
    each round's ratio to the floor's session of the same round;
  - the system calls per animated keystroke (strace -c, attached for the
    typing only).
Every door serves a caller on a socket pair in UTF-8 whose terminal
answers each cursor position request at once, as door-bench's does.

usage: bench/door-cost.py [--build build/default] [--against OTHER-BUILD]...
                          [--callers 200] [--rounds 5] [--keys 12]
                          [--no-callgrind] [--no-strace]
"""

import argparse
import os
import select
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "lib"))
import screens  # noqa: E402  the screen images

REQUEST = b"\x1b[6n"
ANSWER = b"\x1b[30;80R"
TYPED = "ABCDEFGHIJKLMNOPQRSTUVWX"
TO_THE_EDITOR = [b"\x1b[B", b"\r", b"\r"]  # the artist's form, its first answer


class Session:
    """A door (or the floor) on a socket pair, and its caller's terminal."""

    def __init__(self, command, work, prefix=()):
        ours, theirs = socket.socketpair()
        self.started = time.monotonic()
        self.process = subprocess.Popen(list(prefix) + command, stdin=theirs, stdout=theirs,
                                        stderr=subprocess.DEVNULL, cwd=work)
        theirs.close()
        self.line = ours
        self.requests = 0
        self.tail = b""

    def pump(self, timeout):
        """One read, its requests answered; the bytes, or None at the end."""
        if not select.select([self.line], [], [], timeout)[0]:
            return b""
        data = self.line.recv(1 << 16)
        if not data:
            return None
        seen = self.tail + data
        count = seen.count(REQUEST)
        self.tail = b"" if seen.endswith(REQUEST) else seen[-3:]
        self.requests += count
        if count:
            self.line.sendall(ANSWER * count)
        return data

    def to_title(self, timeout=60.0):
        """Reads up to the title's last byte (the request that follows the
        probe's); the seconds from before exec."""
        reads = []
        deadline = time.monotonic() + timeout
        while self.requests < 2:
            data = self.pump(0.5)
            if data is None or time.monotonic() > deadline:
                raise RuntimeError(f"no title from {self.process.args}")
            if data:
                reads.append(data)
        self.opening = reads
        return time.monotonic() - self.started

    def key(self, data, quiet=0.4, timeout=60.0):
        """Sends a key; what came back until the line was quiet, read by
        read (the door's frames come a step apart, one read each)."""
        self.line.sendall(data)
        reads = []
        last = time.monotonic()
        deadline = last + timeout
        while time.monotonic() - last < quiet and time.monotonic() < deadline:
            got = self.pump(quiet)
            if got is None:
                break
            if got:
                reads.append(got)
                last = time.monotonic()
        return reads

    def cpu_seconds(self):
        with open(f"/proc/{self.process.pid}/schedstat") as f:
            return int(f.read().split()[0]) / 1e9

    def pss_kb(self):
        with open(f"/proc/{self.process.pid}/smaps_rollup") as f:
            return next(int(line.split()[1]) for line in f if line.startswith("Pss:"))

    def close(self):
        self.line.close()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def door_command(build):
    return [os.path.join(build, "bin", "talav"), "--door", "--utf8"]


def record(build, work, keys, path):
    """The door's frames for the opening and each key, for door-floor."""
    session = Session(door_command(build), work)
    session.to_title()
    groups = [session.opening]
    for key in TO_THE_EDITOR + [c.encode() for c in TYPED[:keys]]:
        groups.append(session.key(key))
    session.close()
    with open(path, "wb") as out:
        for frames in groups:
            out.write(struct.pack("<I", len(frames)))
            for frame in frames:
                out.write(struct.pack("<I", len(frame)) + frame)


def pss_per_door(build, work, callers):
    sessions = []
    try:
        for _ in range(callers):
            sessions.append(Session(door_command(build), work))
        for session in sessions:
            session.to_title()
        time.sleep(1.0)  # all of them at rest on the title
        return sum(s.pss_kb() for s in sessions) / len(sessions)
    finally:
        for session in sessions:
            session.process.kill()
        for session in sessions:
            session.close()


def exec_to_title(build, work, runs):
    times = []
    for _ in range(runs):
        session = Session(door_command(build), work)
        times.append(session.to_title())
        session.process.kill()
        session.close()
    return statistics.median(times) * 1000


def headless_help(build, runs):
    times = []
    for _ in range(runs):
        start = time.monotonic()
        subprocess.run([os.path.join(build, "bin", "talav-headless"), "--help"], stdout=subprocess.DEVNULL, check=True)
        times.append(time.monotonic() - start)
    return statistics.median(times) * 1000


def typing(command, work, keys, strace=False):
    """CPU per animated key (ms), and with strace the system calls per key."""
    session = Session(command, work)
    session.to_title()
    for key in TO_THE_EDITOR:
        session.key(key)
    tracer, calls = None, None
    if strace:
        summary = tempfile.NamedTemporaryFile(prefix="talav-door-cost-", suffix=".strace", delete=False)
        tracer = subprocess.Popen(["strace", "-c", "-o", summary.name, "-p", str(session.process.pid)],
                                  stderr=subprocess.DEVNULL)
        time.sleep(0.5)  # attached
    cpu = session.cpu_seconds()
    for c in TYPED[:keys]:
        session.key(c.encode())
    cpu = (session.cpu_seconds() - cpu) / keys * 1000
    if tracer:
        tracer.send_signal(signal.SIGINT)
        tracer.wait(10)
        with open(summary.name) as f:
            total = [line for line in f if line.rstrip().endswith(" total")]
        os.unlink(summary.name)
        numbers = total[0].split()[:-1] if total else []
        calls = int(numbers[3]) / keys if len(numbers) >= 4 else None
    session.process.kill()
    session.close()
    return cpu, calls


def instructions_per_key(build, work, keys):
    """Callgrind's count of a session with `keys` typed characters, less
    that of one with none, per character."""
    counts = []
    for typed in (0, keys):
        with tempfile.TemporaryDirectory(prefix="talav-callgrind-") as out:
            session = Session(door_command(build), work,
                              prefix=["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}/cg.out"])
            session.to_title()
            for key in TO_THE_EDITOR:
                session.key(key, quiet=1.0)
            for c in TYPED[:typed]:
                session.key(c.encode(), quiet=1.0)
            session.process.send_signal(signal.SIGTERM)
            session.close()
            with open(f"{out}/cg.out") as f:
                counts.append(next(int(line.split()[1]) for line in f if line.startswith(("summary:", "totals:"))))
    return (counts[1] - counts[0]) / keys


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "default"))
    parser.add_argument("--against", action="append", default=[],
                        help="another build, measured beside this one (may be given more than once)")
    parser.add_argument("--callers", type=int, default=200)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--keys", type=int, default=12)
    parser.add_argument("--no-callgrind", action="store_true")
    parser.add_argument("--no-strace", action="store_true")
    args = parser.parse_args()
    builds = {"this build": os.path.abspath(args.build)}
    for number, other in enumerate(args.against, 1):
        builds[f"other build {number}"] = os.path.abspath(other)
    with tempfile.TemporaryDirectory(prefix="talav-door-cost-") as work:
        screens.provide_images(os.path.join(builds["this build"], "bin", "talav"), work)
        recording = os.path.join(work, "door.frames")
        record(builds["this build"], work, args.keys, recording)
        floor = [os.path.join(builds["this build"], "bin", "door-floor"), recording]
        help_ms = headless_help(builds["this build"], 30)
        print(f"talav-headless --help, exec to exit: median {help_ms:.2f} ms of 30")
        for name, build in builds.items():
            print(f"== {name} ({build})")
            pss = pss_per_door(build, work, args.callers)
            print(f"PSS per idle door among {args.callers}: {pss:.0f} kB")
            start = exec_to_title(build, work, 30)
            print(f"exec to the title's last byte: median {start:.2f} ms of 30 ({start / help_ms:.2f}x "
                  f"talav-headless --help)")
            if not args.no_callgrind:
                print(f"instructions per animated keystroke (callgrind): "
                      f"{instructions_per_key(build, work, args.keys) / 1e6:.2f} M")
        commands = {name: door_command(build) for name, build in builds.items()}
        commands["the floor"] = floor
        cpu = {name: [] for name in commands}
        for _ in range(args.rounds):
            for name, command in commands.items():
                cpu[name].append(typing(command, work, args.keys)[0])
        floor_cpu = statistics.median(cpu["the floor"])
        for name, figures in cpu.items():
            median = statistics.median(figures)
            # Each round's sessions ran side by side, so a round's ratio
            # shares the machine's mood of that moment with its floor.
            paired = statistics.median(f / floor for f, floor in zip(figures, cpu["the floor"]))
            print(f"CPU per animated keystroke, {name}: median {median:.3f} ms of {args.rounds} "
                  f"({min(figures):.3f} to {max(figures):.3f}), {median / floor_cpu:.2f}x the floor "
                  f"(round by round: median {paired:.2f}x)")
        if not args.no_strace:
            for name, command in commands.items():
                _, calls = typing(command, work, args.keys, strace=True)
                print(f"system calls per animated keystroke, {name}: {calls:.1f}")


if __name__ == "__main__":
    main()

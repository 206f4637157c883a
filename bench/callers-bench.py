#!/usr/bin/env python3
"""What many door sessions cost: a measurement, not a test.

Starts talav --door --telnet under systemd-socket-activate --inetd -a (one
process per connection, as a socket unit runs it) and reports
  - for N idle sessions on the title (50 and 200 by default): the CPU all of
    them use together, their wakeups per second (context switches from
    /proc/PID/status) and the resident memory of one session;
  - one caller's key-to-first-byte latency and animation time on the form
    while the other sessions animate keystrokes of their own;
  - with --crowd N (1000, say), N sessions at once, --typing of them (100)
    each typing a whole application while the rest look at the title, the
    door and its sessions on two cores (taskset -c 0,1) and the callers on
    the others: key-to-first-byte at p50 and p99, animation time, resident
    memory per session, the CPU of all sessions, and the applications filed
    in the spool against those the callers saved (none may be lost).

usage: bench/callers-bench.py [--talav build/default/bin/talav]
                              [--idle 50,200] [--seconds 10] [--busy 49]
                              [--crowd 1000 --typing 100 [--cores 0,1]]
"""

import argparse
import asyncio
import os
import re
import resource
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "lib"))
import telnet_caller as tc  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def children_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


def private_kib(pid):
    """The memory a session has of its own (KiB): its private pages."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            fields = dict(line.split(":", 1) for line in f if ":" in line)
        return sum(int(fields[k].split()[0]) for k in ("Private_Clean", "Private_Dirty"))
    except (OSError, KeyError):
        return 0


def sample(pids):
    """CPU seconds, context switches and RSS (KiB) of each process."""
    result = {}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{pid}/status") as f:
                status = dict(line.split(":", 1) for line in f if ":" in line)
        except OSError:
            continue
        cpu = (int(fields[11]) + int(fields[12])) / TICKS
        switches = int(status["voluntary_ctxt_switches"]) + int(status["nonvoluntary_ctxt_switches"])
        result[pid] = (cpu, switches, int(status["VmRSS"].split()[0]))
    return result


class Door:
    def __init__(self, talav, cores=None):
        self.scratch = tempfile.mkdtemp(prefix="talav-callers-bench-")
        self.port = tc.free_port()
        self.spool = os.path.join(self.scratch, "spool")
        self.log = os.path.join(self.scratch, "door.log")
        pinned = ["taskset", "-c", cores] if cores else []
        self.process = subprocess.Popen(
            pinned + ["systemd-socket-activate", "--inetd", "-a", "-l", f"127.0.0.1:{self.port}",
                      talav, "--door", "--telnet", "--spool", self.spool],
            cwd=self.scratch, start_new_session=True, stdout=subprocess.DEVNULL, stderr=open(self.log, "wb"))

    def sessions(self):
        return children_of(self.process.pid)

    def stop(self):
        os.killpg(self.process.pid, signal.SIGTERM)
        self.process.wait(timeout=10)
        shutil.rmtree(self.scratch, ignore_errors=True)


async def idle(door, count, seconds):
    callers = [tc.Caller(door.port) for _ in range(count)]
    await asyncio.gather(*(c.connect() for c in callers))
    await asyncio.gather(*(c.quiet(1.0, timeout=60) for c in callers))
    before = sample(door.sessions())
    await asyncio.sleep(seconds)
    after = sample(door.sessions())
    common = [pid for pid in after if pid in before]
    cpu = sum(after[p][0] - before[p][0] for p in common)
    switches = sum(after[p][1] - before[p][1] for p in common)
    rss = statistics.median(after[p][2] for p in common)
    private = statistics.median(private_kib(p) for p in common)
    print(f"{count:4d} idle sessions ({len(common)} measured) over {seconds} s: "
          f"CPU {100 * cpu / seconds:.2f}% of a core in all, "
          f"{switches / seconds:.1f} wakeups/s in all, per session (median) RSS {rss / 1024:.1f} MiB, "
          f"of it its own {private / 1024:.1f} MiB")
    for c in callers:
        c.drop()


async def animate_for_ever(port, count):
    """Callers that keep typing, so that their comets never stop."""
    async def animate(caller):
        await caller.connect()
        await caller.quiet()
        await caller.type([tc.ENTER, tc.ENTER])
        while not caller.closed.is_set():
            await caller.type([b"W" * 20, b"\b" * 20])
            await asyncio.sleep(4)
    await asyncio.gather(*(animate(tc.Caller(port)) for _ in range(count)))


async def busy(door, others, keys):
    # The busy callers get a process of their own, so that reading their
    # comets does not delay the measured caller's clock.
    background = subprocess.Popen([sys.executable, __file__, "--animate", str(door.port), str(others)])
    await asyncio.sleep(5)
    measured = tc.Caller(door.port)
    await measured.connect()
    await measured.quiet()
    await measured.type([tc.ENTER, tc.ENTER])
    latencies, durations = [], []
    for _ in range(keys):
        latencies.append(await measured.press(b"K"))
        start = measured.last_byte
        await measured.quiet(0.15)
        durations.append(measured.last_byte - start + latencies[-1])
    print(f"with {others} other sessions animating: key to first byte "
          f"{1000 * statistics.median(latencies):.2f} ms median ({1000 * max(latencies):.2f} ms at most), "
          f"animation {statistics.median(durations):.3f} s median")
    measured.drop()
    background.kill()
    background.wait()


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def answers_of(number):
    return [f"C{number:03d}", f"N{number:03d}", f"5{number:03d}", "V", f"{number}", "2Y"]


async def typist(port, number, latencies, durations):
    """A whole application, key by key, each key's first byte and comets timed."""
    caller = tc.Caller(port)
    await caller.connect()
    await caller.quiet(1.0, timeout=120)
    keys = []
    for key in tc.application_keys(number % 3, answers_of(number)):
        keys += [bytes([b]) for b in key] if key.isalnum() else [key]
    for key in keys:
        if key == tc.ESC:
            await caller.type([key])
            continue
        latency = await caller.press(key)
        start = caller.last_byte
        await caller.quiet(0.15)
        if len(key) == 1 and key.isalnum():
            latencies.append(latency)
            durations.append(caller.last_byte - start + latency)
    await caller.hang_up_when_done(timeout=120)


async def crowd(door, count, typing):
    watchers = [tc.Caller(door.port) for _ in range(count - typing)]
    started = time.monotonic()
    for first in range(0, len(watchers), 50):  # a ramp, so the listen queue never overflows
        await asyncio.gather(*(c.connect() for c in watchers[first:first + 50]))
    await asyncio.gather(*(c.quiet(1.0, timeout=300) for c in watchers))
    connected = len([p for p in door.sessions()])
    print(f"{len(watchers)} watching sessions up after {time.monotonic() - started:.1f} s ({connected} processes)")
    before = sample(door.sessions())
    wall = time.monotonic()
    latencies, durations = [], []
    seen, peak = dict(before), {}
    typed = asyncio.gather(*(typist(door.port, n, latencies, durations) for n in range(typing)))
    while not typed.done():  # every session's CPU, the typists' too, until they hang up
        await asyncio.sleep(1)
        now = sample(door.sessions())
        seen.update(now)
        if len(now) > len(peak):
            peak = now
    await typed
    wall = time.monotonic() - wall
    cpu = sum(seen[p][0] - before.get(p, (0,))[0] for p in seen)
    common = list(peak)
    rss = statistics.median(peak[p][2] for p in common)
    private = statistics.median(private_kib(p) for p in door.sessions())
    alive = sum(1 for c in watchers if not c.closed.is_set())
    for c in watchers:
        c.drop()
    await asyncio.sleep(2)
    filed = len([n for n in os.listdir(door.spool) if not n.startswith(".")]) if os.path.isdir(door.spool) else 0
    print(f"{count} sessions, {typing} typing whole applications for {wall:.1f} s "
          f"({alive} of {len(watchers)} watchers still connected):")
    print(f"  key to first byte p50 {1000 * percentile(latencies, 0.5):.1f} ms, "
          f"p99 {1000 * percentile(latencies, 0.99):.1f} ms ({len(latencies)} keys)")
    print(f"  animation p50 {percentile(durations, 0.5):.3f} s, p99 {percentile(durations, 0.99):.3f} s")
    print(f"  per session (median) RSS {rss / 1024:.1f} MiB, of it its own {private / 1024:.2f} MiB; "
          f"at the peak {len(peak)} sessions, {sum(peak[p][2] for p in peak) / 1024 / 1024:.2f} GiB RSS in all")
    print(f"  CPU of all {len(seen)} sessions: {100 * cpu / wall:.0f}% of one core "
          f"({100 * cpu / wall / 2:.0f}% of the two)")
    return filed


def run_crowd(talav, count, typing, cores):
    others = sorted(set(os.sched_getaffinity(0)) - {int(c) for c in cores.split(",")})
    if others:
        os.sched_setaffinity(0, others)  # the callers never take the door's cores
    door = Door(talav, cores)
    try:
        filed = asyncio.run(crowd(door, count, typing))
        time.sleep(2)
        with open(door.log, "rb") as f:
            log = f.read().decode("utf-8", "replace")
    finally:
        door.stop()
    saved = sum(int(n) for n in re.findall(r"(\d+) application\(s\) saved", log))
    lost = log.count("not saved")
    print(f"  applications: {filed} filed in the spool, {saved} saved by the log, {lost} lost, "
          f"{typing} typed")


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--animate":
        asyncio.run(animate_for_ever(int(sys.argv[2]), int(sys.argv[3])))
        return
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--talav", default=os.path.join(HERE, "..", "build", "default", "bin", "talav"))
    parser.add_argument("--idle", default="50,200")
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--busy", type=int, default=49)
    parser.add_argument("--keys", type=int, default=8)
    parser.add_argument("--crowd", type=int, default=0)
    parser.add_argument("--typing", type=int, default=100)
    parser.add_argument("--cores", default="0,1")
    args = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    talav = os.path.abspath(args.talav)
    if args.crowd:
        run_crowd(talav, args.crowd, args.typing, args.cores)
        return
    for count in [int(n) for n in args.idle.split(",") if n]:
        door = Door(talav)
        try:
            asyncio.run(idle(door, count, args.seconds))
        finally:
            door.stop()
    if args.busy >= 0:
        door = Door(talav)
        try:
            asyncio.run(busy(door, args.busy, args.keys))
        finally:
            door.stop()


if __name__ == "__main__":
    main()

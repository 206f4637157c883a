#!/usr/bin/env python3
"""A board on three hosts behind HAProxy: a measurement, not a test.

Three hosts as network namespaces, each running the socket units' command
(systemd-socket-activate --inetd -a ... talav --door --telnet --proxy-from),
behind Debian's HAProxy running contrib/haproxy/talav-telnet.cfg as shipped
(tests/lib/balanced_hosts.py). Reports, in one run:
  - through HAProxy: --callers sessions (1,000) from --addresses source
    addresses (250, the stick table's 4 lines each), --typing of them (100)
    typing whole applications key by key: key-to-first-byte p50 and p99,
    HAProxy's CPU and its resident memory (peak), the callers on each host;
  - the same callers sent straight to one host (host 1, from the same
    addresses, which it serves as their own): key-to-first-byte p50 and p99;
  - one host's doors killed while the typists type through HAProxy
    (--kill, on by default): the callers that lose their call against the
    callers that host held, the time until HAProxy takes it out, new
    callers' time to their first screen after the kill, and every
    application filed once (none lost, none doubled) against those whose
    callers handed them in; the group's view (talav-spool list over the
    three spools) lists each once.

usage: bench/balancer-bench.py [--talav build/default/bin/talav]
                               [--callers 1000] [--addresses 250] [--typing 100]
Root only (network namespaces).
"""

import argparse
import asyncio
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "lib"))
import balanced_hosts as bh  # noqa: E402
import telnet_caller as tc  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))] if ordered else float("nan")


def answers_of(number):
    return [f"C{number:03d}", f"N{number:03d}", f"5{number:03d}", "V", f"{number}", "2Y"]


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def memory_kib(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


async def typist(host, port, number, source, latencies, outcome):
    """A whole application key by key; each key's first byte timed."""
    caller = tc.Caller(port, host=host, source=source)
    await caller.connect()
    await caller.quiet(1.0, timeout=120)
    keys = []
    for key in tc.application_keys(number % 3, answers_of(number)):
        keys += [bytes([b]) for b in key] if key.isalnum() else [key]
    for key in keys:
        if caller.closed.is_set():
            outcome[number] = "lost"
            return
        if key == tc.ESC:
            await caller.type([key])
            continue
        latency = await caller.press(key)
        await caller.quiet(0.15)
        if len(key) == 1 and key.isalnum() and not caller.closed.is_set():
            latencies.append(latency)
    try:
        await caller.hang_up_when_done(timeout=120)
        outcome[number] = "saved" if b"\x1b[" in caller.received else "lost"
    except (asyncio.TimeoutError, ConnectionError):
        outcome[number] = "lost"


async def crowd(host, port, count, addresses, typing, first_number, during=None):
    """`count` callers from `addresses` addresses, `typing` of them typing;
    `during` (a coroutine function) runs while they type."""
    sources = [bh.caller_address(1 + n % addresses) for n in range(count)]
    watchers = [tc.Caller(port, host=host, source=sources[n]) for n in range(typing, count)]
    started = time.monotonic()
    for first in range(0, len(watchers), 50):  # a ramp, so no listen queue overflows
        await asyncio.gather(*(c.connect() for c in watchers[first:first + 50]))
    await asyncio.gather(*(c.quiet(1.0, timeout=300) for c in watchers))
    up = time.monotonic() - started
    latencies, outcome = [], {}
    typed = asyncio.gather(*(typist(host, port, first_number + n, sources[n], latencies, outcome)
                             for n in range(typing)))
    extra = await during(watchers) if during else None
    await typed
    served = sum(1 for c in watchers if c.received and not c.closed.is_set())
    for c in watchers:
        c.drop()
    return {"up": up, "latencies": latencies, "outcome": outcome, "served": served, "extra": extra}


def on_each_host(hosts):
    counts = {}
    for number in range(1, hosts.count + 1):
        listing = subprocess.run(["ip", "netns", "exec", hosts.namespace(number), "ss", "-Htn", "state",
                                  "established", f"sport = :{bh.DOOR_PORT}"], capture_output=True, text=True).stdout
        counts[number] = len(listing.splitlines())
    return counts


def filed(hosts):
    found = {}
    for number in range(1, hosts.count + 1):
        for name in os.listdir(hosts.spool(number)):
            if name.endswith(".APP"):
                with open(os.path.join(hosts.spool(number), name), "rb") as f:
                    found.setdefault(f.read(), []).append(name)
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--talav", default=os.path.join(HERE, "..", "build", "default", "bin", "talav"))
    parser.add_argument("--callers", type=int, default=1000)
    parser.add_argument("--addresses", type=int, default=250)
    parser.add_argument("--typing", type=int, default=100)
    parser.add_argument("--no-kill", action="store_true")
    args = parser.parse_args()
    why = bh.missing()
    if why:
        sys.exit(f"balancer-bench: {why}")
    hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    scratch = tempfile.mkdtemp(prefix="talav-balancer-bench-")
    os.chmod(scratch, 0o755)
    lines_per_host = str(args.callers)  # every caller may land on one host while another is down
    with bh.Hosts(os.path.abspath(args.talav), scratch, environment={"TALAV_LINES_PER_HOST": lines_per_host}) as hosts:
        for number in range(1, hosts.count + 1):
            subprocess.run(["ip", "-n", hosts.namespace(number), "route", "add", bh.CALLERS, "dev",
                            f"{hosts.tag}h{number}"], check=True)
        hosts.wait_until_up([1, 2, 3])
        pid = hosts.haproxy_pid()

        # Straight to host 1 first, from the same addresses.
        direct = asyncio.run(crowd(bh.host_address(1), bh.DOOR_PORT, args.callers, args.addresses, args.typing, 0))
        print(f"straight to host 1: {args.callers} callers from {args.addresses} addresses, {args.typing} typing "
              f"({direct['up']:.1f} s to bring the watchers up, {direct['served']} still served at the end)")
        print(f"  key to first byte p50 {1000 * percentile(direct['latencies'], 0.5):.1f} ms, "
              f"p99 {1000 * percentile(direct['latencies'], 0.99):.1f} ms ({len(direct['latencies'])} keys)")

        kill = {}

        async def kill_host3(watchers):
            await asyncio.sleep(8)
            held = on_each_host(hosts)
            kill["held"] = held
            closed_before = sum(1 for c in watchers if c.closed.is_set())
            hosts.stop_doors(3, signal.SIGKILL)
            kill["at"] = time.monotonic()
            await asyncio.sleep(3)
            kill["watchers_lost"] = sum(1 for c in watchers if c.closed.is_set()) - closed_before
            # New callers after the kill: each one's time to its first screen.
            times = []

            async def newcomer(n):
                line = tc.Caller(bh.PUBLIC_PORT, host="127.0.0.1", source=bh.caller_address(251 + n % 4))
                begun = time.monotonic()
                await line.connect()
                await line.quiet(0.5, timeout=30)
                times.append((time.monotonic() - begun, b"\x1b[" in line.received))
                line.drop()
            await asyncio.gather(*(newcomer(n) for n in range(12)))
            kill["newcomers"] = times
            kill["down"] = hosts.wait_for_down(3, kill["at"])

        cpu_before = cpu_seconds(pid)
        wall = time.monotonic()
        through = asyncio.run(crowd("127.0.0.1", bh.PUBLIC_PORT, args.callers, args.addresses, args.typing, 1000,
                                    None if args.no_kill else kill_host3))
        wall = time.monotonic() - wall
        cpu = cpu_seconds(pid) - cpu_before
        print(f"through HAProxy: {args.callers} callers from {args.addresses} addresses, {args.typing} typing "
              f"({through['up']:.1f} s to bring the watchers up)")
        print(f"  key to first byte p50 {1000 * percentile(through['latencies'], 0.5):.1f} ms, "
              f"p99 {1000 * percentile(through['latencies'], 0.99):.1f} ms ({len(through['latencies'])} keys)")
        print(f"  HAProxy: {cpu:.2f} s of CPU in {wall:.1f} s ({100 * cpu / wall:.1f} % of one core), "
              f"resident {memory_kib(pid, 'VmRSS') / 1024:.1f} MiB now, {memory_kib(pid, 'VmHWM') / 1024:.1f} MiB "
              "at the peak")
        if kill:
            held = kill["held"]
            lost_typists = sorted(n for n, o in through["outcome"].items() if o == "lost")
            print(f"  host 3's doors killed 8 s into the typing, holding {held[3]} of the callers "
                  f"(hosts 1-3: {held[1]}, {held[2]}, {held[3]}); {kill['watchers_lost']} watchers and "
                  f"{len(lost_typists)} typists lost their call ({kill['watchers_lost'] + len(lost_typists)} "
                  f"in all); {kill['down']}")
            times = kill["newcomers"]
            print(f"  {sum(ok for _, ok in times)} of {len(times)} new callers after the kill served; their first "
                  f"screen after {1000 * min(t for t, _ in times):.0f}-{1000 * max(t for t, _ in times):.0f} ms "
                  "(the half-second of quiet that tells the screen is whole included)")
        found = filed(hosts)
        saved = {tc.application_bytes(n % 3, answers_of(n)): n for n, o in through["outcome"].items()
                 if o == "saved"}
        saved.update({tc.application_bytes(n % 3, answers_of(n)): n for n, o in direct["outcome"].items()
                      if o == "saved"})
        doubled = [names for names in found.values() if len(names) > 1]
        missing = [n for c, n in saved.items() if c not in found]
        print(f"  applications: {len(saved)} handed in by callers whose line held to the end, {len(found)} filed "
              f"({sum(len(v) for v in found.values())} files), {len(missing)} of the handed-in missing, "
              f"{len(doubled)} doubled")
        tool = os.path.join(os.path.dirname(os.path.abspath(args.talav)), "talav-spool")
        spools = [a for n in range(1, hosts.count + 1) for a in ("--spool", hosts.spool(n))]
        listed = subprocess.run([tool, "list", *spools], capture_output=True, check=True, text=True).stdout
        ids = [line.split()[0] for line in listed.splitlines()[1:]]
        print(f"  the group's view (talav-spool list over the three spools): {len(ids)} applications, "
              f"{len(ids) - len(set(ids))} listed twice")
    shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()

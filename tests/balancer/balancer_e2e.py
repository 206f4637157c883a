#!/usr/bin/env python3
"""A board on three hosts behind Debian's HAProxy, running the shipped
contrib/haproxy/talav-telnet.cfg as it is (tests/lib/balanced_hosts.py).

  address     a caller from 198.51.100.7 files an application: the host's
              log line names 198.51.100.7 via the balancer, and so does the
              caller file; a connection straight to a host from an address
              it does not trust, with a PROXY header of its own that names
              another caller, is ended before any byte and logged
  per-address four lines from one address are served, the fifth is closed
              at once with nothing sent, while a caller from another
              address files an application; a line given back is a line
              free again
  host-down   one host's doors killed while a caller on each host is in
              the form: only that host's caller loses the call, the others
              file theirs, new callers are served by the others (HAProxy
              takes the host out within its checks), every application is
              filed once, and talav-spool reads the three spools as one
  busy        with one line a host, a fourth caller is told that every line
              is busy and let go, and so is a caller once every host is down

usage: balancer_e2e.py --talav PATH SCENARIO
Exits 77 (skipped) without root, ip netns, haproxy or systemd-socket-activate.
"""

import argparse
import asyncio
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import balanced_hosts as bh  # noqa: E402
import telnet_caller as tc  # noqa: E402

SKIP = 77
BUSY = b"Every line of the board is busy"


class Failure(Exception):
    pass


def answers_of(number):
    return [f"B{number:02d}", f"N{number:02d} Q", f"5{number:02d}", "V", f"{number}", "2Y"]


def caller(number, source=None):
    return tc.Caller(bh.PUBLIC_PORT, host="127.0.0.1", source=source or bh.caller_address(number))


async def files_application(number, source=None, before_saving=None):
    """A caller through HAProxy who fills in a whole application; before
    the last keys, awaits `before_saving` (an event) if given."""
    line = caller(number, source)
    await line.connect()
    await line.quiet()
    keys = tc.application_keys(number % 3, answers_of(number))
    await line.type(keys[:-3])
    if before_saving is not None:
        await before_saving.wait()
    await line.type(keys[-3:])
    await line.hang_up_when_done(timeout=60)
    return line


def filed(hosts):
    """Every application in every host's spool: {contents: [names]}."""
    found = {}
    for number in range(1, hosts.count + 1):
        spool = hosts.spool(number)
        for name in sorted(os.listdir(spool)):
            if name.endswith(".APP"):
                with open(os.path.join(spool, name), "rb") as f:
                    found.setdefault(f.read(), []).append(name)
    return found


def log_lines(hosts, number=None):
    lines = []
    for n in ([number] if number else range(1, hosts.count + 1)):
        with open(hosts.door_log(n), "rb") as f:
            lines += f.read().decode("utf-8", "replace").splitlines()
    return lines


async def wait_for(condition, seconds, what):
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        if condition():
            return
        await asyncio.sleep(0.05)
    raise Failure(f"{what} within {seconds} s")


def scenario_address(hosts):
    asyncio.run(files_application(7))
    found = filed(hosts)
    application = tc.application_bytes(7 % 3, answers_of(7))
    if list(found) != [application] or len(found[application]) != 1:
        raise Failure(f"the spools hold {found}, should hold the one application once")
    (name,) = found[application]
    host = next(n for n in range(1, hosts.count + 1) if name in os.listdir(hosts.spool(n)))
    if f"-host{host}-" not in name:
        raise Failure(f"{name} does not carry its host's name host{host}")
    with open(os.path.join(hosts.spool(host), name[:-4] + ".CALLER"), "rb") as f:
        caller_file = f.read()
    if caller_file != b"TALAV CALLER 1\r\nWay: telnet\r\nAddress: 198.51.100.7\r\n":
        raise Failure(f"the caller file holds {caller_file!r}")
    sessions = [line for line in log_lines(hosts, host) if "session started" in line]
    if len(sessions) != 1 or ', from 198.51.100.7 via 192.0.2.1, ' not in sessions[0]:
        raise Failure(f"the host's log lines are {sessions}")
    # A caller on the hosts' own network who forges a header: the door
    # trusts 192.0.2.1 only.
    subprocess.run(["ip", "addr", "add", "192.0.2.9/32", "dev", f"{hosts.tag}e1"], check=True)
    with socket.socket() as forger:
        forger.bind(("192.0.2.9", 0))
        forger.settimeout(5)
        forger.connect((bh.host_address(1), bh.DOOR_PORT))
        forger.sendall(b"PROXY TCP4 203.0.113.66 192.0.2.11 1 2323\r\n\xff\xfd\x01")
        try:
            got = forger.recv(100)
        except ConnectionResetError:  # closed with the forged header unread
            got = b""
    if got:
        raise Failure(f"a forged header from 192.0.2.9 got {got!r}")
    time.sleep(0.3)
    refused = [line for line in log_lines(hosts, 1) if "refused" in line]
    refused = [line for line in refused if "before its title" in line]
    if len(refused) != 1 or "from 192.0.2.9" not in refused[0] or "203.0.113.66" in refused[0]:
        raise Failure(f"the forged header was logged as {refused}")
    print(f"address: {name} with {caller_file!r}; {sessions[0]}; {refused[0]}")


async def per_address(hosts):
    held = []
    for _ in range(4):
        line = caller(20)
        await line.connect()
        await line.quiet()
        held.append(line)
    fifth = caller(20)
    await fifth.connect()
    await asyncio.wait_for(fifth.closed.wait(), 5)
    if fifth.received:
        raise Failure(f"the fifth line from one address got {bytes(fifth.received[:80])!r}")
    if any(line.closed.is_set() or not line.received for line in held):
        raise Failure("one of the four lines from one address was not served or was closed")
    await files_application(21)
    held.pop().drop()
    await asyncio.sleep(0.5)
    again = caller(20)
    await again.connect()
    await again.quiet()
    if again.closed.is_set() or b"\x1b[" not in again.received:
        raise Failure("a line given back was not free again for its address")
    for line in held + [again]:
        line.drop()


def scenario_per_address(hosts):
    asyncio.run(per_address(hosts))
    if list(filed(hosts)) != [tc.application_bytes(21 % 3, answers_of(21))]:
        raise Failure(f"the spools hold {filed(hosts)}")
    print("per-address: 4 lines from 198.51.100.20 served, the fifth closed with nothing; 198.51.100.21 filed")


def host_of_each(hosts):
    """How many callers each host serves now, by its established lines."""
    counts = {}
    for number in range(1, hosts.count + 1):
        listing = subprocess.run(["ip", "netns", "exec", hosts.namespace(number), "ss", "-Htn", "state",
                                  "established", f"sport = :{bh.DOOR_PORT}"], capture_output=True, text=True).stdout
        counts[number] = len(listing.splitlines())
    return counts


async def host_down(hosts):
    go_on = asyncio.Event()
    tasks = []
    for number in (31, 32, 33):
        tasks.append(asyncio.create_task(files_application(number, before_saving=go_on)))
        await asyncio.sleep(0.3)
    await wait_for(lambda: host_of_each(hosts) == {1: 1, 2: 1, 3: 1}, 10, "one caller on each host")
    hosts.stop_doors(2, signal.SIGKILL)  # the starter and every door on host 2, at once
    killed_at = time.monotonic()
    go_on.set()
    done = await asyncio.gather(*tasks, return_exceptions=True)
    lost = [n for n, line in zip((31, 32, 33), done) if isinstance(line, Exception) or
            b"\x1b[" not in line.received]
    # New callers at once: a refused connection is sent to another host.
    await asyncio.gather(*(files_application(number) for number in (34, 35, 36)))
    return killed_at, lost


def scenario_host_down(hosts):
    killed_at, lost = asyncio.run(host_down(hosts))
    found = filed(hosts)
    wanted = {tc.application_bytes(n % 3, answers_of(n)): n for n in (31, 32, 33, 34, 35, 36)}
    doubled = {wanted.get(c, c): names for c, names in found.items() if len(names) != 1}
    if doubled or any(c not in wanted for c in found):
        raise Failure(f"applications doubled or foreign: {doubled or list(found)}")
    missing = sorted(n for c, n in wanted.items() if c not in found)
    if len(missing) != 1 or any(name for name in os.listdir(hosts.spool(2)) if name.endswith(".APP")):
        raise Failure(f"only host 2's caller should have lost the call; missing {missing}, "
                      f"host 2 filed {os.listdir(hosts.spool(2))}")
    # HAProxy has taken host 2 out: its checks see nothing there.
    stats = hosts.wait_for_down(2, killed_at)
    tool = os.path.join(os.path.dirname(hosts.talav), "talav-spool")
    spools = [arg for n in (1, 3) for arg in ("--spool", hosts.spool(n))]
    exported = json.loads(subprocess.run([tool, "export", "--json", *spools], capture_output=True,
                                         check=True).stdout)
    if sorted(r["answers"][0] for r in exported) != sorted(f"B{n:02d}" for n in wanted.values() if n not in missing):
        raise Failure(f"talav-spool reads {[r['answers'][0] for r in exported]} from the spools")
    if any(r["caller"]["address"] != f"198.51.100.{r['answers'][4]}" for r in exported):
        raise Failure(f"the callers' addresses are {[r['caller'] for r in exported]}")
    print(f"host-down: caller {missing[0]} on host 2 lost the call; {len(exported)} applications filed once on "
          f"hosts 1 and 3, read as one by talav-spool; {stats}")


async def busy(hosts):
    held = []
    for number in (41, 42, 43):
        line = caller(number)
        await line.connect()
        await line.quiet()
        held.append(line)
    fourth = caller(44)
    await fourth.connect()
    await asyncio.wait_for(fourth.closed.wait(), 5)
    if BUSY not in fourth.received or b"\x1b[" in fourth.received:
        raise Failure(f"the fourth caller got {bytes(fourth.received)!r}")
    for line in held:
        line.drop()
    for number in list(hosts.doors):
        hosts.stop_doors(number, signal.SIGKILL)
    hosts.wait_for_down(1, time.monotonic())
    hosts.wait_for_down(3, time.monotonic())
    late = caller(45)
    await late.connect()
    await asyncio.wait_for(late.closed.wait(), 10)
    if BUSY not in late.received:
        raise Failure(f"a caller with every host down got {bytes(late.received)!r}")


def scenario_busy(hosts):
    asyncio.run(busy(hosts))
    print("busy: the fourth caller of three lines, and a caller with no host up, told every line is busy")


SCENARIOS = {
    "address": (scenario_address, {}),
    "per-address": (scenario_per_address, {}),
    "host-down": (scenario_host_down, {}),
    "busy": (scenario_busy, {"TALAV_LINES_PER_HOST": "1"}),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--talav", required=True)
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    args = parser.parse_args()
    why = bh.missing()
    if why:
        print(f"skipped: {why}")
        return SKIP
    run, environment = SCENARIOS[args.scenario]
    scratch = tempfile.mkdtemp(prefix="talav-balancer-")
    os.chmod(scratch, 0o755)
    try:
        with bh.Hosts(os.path.abspath(args.talav), scratch, environment=environment) as hosts:
            hosts.wait_until_up([1, 2, 3])
            try:
                run(hosts)
            except (Failure, asyncio.TimeoutError) as failure:
                print(f"FAIL {args.scenario}: {failure!r}")
                for n in range(1, hosts.count + 1):
                    print(f"-- host{n}'s log:\n" + "\n".join(log_lines(hosts, n)[-10:]))
                with open(os.path.join(scratch, "haproxy.log"), "rb") as log:
                    print("-- haproxy:\n" + log.read().decode("utf-8", "replace")[-3000:])
                return 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

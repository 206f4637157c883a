#!/usr/bin/env python3
"""Fifty telnet callers at once, and not one application lost.

talav --door --telnet --spool runs under systemd-socket-activate --inetd -a,
one process per connection, all in one working directory, as a socket unit
or inetd runs it. Fifty scripted callers, started a little apart so that
some are in the middle of their comets while others save, each file a
different complete application. Three more misbehave meanwhile: one never
reads what the door sends, one floods it with keys and telnet commands, one
hangs up just as it hands its form in.

Afterwards the spool must hold every caller's application, byte for byte,
each in a file of its own with mode 0600, nothing mixed, nothing missing,
no temporary file left; TÅLÅV.APP must equal one of them.

usage: many_callers.py --talav PATH [--callers N]
Exits 77 (skipped) when systemd-socket-activate is not installed.
"""

import argparse
import asyncio
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import telnet_caller as tc  # noqa: E402

SKIP = 77


class Failure(Exception):
    pass


def answers_of(number):
    """Six answers no other caller gives, short enough to type quickly."""
    return [f"C{number:02d}", f"N{number:02d} Q", f"5{number:02d}", "V", f"{number}", "2Y"]


def start_door(talav, port, work, spool, extra=()):
    command = ["systemd-socket-activate", "--inetd", "-a", "-l", f"127.0.0.1:{port}",
               talav, "--door", "--telnet", "--spool", spool, *extra]
    return subprocess.Popen(command, cwd=work, start_new_session=True,
                            stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "..", "door.log"), "wb"))


def stop_door(process):
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    process.wait(timeout=10)


async def applicant(port, number, delay):
    await asyncio.sleep(delay)
    caller = tc.Caller(port)
    await caller.connect()
    await caller.quiet()
    await caller.type(tc.application_keys(number % 3, answers_of(number)))
    await caller.hang_up_when_done(timeout=240)
    return caller


async def never_reads(port):
    """Connects, asks for nothing and reads nothing: the door's output stalls."""
    reader, writer = await tc.open_line(port, limit=1)
    writer.transport.pause_reading()
    writer.write(tc.ENTER + b"ABCDEFGH" * 8)
    return writer


async def floods(port, seconds):
    """Keys and telnet commands as fast as the door takes them."""
    caller = tc.Caller(port)
    await caller.connect()
    junk = (b"\xff\xfa\x1f" + b"\x00" * 200 + b"Z" * 300 + b"\xff\xfb\x18" + b"\x1b[" * 50) * 20
    loop = asyncio.get_running_loop()
    until = loop.time() + seconds
    while loop.time() < until and not caller.closed.is_set():
        caller.writer.write(junk)
        try:
            await asyncio.wait_for(caller.writer.drain(), 1)
        except (asyncio.TimeoutError, ConnectionError):
            break
    caller.drop()


async def drops_while_saving(port, number):
    """A whole application, then the line goes dead right after its Esc."""
    caller = tc.Caller(port)
    await caller.connect()
    await caller.quiet()
    keys = tc.application_keys(number % 3, answers_of(number))
    await caller.type(keys[:-2])
    caller.drop()


async def all_callers(port, count):
    stalled = await never_reads(port)
    dropped = asyncio.create_task(drops_while_saving(port, count))
    flood = asyncio.create_task(floods(port, 15))
    callers = await asyncio.gather(*(applicant(port, n, 0.15 * n) for n in range(count)))
    await asyncio.gather(dropped, flood)
    stalled.transport.abort()
    return callers


def check_spool(spool, work, count):
    wanted = {tc.application_bytes(n % 3, answers_of(n)): n for n in range(count)}
    dropped = tc.application_bytes(count % 3, answers_of(count))
    if stat.S_IMODE(os.stat(spool).st_mode) != 0o700:
        raise Failure(f"the spool has mode {oct(os.stat(spool).st_mode)}, should be 0700")
    found = {}
    for name in sorted(os.listdir(spool)):
        path = os.path.join(spool, name)
        if name.startswith("."):
            raise Failure(f"a temporary file is left in the spool: {name}")
        mode = stat.S_IMODE(os.stat(path).st_mode)
        if mode != 0o600:
            raise Failure(f"{name} has mode {oct(mode)}, should be 0600")
        if name.endswith(".CALLER"):
            with open(path, "rb") as f:
                if f.read() != b"TALAV CALLER 1\r\nWay: telnet\r\nAddress: 127.0.0.1\r\n" or \
                        not os.path.exists(path[:-7] + ".APP"):
                    raise Failure(f"{name} is not the caller file of a telnet caller's application")
            continue
        if not os.path.exists(path[:-4] + ".CALLER"):
            raise Failure(f"{name} has no caller file beside it")
        with open(path, "rb") as f:
            contents = f.read()
        if contents == dropped:
            continue  # saved whole before the line went dead: allowed
        if contents not in wanted:
            raise Failure(f"{name} holds no caller's application: {contents!r}")
        if contents in found:
            raise Failure(f"{name} and {found[contents]} hold the same application")
        found[contents] = name
    missing = [n for c, n in wanted.items() if c not in found]
    if missing:
        raise Failure(f"the applications of callers {missing} are missing")
    leftovers = [n for n in os.listdir(work) if n.startswith(".")]
    if leftovers:
        raise Failure(f"temporary files are left in the working directory: {leftovers}")
    with open(os.path.join(work.encode(), tc.APPLICATION_FILE), "rb") as f:
        last = f.read()
    if last not in wanted and last != dropped:
        raise Failure(f"{tc.APPLICATION_FILE} holds no caller's application: {last!r}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--talav", required=True)
    parser.add_argument("--callers", type=int, default=50)
    args = parser.parse_args()
    if shutil.which("systemd-socket-activate") is None:
        print("systemd-socket-activate is not installed")
        return SKIP
    scratch = tempfile.mkdtemp(prefix="talav-callers-")
    work, spool = os.path.join(scratch, "work"), os.path.join(scratch, "spool")
    os.mkdir(work)
    port = tc.free_port()
    door = start_door(os.path.abspath(args.talav), port, work, spool)
    try:
        asyncio.run(all_callers(port, args.callers))
        check_spool(spool, work, args.callers)
    except Failure as failure:
        print(f"FAILED: {failure}")
        with open(os.path.join(scratch, "door.log"), "rb") as log:
            sys.stdout.write(log.read().decode("utf-8", "replace")[-4000:])
        return 1
    finally:
        stop_door(door)
    print(f"{args.callers} callers, {len([n for n in os.listdir(spool) if n.endswith('.APP')])} applications "
          "in the spool, none lost")
    shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

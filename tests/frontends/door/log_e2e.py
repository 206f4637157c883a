#!/usr/bin/env python3
"""Where the door's session line goes when it must not reach the caller.

inetd: talav-inetd hands talav the connection as all three standard
streams, and sends its standard error on. terminal: a BBS (or sshd) runs
the door on a pseudo-terminal that is all three standard streams, so the
door itself must keep its log off the caller's screen. Each is called twice,
in a mount namespace of its own (own_dev_log.sh): once with a /dev/log of
the test's own, which must get the line, and once with no system log and
no journal at all, where the line must land in talav-door.log in the
door's directory, readable by its account alone, whatever the umask. In
neither case may one byte of it reach the caller.

usage: log_e2e.py --talav PATH --contrib DIR inetd|terminal
"""

import argparse
import os
import pty
import select
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "lib"))
import failure_report  # noqa: E402,F401  a failure says which program failed, and how

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
OWN_DEV_LOG = os.path.join(HERE, "own_dev_log.sh")
SESSION = b"talav door: session started"


class Failure(Exception):
    pass


class Catcher:
    """The namespace's /dev/log: a datagram socket in the test's folder."""

    def __init__(self, scratch):
        self.path = os.path.join(scratch, "log.socket")
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.socket.bind(self.path)
        os.chmod(self.path, 0o666)

    def lines(self):
        got = []
        while select.select([self.socket], [], [], 0.3)[0]:
            got.append(self.socket.recv(65536))
        return got

    def close(self):
        self.socket.close()


def in_namespace(log, command):
    """The command, its /dev/log the catcher's socket or none, umask 022."""
    return ["sh", OWN_DEV_LOG, log.path if log else "none", "sh", "-c", 'umask 022 && exec "$@"', "sh"] + command


def call_through_inetd(args, scratch, directory, log):
    """The caller hangs up at once: the door logs a lost carrier. Returns
    what reached the caller's line."""
    inetd = os.path.join(scratch, "talav-inetd")
    with open(os.path.join(args.contrib, "inetd", "talav-inetd")) as f:
        script = f.read().replace("/usr/bin/talav", args.talav)
    with open(inetd, "w") as f:
        f.write(script)
    os.chmod(inetd, 0o755)
    line = os.path.join(scratch, "line")
    with open(line, "wb") as out:
        status = subprocess.run(in_namespace(log, [inetd, directory, "--door", "--telnet"]), stdin=subprocess.DEVNULL,
                                stdout=out, stderr=subprocess.STDOUT, timeout=60).returncode
    if status == SKIP:
        raise SystemExit(SKIP)
    with open(line, "rb") as f:
        return f.read()


def call_on_terminal(args, scratch, directory, log):
    """A BBS's door on a pseudo-terminal, with a local DOOR32.SYS: the
    caller sees the title, then hangs up. Returns what the caller received."""
    drop = os.path.join(scratch, "door32.sys")
    with open(drop, "w") as f:
        f.write("\r\n".join(["0", "0", "38400", "TEST BBS", "17", "REAL NAME", "CALLER ONE", "20", "30", "1", "4"]))
    master, slave = pty.openpty()
    process = subprocess.Popen(in_namespace(log, [args.talav, "--door", drop]), stdin=slave, stdout=slave, stderr=slave,
                               cwd=directory, start_new_session=True)
    os.close(slave)
    received = bytearray()
    deadline = time.monotonic() + 20
    while b"APPLY AS" not in received and time.monotonic() < deadline and process.poll() is None:
        if select.select([master], [], [], 0.1)[0]:
            try:
                received += os.read(master, 65536)
            except OSError:
                break
    if process.poll() == SKIP:
        raise SystemExit(SKIP)
    os.close(master)  # the caller hangs up
    try:
        process.wait(15)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        raise Failure("the door did not end within 15 s of the hang-up")
    if b"APPLY AS" not in received:
        raise Failure(f"the caller saw no title: {bytes(received[-200:])!r}")
    return bytes(received)


def check(call, args, scratch, listening):
    directory = os.path.join(scratch, "listening" if listening else "silent")
    os.makedirs(directory)
    log = Catcher(scratch) if listening else None
    try:
        received = call(args, scratch, directory, log)
        if b"talav door" in received:
            raise Failure(f"the log reached the caller: {received[received.find(b'talav door'):][:200]!r}")
        logged = os.path.join(directory, "talav-door.log")
        if listening:
            lines = log.lines()
            if not any(SESSION in line for line in lines):
                raise Failure(f"the test's /dev/log got {lines!r}, should get the session line")
            if os.path.exists(logged):
                raise Failure("talav-door.log was written though a system log listens")
            return
        if not os.path.exists(logged):
            raise Failure(f"no talav-door.log where nothing listens: {os.listdir(directory)}")
        mode = os.stat(logged).st_mode & 0o777
        if mode != 0o600:
            raise Failure(f"talav-door.log has mode {mode:o}, should be 600")
        with open(logged, "rb") as f:
            text = f.read()
        if SESSION not in text or b"carrier lost" not in text:
            raise Failure(f"talav-door.log holds {text!r}, should hold the session line")
    finally:
        if log:
            log.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--talav", required=True)
    parser.add_argument("--contrib", required=True)
    parser.add_argument("scenario", choices=["inetd", "terminal"])
    args = parser.parse_args()
    args.talav = os.path.abspath(args.talav)
    call = call_through_inetd if args.scenario == "inetd" else call_on_terminal
    with tempfile.TemporaryDirectory(prefix="talav-log-") as scratch:
        try:
            for listening in (True, False):
                check(call, args, scratch, listening)
        except Failure as failure:
            print(f"FAIL {args.scenario}: {failure}")
            return 1
    print(f"ok {args.scenario}: the line reached the test's /dev/log, and talav-door.log (600) where none listens")
    return 0


if __name__ == "__main__":
    sys.exit(main())

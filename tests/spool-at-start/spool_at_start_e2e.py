#!/usr/bin/env python3
"""A spool that cannot take applications is refused when the program starts,
on every way in: a door's caller on a socket pair, a telnet caller of the
socket service, talav-web, talav-headless and the terminal. For each of a
spool under a missing folder, a file where the spool should be, and a spool
this account may not write in, the program ends with status 2 and a message
that names the spool, before any form is drawn (a door's caller gets one
line that the board is out of order, and nothing else).

usage: spool_at_start_e2e.py --bin DIR WAY
Exits 77 (skipped) when a tool the way needs is missing.
"""

import argparse
import os
import pty
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import failure_report  # noqa: E402,F401  a failure says which program failed, and how
import unix_listener  # noqa: E402

SKIP = 77
NOBODY = 65534
OUT_OF_ORDER = b"\r\nSORRY: THE TALAV APPLICATION FORM IS OUT OF ORDER. PLEASE TELL THE SYSOP.\r\n"


class Failure(Exception):
    pass


def as_account(command):
    """The command as an account the mode bits hold: nobody when root."""
    return (["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"] + command
            if os.geteuid() == 0 else command)


def make_fault(scratch, fault):
    """The spool's path for the fault, and whether it wants the account."""
    if fault == "missing-parent":
        return os.path.join(scratch, "missing", "spool"), False
    if fault == "file":
        path = os.path.join(scratch, "file")
        with open(path, "w") as f:
            f.write("not a folder\n")
        return path, False
    path = os.path.join(scratch, "locked")
    os.mkdir(path, 0o755 if os.geteuid() == 0 else 0o500)  # root's, or the test's own read-only one
    return path, True


def read_all(fd, seconds):
    """What arrives on fd until it closes or `seconds` pass."""
    got, deadline = b"", time.monotonic() + seconds
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                data = os.read(fd, 4096)
            except OSError:
                break
            if not data:
                break
            got += data
    return got


def run(command, cwd, **kwargs):
    try:
        return subprocess.run(command, cwd=cwd, capture_output=True, timeout=20, **kwargs)
    except subprocess.TimeoutExpired as e:
        raise Failure(f"{command} did not end within 20 s; it said {e.stderr!r}")


def check_refused(what, status, message, spool):
    if status != 2:
        raise Failure(f"{what}: status {status}, should be 2; it said {message!r}")
    if f"the spool {spool}".encode() not in message:
        raise Failure(f"{what}: the message does not name the spool {spool}: {message!r}")


def way_door_socket(bin_dir, scratch, spool, account):
    """talav --door with the caller on a socket pair, as a board hands one over."""
    ours, theirs = socket.socketpair()
    command = [os.path.join(bin_dir, "talav"), "--door", "--spool", spool]
    process = subprocess.Popen(as_account(command) if account else command, stdin=theirs, stdout=theirs,
                               stderr=subprocess.PIPE, cwd=scratch)
    theirs.close()
    seen = read_all(ours.fileno(), 10)
    try:
        _, err = process.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        raise Failure(f"{command} did not end; the caller saw {seen!r}")
    check_refused("the door", process.returncode, err, spool)
    if seen != OUT_OF_ORDER:
        raise Failure(f"the caller saw {seen!r}, should see only the board out of order")


def way_telnet_service(bin_dir, scratch, spool, account):
    """The telnet service: one talav --door --telnet per connection, as the
    socket unit and inetd start it; the first caller is refused."""
    if shutil.which("systemd-socket-activate") is None:
        raise SystemExit(SKIP)
    path = os.path.join(scratch, "telnet.socket")
    command = [os.path.join(bin_dir, "talav"), "--door", "--telnet", "--spool", spool]
    log = open(os.path.join(scratch, "service.log"), "wb+")
    activator = subprocess.Popen(["systemd-socket-activate", "-a", "--inetd", "-l", path] +
                                 (as_account(command) if account else command), stderr=log, cwd=scratch)
    try:
        try:
            caller = unix_listener.connect_when_listening(path, gone=lambda: activator.poll() is not None)
        except TimeoutError:
            raise Failure("systemd-socket-activate did not listen")
        seen = read_all(caller.fileno(), 10)
        if seen != OUT_OF_ORDER:
            raise Failure(f"the caller saw {seen!r}, should see only the board out of order")
        deadline = time.monotonic() + 5
        while f"the spool {spool}".encode() not in open(log.name, "rb").read():
            if time.monotonic() > deadline:
                raise Failure(f"the service's log does not name the spool: {open(log.name, 'rb').read()!r}")
            time.sleep(0.05)
    finally:
        activator.kill()
        activator.wait()


def way_web(bin_dir, scratch, spool, account):
    """talav-web asks its doors once, before it listens."""
    if shutil.which("lighttpd") is None and not os.path.exists("/usr/sbin/lighttpd"):
        raise SystemExit(SKIP)
    command = [os.path.join(bin_dir, "talav-web"), "--listen", "127.0.0.1:1", "--", "--spool", spool]
    done = run(as_account(command) if account else command, scratch)
    check_refused("talav-web", done.returncode, done.stderr, spool)


def way_headless(bin_dir, scratch, spool, account):
    """talav-headless with a script that would save an application."""
    command = [os.path.join(bin_dir, "talav-headless"), "--spool", spool]
    done = run(as_account(command) if account else command, scratch, input=b"<Down><Enter><Esc>")
    check_refused("talav-headless", done.returncode, done.stderr, spool)
    if done.stdout:
        raise Failure(f"talav-headless drew a screen: {done.stdout[:200]!r}")


def way_terminal(bin_dir, scratch, spool, account):
    """talav in a terminal of its own."""
    command = [os.path.join(bin_dir, "talav"), "--spool", spool]
    command = as_account(command) if account else command
    pid, master = pty.fork()
    if pid == 0:
        os.chdir(scratch)
        os.execvp(command[0], command)
    seen = read_all(master, 10)
    _, wait_status = os.waitpid(pid, 0)
    os.close(master)
    check_refused("talav", os.waitstatus_to_exitcode(wait_status), seen, spool)
    if b"\x1b" in seen:
        raise Failure(f"talav drew on the terminal: {seen!r}")


WAYS = {"door-socket": way_door_socket, "telnet-service": way_telnet_service, "web": way_web,
        "headless": way_headless, "terminal": way_terminal}
FAULTS = ("missing-parent", "file", "not-writable")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", required=True)
    parser.add_argument("way", choices=sorted(WAYS))
    args = parser.parse_args()
    if os.geteuid() == 0 and shutil.which("setpriv") is None:
        print("setpriv is missing: skipped")
        return SKIP
    failed = 0
    for fault in FAULTS:
        with tempfile.TemporaryDirectory(prefix="talav-spool-start-") as scratch:
            os.chmod(scratch, 0o755)
            spool, account = make_fault(scratch, fault)
            try:
                WAYS[args.way](os.path.abspath(args.bin), scratch, spool, account)
                print(f"ok {args.way} {fault}", flush=True)
            except Failure as failure:
                print(f"FAIL {args.way} {fault}: {failure}", flush=True)
                failed += 1
            finally:
                os.chmod(scratch, 0o700)
                for root, dirs, _ in os.walk(scratch):
                    for d in dirs:
                        os.chmod(os.path.join(root, d), 0o700)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""An applicant over SSH, served by OpenSSH's own sshd.

The test starts /usr/sbin/sshd on a loopback port with a configuration and
a host key of its own, the project's drop-in (contrib/ssh/talav-ssh.conf)
included with only the account's name and the paths changed, and a
throwaway account whose shell is the project's talav-ssh-shell. sshd runs
in a mount namespace of its own (tests/frontends/door/own_dev_log.sh), whose /dev/log
is a socket of the test's or nothing, so no other program's log lines meet
the test's. OpenSSH's `ssh -tt` calls it from a pseudo-terminal of 80x30
read by pyte, once as a UTF-8 terminal and once as a CP437 one. Each caller
files an application; every screen must equal talav-headless cell for cell,
not one byte of the door's log may reach the caller, and Esc on the title
must end the connection with status 0. The UTF-8 caller's session line must
reach the test's /dev/log; the CP437 caller's, where nothing listens there,
talav-door.log, readable by the account alone. Callers without a
pseudo-terminal (`ssh -T`, a command named) must get one plain line telling
them to call with `ssh -t`, and the end; a connection that opens nothing
(`ssh -N`) must be closed by sshd.

Making the account needs root (sshd authenticates through /etc/shadow),
so the test skips with a message when not run as root, or when sshd, ssh
or pyte is missing.

usage: ssh_e2e.py --talav PATH --headless PATH --contrib DIR SCENARIO
"""

import argparse
import codecs
import os
import pty
import pwd
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import fcntl
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import door_caller as door  # noqa: E402  the caller, the screen check, the artist's form

from ssh_server import *  # noqa: E402,F401,F403  sshd, the account, the log catcher, the session


def ssh_command(server, account, *options):
    return ["ssh", *options, "-F", "/dev/null", "-p", str(server.port), "-o", "StrictHostKeyChecking=no",
            "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", "-o", "BatchMode=yes",
            "-o", "PubkeyAuthentication=no", f"{account.name}@127.0.0.1"]


def call_without_terminal(server, account):
    """No pseudo-terminal: the caller's own terminal would stay in line mode,
    echoing the arrows. Whether by -T or by naming a command, the caller gets
    one plain line saying to call with ssh -t, short enough for 80 columns,
    and the call ends."""
    for options, command in ((["-T"], []), (["-T"], ["talav --help"]), ([], ["anything"])):
        how = " ".join(options + command)
        process = subprocess.Popen(ssh_command(server, account, *options) + command, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            received, said = process.communicate(timeout=15)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            raise Failure(f"ssh {how} did not end by itself")
        lines = received.decode("ascii", "replace").splitlines()
        if len(lines) != 1 or "ssh -t" not in lines[0] or not all(32 <= b < 127 for b in received.rstrip(b"\n")):
            raise Failure(f"ssh {how} got {received[:200]!r}, should get one plain line about ssh -t")
        if len(lines[0]) >= 80:
            raise Failure(f"ssh {how} got a line of {len(lines[0])} characters, which an 80-column terminal breaks")
        if said:
            raise Failure(f"ssh {how} got on its standard error: {said[:200]!r}")


def call_opening_nothing(server, account):
    """ssh -N opens no channel: sshd closes the connection when the drop-in's
    UnusedConnectionTimeout is up, not never."""
    process = subprocess.Popen(ssh_command(server, account, "-N"), stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        process.communicate(timeout=UNUSED_TIMEOUT + 15)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise Failure(f"sshd kept a connection that opened nothing for {UNUSED_TIMEOUT + 15} s")


def check_log_file(work, account, wanted):
    """The session line where no system log listens: talav-door.log, the
    account's own and readable by it alone."""
    path = os.path.join(work, "talav-door.log")
    if not os.path.isfile(path):
        raise Failure(f"no talav-door.log where no system log listens: {sorted(os.listdir(work))}")
    status = os.stat(path)
    if status.st_mode & 0o777 != 0o600 or status.st_uid != account.uid:
        raise Failure(f"talav-door.log has mode {status.st_mode & 0o777:o}, owner {status.st_uid}: "
                      f"should be 600, the account's")
    with open(path, encoding="utf-8", errors="replace") as f:
        sessions = [line for line in f if "talav door: session started" in line]
    if len(sessions) != 1 or wanted not in sessions[0] or "node ssh" not in sessions[0]:
        raise Failure(f"talav-door.log holds {sessions!r}, should hold one session line with {wanted!r}")


def call(args, scratch, utf8):
    if os.geteuid() != 0:
        print("not root: the test cannot make a throwaway account for sshd: skipped")
        return SKIP
    for tool in ("/usr/sbin/sshd", shutil.which("ssh"), shutil.which("ssh-keygen"), shutil.which("useradd")):
        if not tool or not os.path.exists(tool):
            print(f"{tool or 'ssh'} is not installed: skipped")
            return SKIP
    os.chmod(scratch, 0o755)
    work = os.path.join(scratch, "work")
    os.makedirs(work)
    door.common.provide_images(args.talav, work)
    shell = os.path.join(scratch, "talav-ssh-shell")
    installed_copy(os.path.join(args.contrib, "ssh", "talav-ssh-shell"), shell,
                   [("/var/lib/talav", work), ("/usr/bin/talav", args.talav)], 0o755)
    account = Account(shell, work)
    catcher, server, session = None, None, None
    try:
        for root, dirs, files in os.walk(work):
            for name in dirs + files + ["."]:
                os.chown(os.path.join(root, name), account.uid, account.gid)
        # The UTF-8 caller's log has a system log to go to, the CP437 one's none.
        catcher = SyslogCatcher(scratch) if utf8 else None
        server = SshServer(args, scratch, account, shell, catcher)
        if utf8 is None:
            call_without_terminal(server, account)
            call_opening_nothing(server, account)
            return 0
        session = SshSession(args, scratch, work, server, account, utf8)
        door.artist(session)
        deadline = time.monotonic() + 15
        while session.process.poll() is None and time.monotonic() < deadline:
            session.caller.pump(0.05)  # the caller reads on, as a terminal does
        status = session.process.poll()
        if status is None:
            raise Failure("ssh did not end within 15 s of Esc on the title\n--- the caller sees:\n" +
                          "\n".join(session.caller.rows()))
        session.caller.pump(0.2)
        if status != 0:
            raise Failure(f"ssh ended with status {status}, should be 0")
        received = bytes(session.caller.received)
        for text in (b"talav door", b"session started", b"application(s)"):
            if text in received:
                raise Failure(f"log text reached the caller: {received[received.find(text) - 40:][:200]!r}")
        spool = os.path.join(work, "applications")
        filed = sorted(os.listdir(spool))
        if len(filed) != 2 or "ssh" not in filed[0] or filed[1] != filed[0][:-4] + ".CALLER":
            raise Failure(f"the spool holds {filed}, should hold one application from ssh and its caller file")
        with open(os.path.join(spool, filed[1]), "rb") as f:
            if f.read() != b"TALAV CALLER 1\r\nWay: ssh\r\nAddress: 127.0.0.1\r\n":
                raise Failure(f"the caller file {filed[1]} does not say the caller came by ssh from 127.0.0.1")
        time.sleep(0.3)
        wanted = "UTF-8 from the terminal's cursor report" if utf8 else "CP437 from the terminal's cursor report"
        if catcher is None:
            check_log_file(work, account, wanted)
        else:
            lines = catcher.read()
            sessions = [line for line in lines if "talav door: session started" in line]
            if len(sessions) != 1 or wanted not in sessions[0] or "node ssh" not in sessions[0]:
                raise Failure(f"the system log holds {lines!r}, should hold one session line with {wanted!r}")
            if os.path.exists(os.path.join(work, "talav-door.log")):
                raise Failure("talav-door.log was written though a system log listens")
    finally:
        for part in (session, server, catcher):
            if part is not None:
                part.close()
        account.remove()
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--talav", required=True)
    parser.add_argument("--headless", required=True)
    parser.add_argument("--contrib", required=True)
    parser.add_argument("scenario", choices=["utf8", "cp437", "no-tty"])
    args = parser.parse_args()
    args.talav, args.headless = os.path.abspath(args.talav), os.path.abspath(args.headless)
    if door.pyte is None:
        print("pyte (python3-pyte) is not installed: skipped")
        return SKIP
    with tempfile.TemporaryDirectory(prefix="talav-ssh-", dir="/tmp") as scratch:
        try:
            status = call(args, scratch, {"utf8": True, "cp437": False}.get(args.scenario))
        except Failure as failure:
            print(f"FAIL {args.scenario}: {failure}")
            for name in ("sshd.log",):
                try:
                    with open(os.path.join(scratch, name)) as f:
                        print(f"--- {name}:\n" + f.read())
                except OSError:
                    pass
            return 1
    if status == 0:
        print(f"ok {args.scenario}")
    return status


if __name__ == "__main__":
    sys.exit(main())

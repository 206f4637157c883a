#!/usr/bin/env python3
"""An applicant over SSH, served by OpenSSH's own sshd.

The test starts /usr/sbin/sshd on a loopback port with a configuration and
a host key of its own, the project's drop-in (contrib/ssh/talav-ssh.conf)
included with only the account's name and the paths changed, and a
throwaway account whose shell is the project's talav-ssh-shell. OpenSSH's
`ssh -tt` calls it from a pseudo-terminal of 80x30 read by pyte, once as a
UTF-8 terminal and once as a CP437 one. Each caller files an application;
every screen must equal talav-headless cell for cell, not one byte of the
door's log may reach the caller, and Esc on the title must end the
connection with status 0. The session's log line must reach the system
log instead (a socket of the test's own at /dev/log, where none is there).
A third caller, `ssh -T` with no pseudo-terminal, must get the title and no
log text either, on its standard output or its standard error.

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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "frontends", "door"))
import door_e2e as door  # noqa: E402  the caller, the screen check, the artist's form

SKIP = 77
Failure = door.Failure


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Account:
    """A throwaway system account with an empty password, removed after."""

    def __init__(self, shell, home):
        self.name = f"talavssh{os.getpid() % 100000}"
        subprocess.run(["useradd", "--system", "--no-create-home", "--home-dir", home, "--shell", shell,
                        "--user-group", self.name], check=True)
        subprocess.run(["passwd", "--quiet", "-d", self.name], check=True, stdout=subprocess.DEVNULL)
        entry = pwd.getpwnam(self.name)
        self.uid, self.gid = entry.pw_uid, entry.pw_gid

    def remove(self):
        subprocess.run(["userdel", self.name], stderr=subprocess.DEVNULL)


class SyslogCatcher:
    """A datagram socket at /dev/log for the session's length, where no
    system log listens (nothing where one does). A thread drains it all the
    time, so that no sender on the machine ever waits on a full queue."""

    PATH = "/dev/log"

    def __init__(self):
        self.socket, self.lines = None, []
        if os.path.exists(self.PATH):
            return
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.socket.bind(self.PATH)
        os.chmod(self.PATH, 0o666)
        self.socket.settimeout(0.1)
        self.stopping = False
        self.thread = threading.Thread(target=self.drain, daemon=True)
        self.thread.start()

    def drain(self):
        while not self.stopping:
            try:
                self.lines.append(self.socket.recv(65536).decode("utf-8", "replace"))
            except socket.timeout:
                pass
            except OSError:
                return

    def read(self):
        return None if self.socket is None else list(self.lines)

    def close(self):
        if self.socket is not None:
            self.stopping = True
            self.thread.join()
            self.socket.close()
            os.unlink(self.PATH)
            self.socket = None


def installed_copy(source, target, replacements, mode):
    with open(source) as f:
        text = f.read()
    for old, new in replacements:
        text = text.replace(old, new)
    with open(target, "w") as f:
        f.write(text)
    os.chmod(target, mode)


class SshServer:
    def __init__(self, args, scratch, account, shell):
        self.port = free_port()
        key = os.path.join(scratch, "host_ed25519")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key], check=True)
        dropin = os.path.join(scratch, "talav-ssh.conf")
        installed_copy(os.path.join(args.contrib, "ssh", "talav-ssh.conf"), dropin,
                       [("Match User talav", f"Match User {account.name}"),
                        ("/usr/libexec/talav/talav-ssh-shell", shell)], 0o644)
        config = os.path.join(scratch, "sshd_config")
        with open(config, "w") as f:
            f.write(f"Port {self.port}\nListenAddress 127.0.0.1\nHostKey {key}\n"
                    f"PidFile {scratch}/sshd.pid\n"
                    # The test's own: no PAM (its stack is the machine's), passwords from /etc/shadow.
                    "UsePAM no\nPermitRootLogin no\nLogLevel ERROR\n"
                    f"Include {dropin}\n")
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)  # sshd's privilege separation directory
        checked = subprocess.run(["/usr/sbin/sshd", "-t", "-f", config], capture_output=True, text=True)
        if checked.returncode != 0:
            raise Failure(f"sshd does not take the drop-in: {checked.stderr}")
        self.log = open(os.path.join(scratch, "sshd.log"), "wb")
        self.process = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", config], stderr=self.log)
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    raise Failure("sshd did not listen")
                time.sleep(0.05)

    def close(self):
        self.process.terminate()
        self.process.wait(10)
        self.log.close()


class SshSession(door.Session):
    """The door's caller: ssh -tt on a pseudo-terminal of 80x30."""

    def __init__(self, args, scratch, work, server, account, utf8):
        self.args, self.scratch, self.work = args, scratch, work
        self.script = ""
        self.log = os.path.join(scratch, "ssh-client.log")
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 80, 0, 0))
        env = dict(os.environ, TERM="xterm" if utf8 else "ansi")
        self.process = subprocess.Popen(
            ["ssh", "-tt", "-F", "/dev/null", "-p", str(server.port), "-o", "StrictHostKeyChecking=no",
             "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", "-o", "BatchMode=yes",
             "-o", "PubkeyAuthentication=no", f"{account.name}@127.0.0.1"],
            stdin=slave, stdout=slave, stderr=slave, start_new_session=True, env=env)
        os.close(slave)
        self.pty_slave = None
        self.line = None
        self.fd = master
        self.caller = door.Caller(master, size=(80, 30), utf8=utf8)
        if not utf8:
            self.caller.decoder = door.Cp437Decoder()

    def log_text(self):
        return ""

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.fd)


def call_without_terminal(server, account, catcher):
    """ssh -T: no pseudo-terminal, so the door's standard error is a channel
    to the caller's screen. The form is still served, Esc on the title ends
    it, and the session line reaches the system log, not the caller."""
    process = subprocess.Popen(
        ["ssh", "-T", "-F", "/dev/null", "-p", str(server.port), "-o", "StrictHostKeyChecking=no",
         "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", "-o", "BatchMode=yes",
         "-o", "PubkeyAuthentication=no", f"{account.name}@127.0.0.1"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    time.sleep(2.5)  # past the door's 1.5 s wait for a cursor report nobody sends
    process.stdin.write(b"\x1b")
    process.stdin.flush()
    try:
        process.wait(15)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        raise Failure("ssh -T did not end within 15 s of Esc on the title")
    process.stdin.close()
    received, said = process.stdout.read(), process.stderr.read()
    if b"APPLY AS" not in received:
        raise Failure(f"ssh -T got no title: {received[:200]!r}")
    for text in (b"talav door", b"session started"):
        if text in received + said:
            raise Failure(f"log text reached the caller without a terminal: {said[:200]!r}")
    time.sleep(0.3)
    lines = catcher.read()
    if lines is not None and not any("talav door: session started" in line and "node ssh" in line for line in lines):
        raise Failure(f"the system log holds {lines!r}, should hold the session line")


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
        catcher = SyslogCatcher()
        server = SshServer(args, scratch, account, shell)
        if utf8 is None:
            call_without_terminal(server, account, catcher)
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
            if f.read() != b"TALAV CALLER 1\r\nWay: ssh\r\n":
                raise Failure(f"the caller file {filed[1]} does not say the caller came by ssh")
        time.sleep(0.3)
        lines = catcher.read()
        if lines is not None:
            wanted = "UTF-8 from the terminal's cursor report" if utf8 else "CP437 from the terminal's cursor report"
            sessions = [line for line in lines if "talav door: session started" in line]
            if len(sessions) != 1 or wanted not in sessions[0] or "node ssh" not in sessions[0]:
                raise Failure(f"the system log holds {lines!r}, should hold one session line with {wanted!r}")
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

"""OpenSSH's own sshd on a loopback port of its own, with the project's
drop-in and the applicants' shell installed for a throwaway account, a
system log of the test's own, and a door session called through ssh -tt."""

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

import door_caller as door  # the caller, the screen check, the artist's form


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
    """A datagram socket of the test's own, which the namespace shows sshd
    and the door as /dev/log. A thread drains it all the time, so that no
    sender ever waits on a full queue."""

    def __init__(self, scratch):
        self.path, self.lines = os.path.join(scratch, "log.socket"), []
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.socket.bind(self.path)
        os.chmod(self.path, 0o666)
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
        return list(self.lines)

    def close(self):
        if self.socket is not None:
            self.stopping = True
            self.thread.join()
            self.socket.close()
            self.socket = None


OWN_DEV_LOG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "frontends", "door", "own_dev_log.sh")
# How long the test lets sshd keep a connection that opens nothing.
UNUSED_TIMEOUT = 2


def installed_copy(source, target, replacements, mode):
    with open(source) as f:
        text = f.read()
    for old, new in replacements:
        text = text.replace(old, new)
    with open(target, "w") as f:
        f.write(text)
    os.chmod(target, mode)


class SshServer:
    """sshd with the project's drop-in, in a namespace whose /dev/log is
    the catcher's socket, or none."""

    def __init__(self, args, scratch, account, shell, catcher=None):
        self.port = free_port()
        key = os.path.join(scratch, "host_ed25519")
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key], check=True)
        dropin = os.path.join(scratch, "talav-ssh.conf")
        with open(os.path.join(args.contrib, "ssh", "talav-ssh.conf")) as f:
            unused = [line.split()[1] for line in f if line.split()[:1] == ["UnusedConnectionTimeout"]]
        if len(unused) != 1:
            raise Failure("the drop-in does not close unused connections (UnusedConnectionTimeout)")
        installed_copy(os.path.join(args.contrib, "ssh", "talav-ssh.conf"), dropin,
                       [("Match User talav", f"Match User {account.name}"),
                        ("/usr/libexec/talav/talav-ssh-shell", shell),
                        (f"UnusedConnectionTimeout {unused[0]}", f"UnusedConnectionTimeout {UNUSED_TIMEOUT}")], 0o644)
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
        self.process = subprocess.Popen(["sh", OWN_DEV_LOG, catcher.path if catcher else "none",
                                         "/usr/sbin/sshd", "-D", "-e", "-f", config], stderr=self.log)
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

#!/usr/bin/env python3
"""How long a caller waits for the title, and how fast Esc acts over SSH.

  - telnet on loopback (systemd-socket-activate --inetd -a, as the shipped
    units serve it): the time from connect() to the title's last byte, for
    a terminal that answers both cursor reports of the probe (the door
    finds the encoding), for the same with --utf8 (nothing to find), and
    for a terminal that answers nothing (the 1.5 s wait);
  - over OpenSSH (as root only: it makes a throwaway account, as the SSH
    test does): connect-to-title, and the time from Esc on the title to
    the first byte of the door's goodbye, which holds the Esc wait.

usage: connect-bench.py --build DIR [--calls N]
"""

import argparse
import os
import select
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "lib"))
import screens  # noqa: E402  the screen images

IAC, DO, WILL, WONT, SB, SE = 255, 253, 251, 252, 250, 240
NAWS = 31


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def title_time(port, answer, quiet=0.4):
    quiet = quiet if answer else 2.0  # past the 1.5 s wait
    """Seconds from connect() to the last byte before `quiet` of silence."""
    started = time.monotonic()
    line = socket.create_connection(("127.0.0.1", port))
    last, reports = None, 0
    pending = b""
    while True:
        ready, _, _ = select.select([line], [], [], quiet)
        if not ready:
            break
        data = line.recv(65536)
        if not data:
            break
        last = time.monotonic()
        pending += data
        while bytes([IAC, DO, NAWS]) in pending:
            pending = pending.replace(bytes([IAC, DO, NAWS]), b"", 1)
            line.sendall(bytes([IAC, WILL, NAWS, IAC, SB, NAWS, 0, 80, 0, 30, IAC, SE]))
        while answer and b"\x1b[6n" in pending:
            pending = pending.replace(b"\x1b[6n", b"", 1)
            reports += 1
            line.sendall(b"\x1b[2;2R" if reports == 1 else b"\x1b[30;80R")
        pending = pending[-8:]
    line.close()
    return last - started


def telnet(build, work, calls):
    talav = os.path.join(build, "bin", "talav")
    for name, extra, answer in (("detected", [], True), ("--utf8", ["--utf8"], True), ("no answer", [], False)):
        port = free_port()
        server = subprocess.Popen(["systemd-socket-activate", "-a", "--inetd", "-l", f"127.0.0.1:{port}", talav,
                                   "--door", "--telnet"] + extra, cwd=work, stderr=subprocess.DEVNULL)
        time.sleep(0.3)
        try:
            times = [title_time(port, answer) for _ in range(calls if answer else 3)]
        finally:
            server.terminate()
            server.wait()
        print(f"telnet, {name:10}: connect to title {1000 * statistics.median(times):7.1f} ms median, "
              f"{1000 * max(times):7.1f} ms at most ({len(times)} calls)")


def over_ssh(build, work, calls):
    import ssh_server as ssh_e2e
    if os.geteuid() != 0:
        print("ssh: not root, no throwaway account: left out")
        return
    args = argparse.Namespace(talav=os.path.join(build, "bin", "talav"), headless="",
                              contrib=os.path.join(HERE, "..", "contrib"))
    scratch = tempfile.mkdtemp(prefix="talav-ssh-bench-", dir="/tmp")
    os.chmod(scratch, 0o755)
    shell = os.path.join(scratch, "talav-ssh-shell")
    ssh_e2e.installed_copy(os.path.join(args.contrib, "ssh", "talav-ssh-shell"), shell,
                           [("/var/lib/talav", work), ("/usr/bin/talav", args.talav)], 0o755)
    account = ssh_e2e.Account(shell, work)
    server = None
    try:
        for root, dirs, files in os.walk(work):
            for name in dirs + files + ["."]:
                os.chown(os.path.join(root, name), account.uid, account.gid)
        server = ssh_e2e.SshServer(args, scratch, account, shell)
        titles, escapes = [], []
        for _ in range(calls):
            started = time.monotonic()
            s = ssh_e2e.SshSession(args, scratch, work, server, account, True)
            try:
                last = None
                while True:  # the title: the last byte before 0.4 s of quiet
                    ready, _, _ = select.select([s.fd], [], [], 0.4)
                    if not ready and last is not None:
                        break
                    if ready:
                        s.caller.pump(0)
                        last = time.monotonic()
                titles.append(last - started)
                sent = time.monotonic()
                os.write(s.fd, b"\x1b")
                select.select([s.fd], [], [], 5)
                escapes.append(time.monotonic() - sent)
                s.wait_for_exit(10)
            finally:
                s.close()
        print(f"ssh: connect to title {1000 * statistics.median(titles):7.1f} ms median (with the key exchange); "
              f"Esc to the first byte of the goodbye {1000 * statistics.median(escapes):5.1f} ms median, "
              f"{1000 * max(escapes):5.1f} ms at most ({calls} calls)")
    finally:
        if server:
            server.close()
        account.remove()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--calls", type=int, default=30)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    with tempfile.TemporaryDirectory(prefix="talav-connect-", dir="/tmp") as work:
        os.chmod(work, 0o755)
        screens.provide_images(os.path.join(build, "bin", "talav"), work)
        telnet(build, work, args.calls)
        over_ssh(build, work, min(args.calls, 10))
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Several hosts of talav's telnet doors behind Debian's HAProxy, on this
machine: each host a network namespace of its own (and a host name of its
own, so its spool's names say which host filed), joined to an edge
namespace by a veth pair, as a board's machines are by their network.

    edge: HAProxy on port 23 with contrib/haproxy/talav-telnet.cfg, the
          callers (any address of 198.51.100.0/24 is theirs), 192.0.2.1
          towards the hosts
    hostN: 192.0.2.1N, systemd-socket-activate --inetd -a on port 2323
           running talav --door --telnet --proxy-from 192.0.2.1 --spool ...

The addresses are the shipped configuration's own, so HAProxy runs it as
a sysop would copy it. The namespaces' names carry the process id, so two
runs never meet. Needs root, ip, haproxy and systemd-socket-activate;
`missing()` says what is not there. The process enters the edge namespace
with setns(2) once everything has started, so its callers connect from
there.
"""

import ctypes
import os
import shutil
import signal
import socket
import subprocess
import time

CONTRIB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "contrib", "haproxy")
BALANCER = "192.0.2.1"
CALLERS = "198.51.100.0/24"
DOOR_PORT = 2323
PUBLIC_PORT = 23
CLONE_NEWNET = 0x40000000


def missing():
    """Why the hosts cannot be made here, or None."""
    if os.geteuid() != 0:
        return "the hosts' network namespaces need root"
    for tool in ("ip", "haproxy", "systemd-socket-activate", "unshare"):
        if shutil.which(tool) is None:
            return f"{tool} is not installed"
    probe = f"talav-probe-{os.getpid()}"
    if subprocess.run(["ip", "netns", "add", probe], capture_output=True).returncode != 0:
        return "ip netns add is not allowed here"
    subprocess.run(["ip", "netns", "del", probe], capture_output=True)
    return None


def host_address(number):
    return f"192.0.2.1{number}"


def caller_address(number):
    """The number-th caller's own address, 1 to 254."""
    return f"198.51.100.{number}"


def run(*command):
    subprocess.run(command, check=True, capture_output=True)


class Hosts:
    """The edge, the hosts and HAProxy; `with Hosts(...) as hosts:`."""

    def __init__(self, talav, scratch, count=3, environment=None, door_options=()):
        self.talav, self.scratch, self.count = talav, scratch, count
        self.environment = dict(environment or {})
        self.door_options = list(door_options)
        self.tag = f"tl{os.getpid() % 100000}"
        self.edge = f"{self.tag}-edge"
        self.doors = {}  # host number -> Popen of its systemd-socket-activate
        self.haproxy = None
        self.own_namespace = None

    def namespace(self, number):
        return f"{self.tag}-h{number}"

    def host_dir(self, number):
        return os.path.join(self.scratch, f"host{number}")

    def spool(self, number):
        return os.path.join(self.host_dir(number), "applications")

    def door_log(self, number):
        return os.path.join(self.host_dir(number), "door.log")

    def __enter__(self):
        try:
            self._make_network()
            for number in range(1, self.count + 1):
                self.start_doors(number)
            self._start_haproxy()
            self._enter_edge()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        if self.own_namespace is not None:
            ctypes.CDLL(None, use_errno=True).setns(self.own_namespace, CLONE_NEWNET)
            os.close(self.own_namespace)
            self.own_namespace = None
        if self.haproxy is not None:
            self.haproxy.terminate()
            self.haproxy.wait(timeout=10)
        for number in list(self.doors):
            self.stop_doors(number)
        for name in [self.edge] + [self.namespace(n) for n in range(1, self.count + 1)]:
            subprocess.run(["ip", "netns", "del", name], capture_output=True)
        return False

    def _make_network(self):
        run("ip", "netns", "add", self.edge)
        run("ip", "-n", self.edge, "link", "set", "lo", "up")
        # Every address of the callers' network is the edge's own.
        run("ip", "-n", self.edge, "route", "add", "local", CALLERS, "dev", "lo")
        for number in range(1, self.count + 1):
            host = self.namespace(number)
            outer, inner = f"{self.tag}e{number}", f"{self.tag}h{number}"
            run("ip", "netns", "add", host)
            run("ip", "link", "add", outer, "netns", self.edge, "type", "veth", "peer", "name", inner, "netns", host)
            run("ip", "-n", self.edge, "addr", "add", f"{BALANCER}/32", "dev", outer)
            run("ip", "-n", self.edge, "link", "set", outer, "up")
            run("ip", "-n", self.edge, "route", "add", f"{host_address(number)}/32", "dev", outer, "src", BALANCER)
            run("ip", "-n", host, "link", "set", "lo", "up")
            run("ip", "-n", host, "addr", "add", f"{host_address(number)}/32", "dev", inner)
            run("ip", "-n", host, "link", "set", inner, "up")
            run("ip", "-n", host, "route", "add", "192.0.2.0/24", "dev", inner)
            os.makedirs(self.spool(number), exist_ok=True)

    def start_doors(self, number):
        """The host's socket units' command, in its namespace, as host<number>."""
        door = [self.talav, "--door", "--telnet", "--proxy-from", BALANCER, "--spool", self.spool(number),
                *self.door_options]
        inner = f'hostname host{number} && exec systemd-socket-activate --inetd -a -l {DOOR_PORT} "$@"'
        command = ["ip", "netns", "exec", self.namespace(number), "unshare", "--uts", "sh", "-c", inner, "sh", *door]
        with open(self.door_log(number), "ab") as log:
            self.doors[number] = subprocess.Popen(command, cwd=self.host_dir(number), stdout=subprocess.DEVNULL,
                                                  stderr=log, start_new_session=True)
        self._wait_for_port(self.namespace(number), DOOR_PORT)

    def stop_doors(self, number, how=signal.SIGTERM):
        """Ends the host's doors: the starter and every session it began."""
        process = self.doors.pop(number)
        try:
            os.killpg(process.pid, how)
        except ProcessLookupError:
            pass
        process.wait(timeout=10)

    def _start_haproxy(self):
        env = dict(os.environ, TALAV_HAPROXY_DIR=CONTRIB, TALAV_HAPROXY_RUN=self.scratch, TALAV_HAPROXY_LOG="stdout",
                   **self.environment)
        config = os.path.join(CONTRIB, "talav-telnet.cfg")
        self.haproxy_log = open(os.path.join(self.scratch, "haproxy.log"), "ab")
        self.haproxy = subprocess.Popen(["ip", "netns", "exec", self.edge, "haproxy", "-db", "-f", config], env=env,
                                        stdout=self.haproxy_log, stderr=subprocess.STDOUT)
        self._wait_for_port(self.edge, PUBLIC_PORT)

    def _wait_for_port(self, namespace, port, seconds=10):
        until = time.monotonic() + seconds
        while time.monotonic() < until:
            listening = subprocess.run(["ip", "netns", "exec", namespace, "ss", "-Hltn", f"sport = :{port}"],
                                       capture_output=True, text=True).stdout
            if listening.strip():
                return
            time.sleep(0.05)
        raise RuntimeError(f"nothing listens on port {port} in {namespace}")

    def _enter_edge(self):
        self.own_namespace = os.open("/proc/self/ns/net", os.O_RDONLY)
        fd = os.open(f"/run/netns/{self.edge}", os.O_RDONLY)
        try:
            if ctypes.CDLL(None, use_errno=True).setns(fd, CLONE_NEWNET) != 0:
                raise OSError(ctypes.get_errno(), "setns into the edge namespace")
        finally:
            os.close(fd)

    def stats(self):
        """HAProxy's "show stat" for the doors: {server: row}."""
        with socket.socket(socket.AF_UNIX) as s:
            s.settimeout(5)
            s.connect(os.path.join(self.scratch, "talav.sock"))
            s.sendall(b"show stat\n")
            text = b""
            while chunk := s.recv(65536):
                text += chunk
        lines = text.decode().splitlines()
        names = lines[0].lstrip("# ").split(",")
        rows = [dict(zip(names, line.split(","))) for line in lines[1:] if line]
        return {row["svname"]: row for row in rows if row["pxname"] == "doors"}

    def wait_for_down(self, number, since, seconds=20):
        """Waits until HAProxy has taken host `number` out; says how long
        after `since` that was."""
        until = time.monotonic() + seconds
        while time.monotonic() < until:
            row = self.stats()[f"host{number}"]
            if row["status"].startswith("DOWN"):
                # lastchg: whole seconds since HAProxy changed its state
                return f"host{number} taken out {time.monotonic() - since - int(row['lastchg']):.0f} s " \
                       "(to the second) after its doors stopped"
            time.sleep(0.05)
        raise RuntimeError(f"HAProxy did not take host{number} out within {seconds} s")

    def haproxy_pid(self):
        """HAProxy's own process (ip netns exec execs it)."""
        return self.haproxy.pid

    def wait_until_up(self, numbers, seconds=15):
        """Waits until HAProxy's checks have seen each host's doors answer."""
        until = time.monotonic() + seconds
        while time.monotonic() < until:
            if all(self.answers(number) for number in numbers):
                return
            time.sleep(0.1)
        raise RuntimeError(f"hosts {numbers} do not answer")

    def answers(self, number):
        """Whether the host's doors answer a check as HAProxy's does."""
        header = b"\r\n\r\n\x00\r\nQUIT\n\x20\x00\x00\x00"
        try:
            with socket.create_connection((host_address(number), DOOR_PORT), timeout=2) as s:
                s.sendall(header)
                return s.recv(3) == b"\xff\xfb\x01"
        except OSError:
            return False

#!/usr/bin/env python3
"""The engines that could keep the web way's public edge, measured side by
side: a measurement, not a test.

Each engine serves one small page on a free loopback port (in front of
lighttpd on a Unix socket where it does not serve the page itself), over
http and https, and meets three abusers from 127.0.0.3 while an ordinary
caller from 127.0.0.2 loads the page every 0.2 s:
  header trickle  N connections that send a request's first line and then
                  one header byte every 2 s
  TLS trickle     N connections that send a ClientHello one byte every 2 s
  one address     32 connections from one address with a whole request
                  each, kept alive
reporting how many abusers are still open 15 s and 25 s in, when the last
one was closed, how many of the 32 were let in at once, the ordinary
caller's page time p50/p99 and the engine's memory and CPU.

  lighttpd  alone, as talav-web ran it: 10 s of silence per read
  nginx     client_header_timeout 10s, limit_conn 4 per address
  haproxy   timeout http-request 10s, a stick table of connections per
            address (at most 16 at once), in front of lighttpd

usage: bench/edge-engines.py [--engines lighttpd,nginx,haproxy] [--abusers 200]
"""

import argparse
import os
import resource
import shutil
import socket
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "lib"))
import tls_hello  # noqa: E402


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def lighttpd_conf(work, bind, port, tls):
    lines = [f'server.document-root = "{work}/www"', f'server.bind = "{bind}"',
             'server.max-read-idle = 10', 'server.max-connections = 4096', 'server.max-fds = 16384',
             f'server.errorlog = "{work}/lighttpd.log"', 'index-file.names = ("index.html")']
    if port:
        lines.append(f"server.port = {port}")
    if tls:
        lines += ['server.modules = ("mod_openssl")', 'ssl.engine = "enable"',
                  f'ssl.pemfile = "{work}/cert.pem"', f'ssl.privkey = "{work}/key.pem"']
    return "\n".join(lines) + "\n"


class Engine:
    def __init__(self, name, work, tls):
        self.name, self.work, self.tls, self.port = name, work, tls, free_port()
        self.processes = []
        getattr(self, "start_" + name)()
        until = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > until:
                    raise RuntimeError(f"{name} did not start")
                time.sleep(0.05)

    def spawn(self, *command):
        self.processes.append(subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

    def start_lighttpd(self):
        path = f"{self.work}/lighttpd-front.conf"
        with open(path, "w") as f:
            f.write(lighttpd_conf(self.work, "127.0.0.1", self.port, self.tls))
        self.spawn("/usr/sbin/lighttpd", "-D", "-f", path)

    def start_back(self):
        """lighttpd on a Unix socket, behind the engine."""
        path = f"{self.work}/lighttpd-back.conf"
        self.back = f"{self.work}/back.sock"
        with open(path, "w") as f:
            f.write(lighttpd_conf(self.work, self.back, 0, False))
        self.spawn("/usr/sbin/lighttpd", "-D", "-f", path)

    def start_nginx(self):
        path = f"{self.work}/nginx.conf"
        ssl_part = (f"ssl_certificate {self.work}/cert.pem; ssl_certificate_key {self.work}/key.pem;"
                    if self.tls else "")
        with open(path, "w") as f:
            f.write(f"""daemon off; pid {self.work}/nginx.pid; error_log {self.work}/nginx.log;
worker_processes 1; events {{ worker_connections 4096; }}
http {{ access_log off; client_body_temp_path {self.work}; proxy_temp_path {self.work};
  fastcgi_temp_path {self.work}; uwsgi_temp_path {self.work}; scgi_temp_path {self.work};
  limit_conn_zone $binary_remote_addr zone=callers:1m;
  server {{ listen 127.0.0.1:{self.port} {'ssl' if self.tls else ''}; {ssl_part}
    client_header_timeout 10s; keepalive_timeout 60s; limit_conn callers 4;
    root {self.work}/www; }} }}
""")
        self.spawn("/usr/sbin/nginx", "-c", path, "-e", f"{self.work}/nginx.log")

    def start_haproxy(self):
        self.start_back()
        path = f"{self.work}/haproxy.cfg"
        ssl_part = f"ssl crt {self.work}/both.pem" if self.tls else ""
        with open(path, "w") as f:
            f.write(f"""global
  maxconn 8192
defaults
  mode http
  timeout connect 5s
  timeout client 10s
  timeout server 60s
  timeout http-request 10s
  timeout http-keep-alive 60s
frontend web
  bind 127.0.0.1:{self.port} {ssl_part}
  stick-table type ip size 100k expire 10m store conn_cur
  tcp-request connection track-sc0 src
  tcp-request connection reject if {{ sc0_conn_cur gt 16 }}
  default_backend page
backend page
  server back unix@{self.back}
""")
        self.spawn("/usr/sbin/haproxy", "-db", "-f", path)

    def pids(self):
        found = set(p.pid for p in self.processes)
        for entry in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                continue
            if parent in found:
                found.add(int(entry))
        return found

    def rss_kb(self):
        total = 0
        for pid in self.pids():
            try:
                with open(f"/proc/{pid}/status") as f:
                    total += int(next(line for line in f if line.startswith("VmRSS")).split()[1])
            except (OSError, StopIteration):
                pass
        return total

    def cpu_seconds(self):
        total = 0
        for pid in self.pids():
            try:
                with open(f"/proc/{pid}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                total += (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
            except OSError:
                pass
        return total

    def close(self):
        for p in self.processes:
            p.terminate()
        for p in self.processes:
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()


class Ordinary(threading.Thread):
    """Loads the page from 127.0.0.2 every 0.2 s: the times, and failures."""

    def __init__(self, engine):
        super().__init__(daemon=True)
        self.engine, self.times, self.failures, self.stop = engine, [], 0, False
        self.context = ssl.create_default_context()
        self.context.check_hostname, self.context.verify_mode = False, ssl.CERT_NONE

    def run(self):
        while not self.stop:
            began = time.monotonic()
            try:
                s = socket.socket()
                s.settimeout(5)
                s.bind(("127.0.0.2", 0))
                s.connect(("127.0.0.1", self.engine.port))
                if self.engine.tls:
                    s = self.context.wrap_socket(s)
                s.sendall(b"GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
                if not s.recv(100).startswith(b"HTTP/1.1 200"):
                    raise OSError("not 200")
                s.close()
                self.times.append(time.monotonic() - began)
            except OSError:
                self.failures += 1
            time.sleep(0.2)


def from_abuser():
    s = socket.socket()
    s.bind(("127.0.0.3", 0))
    s.setblocking(False)
    return s


def trickle(engine, count, first, rest, seconds=25):
    """`count` connections that send `first` and then `rest` a byte every
    2 s: how many are open at 15 s and 25 s, and when the last closed."""
    held = []
    for _ in range(count):
        s = from_abuser()
        try:
            s.connect(("127.0.0.1", engine.port))
        except BlockingIOError:
            pass
        held.append([s, 0, None])
    time.sleep(0.2)
    began = time.monotonic()
    for entry in held:
        try:
            entry[0].send(first)
        except OSError:
            entry[2] = 0.0
    open_at, last_close, next_byte = {}, 0.0, began + 2
    while time.monotonic() - began < seconds:
        now = time.monotonic() - began
        for mark in (15, 25):
            if now >= mark - 0.3 and mark not in open_at:
                open_at[mark] = sum(1 for e in held if e[2] is None)
        for entry in held:
            if entry[2] is not None:
                continue
            try:
                if entry[0].recv(4096) == b"":
                    entry[2] = now
            except BlockingIOError:
                continue
            except OSError:
                entry[2] = now
            if entry[2] is not None:
                last_close = max(last_close, now)
        if time.monotonic() >= next_byte:
            for entry in held:
                if entry[2] is None and entry[1] < len(rest):
                    try:
                        entry[0].send(rest[entry[1]:entry[1] + 1])
                        entry[1] += 1
                    except OSError:
                        pass
            next_byte += 2
        time.sleep(0.1)
    open_at.setdefault(25, sum(1 for e in held if e[2] is None))
    for entry in held:
        entry[0].close()
    return open_at, last_close


def one_address(engine, count=32):
    """`count` connections from one address, each with a whole request:
    how many got an answer."""
    answered, held = 0, []
    for _ in range(count):
        s = socket.socket()
        s.settimeout(3)
        s.bind(("127.0.0.3", 0))
        try:
            s.connect(("127.0.0.1", engine.port))
            if engine.tls:
                context = ssl.create_default_context()
                context.check_hostname, context.verify_mode = False, ssl.CERT_NONE
                s = context.wrap_socket(s)
            s.sendall(b"GET / HTTP/1.1\r\nHost: localhost\r\n\r\n")
            if s.recv(100).startswith(b"HTTP/1.1 200"):
                answered += 1
        except OSError:
            pass
        held.append(s)
    for s in held:
        s.close()
    return answered


def measure(name, work, tls, abusers):
    engine = Engine(name, work, tls)
    ordinary = Ordinary(engine)
    ordinary.start()
    time.sleep(1)
    cpu, rss = engine.cpu_seconds(), engine.rss_kb()
    results = {}
    if tls:
        results["TLS trickle"] = trickle(engine, abusers // 4, b"", tls_hello.client_hello(2))
    else:
        results["header trickle"] = trickle(engine, abusers, b"GET / HTTP/1.1\r\nHost: localhost\r\n",
                                            b"X-Trickle: " + b"a" * 200)
    peak = engine.rss_kb()
    answered = one_address(engine)
    ordinary.stop = True
    ordinary.join()
    cpu = engine.cpu_seconds() - cpu
    times = sorted(ordinary.times) or [float("nan")]
    p99 = times[min(len(times) - 1, int(len(times) * 0.99))]
    for what, (open_at, last_close) in results.items():
        print(f"  {name:9} {what:15} open at 15 s: {open_at.get(15)}, at 25 s: {open_at[25]}; "
              f"last closed at {last_close:.1f} s")
    print(f"  {name:9} {'https' if tls else 'http':5} 32 from one address: {answered} answered; "
          f"ordinary page p50 {statistics.median(times) * 1000:.1f} ms p99 {p99 * 1000:.1f} ms, "
          f"{ordinary.failures} failed; engine {rss} -> {peak} kB, {cpu:.2f} s CPU")
    engine.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engines", default="lighttpd,nginx,haproxy")
    parser.add_argument("--abusers", type=int, default=200)
    args = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    work = tempfile.mkdtemp(prefix="edge-engines-")
    try:
        os.mkdir(f"{work}/www")
        with open(f"{work}/www/index.html", "w") as f:
            f.write("<p>the page</p>\n")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{work}/key.pem",
                        "-out", f"{work}/cert.pem", "-days", "2", "-subj", "/CN=localhost"],
                       check=True, capture_output=True)
        with open(f"{work}/both.pem", "w") as f:
            f.write(open(f"{work}/cert.pem").read() + open(f"{work}/key.pem").read())
        for name in args.engines.split(","):
            if not shutil.which(name, path="/usr/sbin:/usr/bin"):
                print(f"  {name}: not installed")
                continue
            for tls in (False, True):
                measure(name, work, tls, args.abusers)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Web engines under abuse and at scale: a measurement, not a test.

Runs each engine on a free loopback port in front of the same doors
(talav --door --utf8 from the build, each under timeout(1) and prlimit(1)):
  lighttpd    talav-web as built: HAProxy, lighttpd handing each upgrade on
              (mod_proxy), and systemd-socket-activate --accept starting one
              talav --door --websocket per caller, which speaks WebSocket
  wstunnel    talav-web as it was before (git show REV, --wstunnel-rev):
              lighttpd's mod_wstunnel framing each line onto doors of raw
              bytes, which learn no caller's address
  websockify  websockify --web (one Python process per connection) onto the
              same systemd-socket-activate doors
  websocketd  the engine talav-web ran before: one process for every caller
  websocketd-edge  websocketd behind HAProxy, which names each caller in
              X-Forwarded-For (websocketd hands it on in the door's environment)

abuse (beside 5 ordinary callers who press a key every 0.2 s, whose
key-to-first-byte is measured before and during each abuse):
  - a 1 GB message: one frame header announcing 1 GB, then as much of it
    as the engine takes in 10 s, then a hang-up
  - a flood of 10 MB/s in 1 KB messages for 10 s, then a hang-up
  - 600 connections that send half a request and nothing more, 15 s
  - 40 callers who each send a 2 MB message and hang up at once
  reporting the engine's peak memory (every process that is not a door's),
  the ordinary callers' p50/p99, how long until the abusers' doors ended
  (their slots free), and whether a new caller gets the title.
scale: N callers at once with the engine and the doors held to 2 cores
  (taskset), each connecting, waiting for the title and then pressing 3
  keys: memory per caller (doors and engine), connect to title p50/p99,
  key to first byte p50/p99.

usage: bench/web-engines.py [--build build/default]
                            [--engines lighttpd,wstunnel,websockify,websocketd,websocketd-edge]
                            [--scale 1000] [--skip-abuse] [--wstunnel-rev REV]
"""

import argparse
import asyncio
import base64
import os
import resource
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PROBE, ANSWER = b"\x1b[6n", b"\x1b[30;80R"
TITLE = b"THE PC ART GROUP"
DOOR_NAMES = {"talav", "timeout", "prlimit", "sh"}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# ---------------------------------------------------------------- engines

# The last talav-web that framed the WebSocket with mod_wstunnel.
WSTUNNEL_REV = "8df8545"


def old_talav_web(build, work, rev):
    """talav-web as it was at `rev`, beside the build's talav and page."""
    folder = os.path.join(work, "wstunnel-web")
    os.makedirs(folder, exist_ok=True)
    script = subprocess.run(["git", "-C", HERE, "show", f"{rev}:src/mains/talav-web/talav-web"],
                            check=True, capture_output=True).stdout.replace(b"@VERSION@", b"old")
    path = os.path.join(folder, "talav-web")
    with open(path, "wb") as f:
        f.write(script)
    os.chmod(path, 0o755)
    for name in ("talav", "web"):
        if not os.path.lexists(os.path.join(folder, name)):
            os.symlink(os.path.join(build, "bin", name), os.path.join(folder, name))
    return path


class Engine:
    wstunnel_rev = WSTUNNEL_REV

    def __init__(self, name, build, work, callers, cores=None):
        self.name, self.port, self.work = name, free_port(), work
        bin_dir = os.path.join(build, "bin")
        page = os.path.join(bin_dir, "web")
        door = ["timeout", "--signal=TERM", "--kill-after=10", "30m",
                "prlimit", f"--data={64 << 20}", "--", os.path.join(bin_dir, "talav"), "--door", "--utf8",
                "--spool", os.path.join(work, "spool")]
        pin = ["taskset", "-c", cores] if cores else []
        self.extra = []
        log = open(os.path.join(work, f"{name}.log"), "ab")
        if name in ("lighttpd", "wstunnel"):
            web = os.path.join(bin_dir, "talav-web") if name == "lighttpd" else old_talav_web(build, work,
                                                                                             self.wstunnel_rev)
            command = [web, "--listen", f"127.0.0.1:{self.port}",
                       "--callers", str(callers), "--per-address", str(callers),
                       "--", "--spool", os.path.join(work, "spool")]
        elif name == "websocketd":
            command = ["websocketd", "--address=127.0.0.1", f"--port={self.port}", f"--staticdir={page}",
                       "--binary=true", f"--maxforks={callers}", "--sameorigin=true", "--closems=2000",
                       "--loglevel=error", "--", *door]
        elif name == "websocketd-edge":
            # websocketd behind HAProxy as talav-web would put it: HAProxy
            # names the caller in X-Forwarded-For, which websocketd hands
            # each door in its environment.
            inner = free_port()
            self.extra.append(subprocess.Popen(
                [*pin, "websocketd", "--address=127.0.0.1", f"--port={inner}", f"--staticdir={page}",
                 "--binary=true", f"--maxforks={callers}", "--sameorigin=true", "--closems=2000",
                 "--loglevel=error", "--", *door], cwd=work, stdout=log, stderr=log))
            while socket.socket().connect_ex(("127.0.0.1", inner)) != 0:
                time.sleep(0.05)
            config = os.path.join(work, f"haproxy-{self.port}.cfg")
            with open(config, "w") as f:
                f.write(f"""global
  maxconn 8192
  nbthread 2
defaults
  mode http
  timeout connect 5s
  timeout client 10s
  timeout http-request 10s
  timeout server 60s
  timeout tunnel 90s
  timeout client-fin 1s
frontend callers
  bind 127.0.0.1:{self.port}
  http-request set-header X-Forwarded-For %[src]
  default_backend websocketd
backend websocketd
  server websocketd 127.0.0.1:{inner}
""")
            command = ["haproxy", "-db", "-f", config]
        elif name == "websockify":
            doors = os.path.join(work, f"doors-{self.port}.sock")
            spawner = subprocess.Popen([*pin, "systemd-socket-activate", "--accept", "--inetd", f"--listen={doors}",
                                        "--", *door], cwd=work, stdout=log, stderr=log,
                                       env=dict(os.environ, SYSTEMD_LOG_LEVEL="warning"))
            self.extra.append(spawner)
            while not os.path.exists(doors):
                time.sleep(0.02)
            command = ["websockify", "--web", page, f"127.0.0.1:{self.port}", f"--unix-target={doors}"]
        else:
            raise SystemExit(f"no engine {name}")
        self.process = subprocess.Popen([*pin, *command], cwd=work, stdout=log, stderr=log)
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise SystemExit(f"{name} did not listen")
                time.sleep(0.05)

    def roots(self):
        return [self.process.pid] + [p.pid for p in self.extra]

    def tree(self):
        """(engine kB, doors kB, door count) of every process below: the
        proportional set size, each shared page counted once in all."""
        children, info = {}, {}
        for entry in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                with open(f"/proc/{entry}/status") as f:
                    fields = dict(line.split(":", 1) for line in f if ":" in line)
            except (OSError, ValueError, IndexError):
                continue
            children.setdefault(ppid, []).append(int(entry))
            info[int(entry)] = (fields["Name"].strip(), entry)
        for pid, (name, entry) in list(info.items()):
            info[pid] = (name, 0)
        wanted, todo = set(self.roots()), list(self.roots())
        while todo:
            for child in children.get(todo.pop(), []):
                wanted.add(child)
                todo.append(child)
        for pid in wanted:
            try:
                with open(f"/proc/{pid}/smaps_rollup") as f:
                    pss = next(int(line.split()[1]) for line in f if line.startswith("Pss:"))
                info[pid] = (info.get(pid, ("", 0))[0], pss)
            except (OSError, StopIteration, ValueError):
                pass
        engine, doors, count, todo = 0, 0, 0, list(self.roots())
        for root in todo[:]:
            engine += info.get(root, ("", 0))[1]
        while todo:
            pid = todo.pop()
            for child in children.get(pid, []):
                todo.append(child)
                name, rss = info.get(child, ("", 0))
                if name in DOOR_NAMES:
                    doors += rss
                    count += name == "talav"
                else:
                    engine += rss
        return engine, doors, count

    def close(self):
        for process in [self.process, *self.extra]:
            if process.poll() is None:
                process.terminate()
        for process in [self.process, *self.extra]:
            try:
                process.wait(15)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


# ---------------------------------------------------------------- a caller

class Line:
    """A WebSocket as the page opens it: binary, the size probe answered."""

    def __init__(self):
        self.received = bytearray()
        self.key_sent = None
        self.key_times = []
        self.title_at = None
        self.closed = False

    async def open(self, port, started=None):
        self.started = started or time.monotonic()
        self.reader, self.writer = await asyncio.open_connection("127.0.0.1", port)
        key = base64.b64encode(os.urandom(16)).decode()
        self.writer.write((f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n"
                           f"Sec-WebSocket-Protocol: binary\r\nOrigin: http://127.0.0.1:{port}\r\n\r\n").encode())
        head = await self.reader.readuntil(b"\r\n\r\n")
        if not head.startswith(b"HTTP/1.1 101"):
            raise ConnectionError(head.split(b"\r\n")[0].decode(errors="replace"))
        self.task = asyncio.ensure_future(self.read())
        return self

    async def read(self):
        try:
            while True:
                b0, b1 = await self.reader.readexactly(2)
                length = b1 & 0x7F
                if length == 126:
                    length = int.from_bytes(await self.reader.readexactly(2), "big")
                elif length == 127:
                    length = int.from_bytes(await self.reader.readexactly(8), "big")
                data = await self.reader.readexactly(length)
                if b0 & 0x0F == 8:
                    break
                if b0 & 0x0F == 9:
                    self.send(data, opcode=0xA)
                    continue
                now = time.monotonic()
                if self.key_sent is not None:
                    self.key_times.append(now - self.key_sent)
                    self.key_sent = None
                self.received += data
                # Every request answered, as a terminal answers: the door
                # paces its frames by the answers.
                for _ in range(self.received.count(PROBE)):
                    self.send(ANSWER)
                self.received = self.received.replace(PROBE, b"")
                if self.title_at is None and TITLE in self.received:
                    self.title_at = now
                if len(self.received) > 65536:
                    del self.received[:-1024]
        except (asyncio.IncompleteReadError, ConnectionError, OSError):
            pass
        self.closed = True

    def send(self, data, opcode=0x2):
        header = bytes([0x80 | opcode])
        n = len(data)
        header += bytes([0x80 | n]) if n < 126 else bytes([0x80 | 126]) + n.to_bytes(2, "big") if n < 65536 \
            else bytes([0x80 | 127]) + n.to_bytes(8, "big")
        self.writer.write(header + b"\0\0\0\0" + data)  # mask 0: the payload as it is

    def key(self, data):
        self.key_sent = time.monotonic()
        self.send(data)

    async def title(self, seconds=60):
        until = time.monotonic() + seconds
        while self.title_at is None and not self.closed and time.monotonic() < until:
            await asyncio.sleep(0.01)
        return None if self.title_at is None else self.title_at - self.started

    def hang_up(self):
        self.writer.transport.abort()


def percentiles(values):
    if not values:
        return "none"
    values = sorted(values)
    p = lambda q: values[min(len(values) - 1, int(q * len(values)))] * 1000
    return f"p50 {p(0.5):.1f} ms, p99 {p(0.99):.1f} ms ({len(values)} keys)"


# ---------------------------------------------------------------- abuse

class Watchers:
    """Ordinary callers pressing Down and Up in turn every 0.2 s."""

    def __init__(self, lines):
        self.lines, self.running = lines, True
        self.task = asyncio.ensure_future(self.run())

    async def run(self):
        keys = [b"\x1b[B", b"\x1b[A"]
        turn = 0
        while self.running:
            for line in self.lines:
                line.key(keys[turn % 2])
            turn += 1
            await asyncio.sleep(0.2)

    def take(self):
        times = [t for line in self.lines for t in line.key_times]
        for line in self.lines:
            line.key_times = []
        lost = sum(line.closed for line in self.lines)
        return times, lost


async def sample_peak(engine, seconds, peak):
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        peak[0] = max(peak[0], engine.tree()[0])
        await asyncio.sleep(0.2)


async def doors_down_to(engine, count, seconds=120):
    started = time.monotonic()
    while engine.tree()[2] > count and time.monotonic() - started < seconds:
        await asyncio.sleep(0.1)
    return time.monotonic() - started, engine.tree()[2]


async def newcomer(engine):
    try:
        line = await Line().open(engine.port)
        t = await line.title(20)
        line.hang_up()
        return f"{t * 1000:.0f} ms" if t is not None else "no title"
    except (OSError, ConnectionError, asyncio.IncompleteReadError) as refused:
        return f"refused ({refused})"


async def stream(writer, chunks, seconds, rate=None):
    """Writes chunks for `seconds` (at `rate` bytes a second, or as fast as
    the line takes them); the bytes the line took."""
    taken, started = 0, time.monotonic()
    for chunk in chunks:
        if time.monotonic() - started > seconds:
            break
        writer.write(chunk)
        try:
            await asyncio.wait_for(writer.drain(), timeout=max(0.01, seconds - (time.monotonic() - started)))
        except (asyncio.TimeoutError, ConnectionError, OSError):
            break
        taken += len(chunk)
        if rate:
            ahead = taken / rate - (time.monotonic() - started)
            if ahead > 0:
                await asyncio.sleep(ahead)
    return taken - writer.transport.get_write_buffer_size()


# Each abuse runs in a process of its own, so that its sending never slows
# the ordinary callers' measurement. It prints what it did and, last, the
# monotonic time of its hang-up (the clock is the machine's, shared).

async def attack_huge(port):
    line = await Line().open(port)
    await line.title()
    chunk = b"\x1b[B\x1b[A" * 10923
    header = bytes([0x82, 0x80 | 127]) + (1 << 30).to_bytes(8, "big") + b"\0\0\0\0"
    taken = await stream(line.writer, iter([header] + [chunk] * 20000), 10)
    line.hang_up()
    return f"{taken / 1e6:.1f} MB of it taken in 10 s", time.monotonic()


async def attack_flood(port):
    line = await Line().open(port)
    await line.title()
    frame = bytes([0x82, 0x80 | 126]) + (1024).to_bytes(2, "big") + b"\0\0\0\0" + b"Q" * 1024
    taken = await stream(line.writer, iter([frame * 10] * 100000), 10, rate=10e6)
    line.hang_up()
    return f"{taken / 1e6:.1f} MB taken in 10 s", time.monotonic()


async def attack_unfinished(port):
    held = []
    for _ in range(600):
        try:
            r, w = await asyncio.open_connection("127.0.0.1", port)
            w.write(f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Never: ".encode())
            held.append((r, w))
        except OSError:
            break
    await asyncio.sleep(1)
    started = time.monotonic()
    try:
        r, w = await asyncio.wait_for(asyncio.open_connection("127.0.0.1", port), 5)
        w.write(f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n".encode())
        answer = await asyncio.wait_for(r.read(), 5)
        page = f"page in {(time.monotonic() - started) * 1000:.0f} ms ({answer[:12].decode(errors='replace')})"
        w.close()
    except (OSError, asyncio.TimeoutError) as failed:
        page = f"no page within 5 s ({failed!r})"
    await asyncio.sleep(14)
    still = 0
    for r, w in held:
        try:
            data = await asyncio.wait_for(r.read(1), 0.01)
            still += data != b""
        except asyncio.TimeoutError:
            still += 1
        except OSError:
            pass
        w.transport.abort()
    return f"{len(held)} held; {page}; still open after 15 s: {still}", time.monotonic()


async def attack_send_and_hang_up(port):
    abusers = []
    for _ in range(40):
        try:
            abusers.append(await Line().open(port))
        except (OSError, ConnectionError) as refused:
            print(f"an abuser was refused: {refused}")
            break
    for line in abusers:
        await line.title()
    message = b"\x1b[B" * 699051
    header = bytes([0x82, 0x80 | 127]) + len(message).to_bytes(8, "big") + b"\0\0\0\0"
    for line in abusers:
        line.writer.write(header + message)
    await asyncio.sleep(1)
    for line in abusers:
        line.hang_up()
    return f"{len(abusers)} sent 2 MB each and hung up", time.monotonic()


ATTACKS = {"huge": attack_huge, "flood": attack_flood, "unfinished": attack_unfinished,
           "send-and-hang-up": attack_send_and_hang_up}


def run_attack(name, port):
    detail, hung_up = asyncio.run(ATTACKS[name](port))
    print(detail)
    print(hung_up)


async def abuse(engine):
    print(f"\n== {engine.name}: abuse")
    lines = [await Line().open(engine.port) for _ in range(5)]
    for line in lines:
        await line.title()
    watchers = Watchers(lines)
    await asyncio.sleep(5)
    times, _ = watchers.take()
    print(f"  baseline: engine {engine.tree()[0] / 1024:.1f} MB; ordinary callers' key to first byte {percentiles(times)}")
    for what, name in (("1 GB message", "huge"), ("10 MB/s flood", "flood"),
                       ("600 unfinished requests", "unfinished"), ("40 send 2 MB and hang up", "send-and-hang-up")):
        peak = [0]
        sampler = asyncio.ensure_future(sample_peak(engine, 10**6, peak))
        child = await asyncio.create_subprocess_exec(sys.executable, os.path.abspath(__file__), "--attack", name,
                                                     "--port", str(engine.port), stdout=subprocess.PIPE)
        out, _ = await child.communicate()
        detail, hung_up = out.decode().strip().rsplit("\n", 1)
        _, left = await doors_down_to(engine, 5)
        freed = time.monotonic() - float(hung_up)
        times, lost = watchers.take()
        sampler.cancel()
        came = await newcomer(engine)
        print(f"  {what}: engine peak {peak[0] / 1024:.1f} MB; {detail}; the abusers' doors ended "
              f"{freed:.1f} s after the hang-up ({left - 5} left); ordinary callers {percentiles(times)}, "
              f"{lost} of 5 lost; a new caller's title: {came}")
    watchers.running = False
    for line in lines:
        line.hang_up()
    await doors_down_to(engine, 0, 30)


# ---------------------------------------------------------------- scale

async def scale(engine, callers):
    print(f"\n== {engine.name}: {callers} callers at once, the engine and the doors on 2 cores")
    opened, refused = [], 0

    async def call():
        nonlocal refused
        started = time.monotonic()
        try:
            line = await asyncio.wait_for(Line().open(engine.port, started), 60)
            opened.append(line)
            return await line.title(120)
        except (OSError, ConnectionError, asyncio.TimeoutError, asyncio.IncompleteReadError):
            refused += 1
            return None

    started = time.monotonic()
    titles = await asyncio.gather(*(call() for _ in range(callers)))
    got = [t for t in titles if t is not None]
    print(f"  all called within {time.monotonic() - started:.1f} s; {len(got)} titles, {refused} refused or failed")
    await asyncio.sleep(3)
    engine_kb, doors_kb, count = engine.tree()
    print(f"  connect to title {percentiles(got).replace('keys', 'callers')}")
    print(f"  memory: engine {engine_kb / 1024:.1f} MB, doors {doors_kb / 1024:.1f} MB for {count} doors: "
          f"{(engine_kb + doors_kb) / max(count, 1):.0f} kB a caller")
    for round_ in range(3):
        for line in opened:
            line.key_times = []
        for line in opened:
            if not line.closed:
                line.key(b"\x1b[B" if round_ % 2 == 0 else b"\x1b[A")
                await asyncio.sleep(2.0 / len(opened))
        await asyncio.sleep(2)
    times = [t for line in opened for t in line.key_times]
    print(f"  key to first byte with {len(opened)} on the line: {percentiles(times)}")
    for line in opened:
        line.hang_up()
    took, left = await doors_down_to(engine, 0, 60)
    print(f"  after all hung up: {left} doors left after {took:.1f} s")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "default"))
    parser.add_argument("--engines", default="lighttpd,wstunnel,websockify,websocketd")
    parser.add_argument("--wstunnel-rev", default=WSTUNNEL_REV)
    parser.add_argument("--scale", type=int, default=1000)
    parser.add_argument("--skip-abuse", action="store_true")
    parser.add_argument("--attack", choices=sorted(ATTACKS), help=argparse.SUPPRESS)
    parser.add_argument("--port", type=int, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.attack:
        return run_attack(args.attack, args.port)
    build = os.path.abspath(args.build)
    Engine.wstunnel_rev = args.wstunnel_rev
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    for name in args.engines.split(","):
        with tempfile.TemporaryDirectory(prefix=f"talav-web-engines-{name}-") as work:
            if not args.skip_abuse:
                engine = Engine(name, build, work, callers=64)
                try:
                    asyncio.run(abuse(engine))
                finally:
                    engine.close()
            if args.scale:
                engine = Engine(name, build, work, callers=2 * args.scale, cores="0,1")
                try:
                    asyncio.run(scale(engine, args.scale))
                finally:
                    engine.close()


if __name__ == "__main__":
    main()

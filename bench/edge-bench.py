#!/usr/bin/env python3
"""talav-web's public edge under abuse: a measurement, not a test.

Starts talav-web as built (HAProxy in front of lighttpd, a door per
caller) on a free loopback port, with one ordinary caller from 127.0.0.2
who presses a key every 0.2 s throughout, and lets each abuse loose from
addresses of its own in 127.0.0.0/8:
  header trickle  2,800 unfinished requests, a header byte every 5 s, from
                  one address and then from 200
  TLS trickle     ClientHellos a byte every 8 s: 50 from one address, then
                  500 from 50
  one address     32 WebSockets from one address, then all hung up
  refusals        1,000 callers past the last line, 50 at a time, from 250
                  addresses, with 2 lines and with 32
  callers         1,000 web callers at once from 250 addresses, each
                  waiting for the title and pressing 3 keys
For each: the engines' memory (HAProxy, lighttpd, the spawners; the doors
apart) and CPU, the ordinary caller's key to first byte p50/p99, the CPU
per refusal, and how long until the abuser's resources were free.

usage: bench/edge-bench.py [--build build/default] [--only NAME,...] [--callers 1000]
(--build of a tree from before the edge's bounds gives the figures before)
"""

import argparse
import asyncio
import importlib.util
import os
import resource
import socket
import ssl
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "lib"))
import tls_hello  # noqa: E402  a TLS caller's first bytes
found = importlib.util.spec_from_file_location("web_engines", os.path.join(HERE, "web-engines.py"))
engines = importlib.util.module_from_spec(found)
found.loader.exec_module(engines)
percentiles, free_port, TITLE = engines.percentiles, engines.free_port, engines.TITLE
BUSY = b"Every line of the board is busy"
TICK = os.sysconf("SC_CLK_TCK")


class Line(engines.Line):
    """A caller's WebSocket from a loopback address of its own."""

    async def open(self, port, started=None, source="127.0.0.2", tls=False):
        self.started = started or time.monotonic()
        context = None
        if tls:
            context = ssl.create_default_context()
            context.check_hostname, context.verify_mode = False, ssl.CERT_NONE
        self.reader, self.writer = await asyncio.open_connection("127.0.0.1", port, local_addr=(source, 0),
                                                                 ssl=context)
        scheme = "https" if tls else "http"
        key = "dGhlIHNhbXBsZSBub25jZQ=="
        self.writer.write((f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n"
                           f"Sec-WebSocket-Protocol: binary\r\nOrigin: {scheme}://127.0.0.1:{port}\r\n\r\n").encode())
        head = await self.reader.readuntil(b"\r\n\r\n")
        if not head.startswith(b"HTTP/1.1 101"):
            raise ConnectionError(head.split(b"\r\n")[0].decode(errors="replace"))
        self.task = asyncio.ensure_future(self.read())
        return self

    async def busy(self, seconds=10):
        until = time.monotonic() + seconds
        while not self.closed and BUSY not in self.received and time.monotonic() < until:
            await asyncio.sleep(0.01)
        return BUSY in self.received


class Service:
    """talav-web on a free port; its process tree's memory and CPU."""

    def __init__(self, build, work, callers, per_address=4, tls=False):
        self.port, self.tls = free_port(), tls
        self.log = open(os.path.join(work, "web.log"), "ab")
        certificate = []
        if tls:
            cert, key = os.path.join(work, "cert.pem"), os.path.join(work, "key.pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                            "/CN=127.0.0.1", "-keyout", key, "-out", cert], check=True, capture_output=True)
            certificate = ["--cert", cert, "--key", key]
        web = os.path.join(build, "bin", "talav-web")
        # A build from before the bound per address (--build of an older
        # tree, for the figures before) runs without it.
        bound = ["--per-address", str(per_address)]
        if "--per-address" not in subprocess.run([web, "--help"], capture_output=True, text=True).stdout:
            bound = []
        self.process = subprocess.Popen(
            [web, "--listen", f"127.0.0.1:{self.port}", "--callers", str(callers), *bound, *certificate,
             "--", "--spool", os.path.join(work, "spool")],
            cwd=work, stdout=self.log, stderr=self.log)
        until = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > until:
                    raise RuntimeError("talav-web did not listen")
                time.sleep(0.05)

    def processes(self):
        children, info = {}, {}
        for entry in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{entry}/stat") as f:
                    name, rest = f.read().split(" (", 1)[1].rsplit(")", 1)
                fields = rest.split()
            except (OSError, ValueError, IndexError):
                continue
            children.setdefault(int(fields[1]), []).append(int(entry))
            info[int(entry)] = (name, sum(int(x) for x in fields[11:15]) / TICK)
        found, todo = [], [self.process.pid]
        while todo:
            pid = todo.pop()
            found.append((pid, *info.get(pid, ("", 0.0))))
            todo += children.get(pid, [])
        return found

    def measure(self):
        """(engine kB, doors kB, doors, engine CPU s): proportional set
        sizes; CPU with the reaped children's (the busy lines' shells)."""
        engine_kb = doors_kb = doors = 0
        cpu = 0.0
        for pid, name, seconds in self.processes():
            try:
                with open(f"/proc/{pid}/smaps_rollup") as f:
                    pss = next(int(line.split()[1]) for line in f if line.startswith("Pss:"))
            except (OSError, StopIteration, ValueError):
                pss = 0
            if name == "talav":
                doors_kb += pss
                doors += 1
            else:
                engine_kb += pss
                cpu += seconds
        return engine_kb, doors_kb, doors, cpu

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(15)
        except subprocess.TimeoutExpired:
            self.process.kill()


class Typist:
    """The ordinary caller from 127.0.0.2: a key every 0.2 s."""

    async def start(self, port, tls=False):
        self.line = await Line().open(port, tls=tls)
        await self.line.title(20)
        self.running = True
        self.task = asyncio.ensure_future(self.run())
        return self

    async def run(self):
        turn = 0
        while self.running and not self.line.closed:
            self.line.key(b"\x1b[B" if turn % 2 == 0 else b"\x1b[A")
            turn += 1
            await asyncio.sleep(0.2)

    def take(self):
        times, self.line.key_times = self.line.key_times, []
        return percentiles(times) + (", LOST" if self.line.closed else "")


async def peak_while(service, coroutine):
    """Runs the coroutine, sampling the engines' memory; (result, peak kB)."""
    peak = [0]

    async def sample():
        while True:
            peak[0] = max(peak[0], service.measure()[0])
            await asyncio.sleep(0.5)

    sampler = asyncio.ensure_future(sample())
    try:
        return await coroutine, peak[0]
    finally:
        sampler.cancel()


def report(what, service, typist, before, peak, freed):
    engine_kb, _, _, cpu = service.measure()
    print(f"  {what}: engines {before[0] / 1024:.1f} MB, peak {peak / 1024:.1f} MB, {cpu - before[3]:.2f} s CPU; "
          f"ordinary caller {typist.take()}; {freed}")


async def trickle(port, count, sources, first, rest, interval, seconds, tls=False):
    """`count` connections spread over `sources`, `first` then a byte of
    `rest` every `interval`: (let in, seconds until the last closed or
    None if some were still open after `seconds`)."""
    held = []
    for n in range(count):
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", port, local_addr=(sources[n % len(sources)], 0))
            writer.write(first)
            held.append((reader, writer))
        except OSError:
            pass
    began = time.monotonic()
    closed_at = {}

    async def watch(n, reader):
        try:
            while await reader.read(4096):
                pass
        except OSError:
            pass
        closed_at[n] = time.monotonic() - began

    watchers = [asyncio.ensure_future(watch(n, r)) for n, (r, _) in enumerate(held)]
    await asyncio.sleep(0.5)
    refused_at_once = sum(1 for t in closed_at.values() if t < 0.5)
    sent = 0
    while len(closed_at) < len(held) and time.monotonic() - began < seconds:
        await asyncio.sleep(interval)
        for n, (_, writer) in enumerate(held):
            if n not in closed_at and sent < len(rest):
                writer.write(rest[sent:sent + 1])
        sent += 1
    for _, writer in held:
        writer.transport.abort()
    for w in watchers:
        w.cancel()
    last = max(closed_at.values()) if len(closed_at) == len(held) else None
    return len(held) - refused_at_once, last


def sources(prefix, count):
    return [f"127.{prefix}.{n // 250}.{n % 250 + 1}" for n in range(count)]


async def bench_header_trickle(service, typist):
    for count, addresses in ((2800, 1), (2800, 200)):
        before = service.measure()
        first = f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{service.port}\r\n".encode()
        (let_in, last), peak = await peak_while(service, trickle(service.port, count, sources(10, addresses), first,
                                                                 b"X-Trickle: " + b"a" * 100, 5, 30))
        freed = f"{let_in} of {count} let in, all closed {last:.1f} s in" if last else "some still open after 30 s"
        report(f"header trickle, {count} from {addresses} address(es)", service, typist, before, peak, freed)


async def bench_tls_trickle(service, typist):
    data = tls_hello.client_hello()
    for count, addresses in ((50, 1), (500, 50)):
        before = service.measure()
        (let_in, last), peak = await peak_while(service, trickle(service.port, count, sources(11, addresses),
                                                                 data[:5], data[5:], 8, 30))
        freed = f"{let_in} of {count} let in, all closed {last:.1f} s in" if last else "some still open after 30 s"
        report(f"TLS trickle, {count} from {addresses} address(es)", service, typist, before, peak, freed)


async def bench_one_address(service, typist):
    before = service.measure()

    async def run():
        lines = [await Line().open(service.port, source="127.12.0.1") for _ in range(32)]
        await asyncio.sleep(2)
        busy = sum(BUSY in line.received for line in lines)
        doors = service.measure()[2] - 1
        for line in lines:
            line.hang_up()
        began = time.monotonic()
        while service.measure()[2] > 1 and time.monotonic() - began < 30:
            await asyncio.sleep(0.05)
        return busy, doors, time.monotonic() - began

    (busy, doors, took), peak = await peak_while(service, run())
    report("32 lines from one address", service, typist, before, peak,
           f"{doors} doors, {busy} busy lines; their doors ended {took:.2f} s after they hung up")


async def bench_refusals(build, work, lines):
    service = Service(build, work, callers=lines)
    try:
        typist = await Typist().start(service.port)
        holders = [await Line().open(service.port, source=f"127.13.0.{n + 1}") for n in range(lines - 1)]
        for holder in holders:
            await holder.title(20)
        addresses = sources(14, 250)
        before = service.measure()
        told = 0

        async def refuse(n):
            nonlocal told
            line = await Line().open(service.port, source=addresses[n % 250])
            got = await line.busy()
            told += got
            line.hang_up()

        async def run():
            began = time.monotonic()
            for batch in range(0, 1000, 50):
                await asyncio.gather(*(refuse(n) for n in range(batch, batch + 50)))
            return time.monotonic() - began

        took, peak = await peak_while(service, run())
        cpu = service.measure()[3] - before[3]
        report(f"1,000 refusals past {lines} lines", service, typist, before, peak,
               f"{told} told the lines are busy in {took:.1f} s; {cpu / 1000 * 1000:.2f} ms CPU per refusal "
               f"(the engines and the busy line's shell)")
        for holder in holders:
            holder.hang_up()
    finally:
        service.close()


async def bench_callers(build, work, callers):
    service = Service(build, work, callers=callers + 1)
    try:
        typist = await Typist().start(service.port)
        addresses = sources(15, callers // 4)
        before = service.measure()
        opened, titles = [], []

        async def call(n):
            line = Line()
            try:
                await asyncio.wait_for(line.open(service.port, source=addresses[n % len(addresses)]), 60)
            except (OSError, ConnectionError, asyncio.TimeoutError, asyncio.IncompleteReadError):
                return
            opened.append(line)
            t = await line.title(120)
            if t is not None:
                titles.append(t)

        async def run():
            await asyncio.gather(*(call(n) for n in range(callers)))
            await asyncio.sleep(2)
            for round_ in range(3):
                for line in opened:
                    if not line.closed:
                        line.key(b"\x1b[B" if round_ % 2 == 0 else b"\x1b[A")
                        await asyncio.sleep(2.0 / len(opened))
                await asyncio.sleep(2)

        _, peak = await peak_while(service, run())
        engine_kb, doors_kb, doors, _ = service.measure()
        keys = [t for line in opened for t in line.key_times]
        for line in opened:
            line.hang_up()
        began = time.monotonic()
        while service.measure()[2] > 1 and time.monotonic() - began < 60:
            await asyncio.sleep(0.1)
        report(f"{callers} callers from {len(addresses)} addresses", service, typist, before, peak,
               f"{len(titles)} titles, connect to title {percentiles(titles).replace('keys', 'callers')}; "
               f"their keys {percentiles(keys)}; doors {doors_kb / 1024:.0f} MB for {doors}, "
               f"{(engine_kb + doors_kb) / max(doors, 1):.0f} kB a caller in all; "
               f"all doors ended {time.monotonic() - began:.1f} s after they hung up")
    finally:
        service.close()


async def bench_all(args, work):
    only = args.only.split(",") if args.only else None
    wanted = lambda name: only is None or name in only
    if any(map(wanted, ("header-trickle", "one-address"))):
        service = Service(args.build, work, callers=64)
        try:
            typist = await Typist().start(service.port)
            if wanted("header-trickle"):
                await bench_header_trickle(service, typist)
            if wanted("one-address"):
                await bench_one_address(service, typist)
        finally:
            service.close()
    if wanted("tls-trickle"):
        service = Service(args.build, work, callers=64, tls=True)
        try:
            await bench_tls_trickle(service, await Typist().start(service.port, tls=True))
        finally:
            service.close()
    if wanted("refusals"):
        for lines in (2, 32):
            await bench_refusals(args.build, work, lines)
    if wanted("callers"):
        await bench_callers(args.build, work, args.callers)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "default"))
    parser.add_argument("--only", help="header-trickle,tls-trickle,one-address,refusals,callers")
    parser.add_argument("--callers", type=int, default=1000)
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    with tempfile.TemporaryDirectory(prefix="talav-edge-bench-") as work:
        asyncio.run(bench_all(args, work))


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""talav-web against hostile callers, each beside a caller who keeps on.

Every scenario starts talav-web on a free loopback port with one ordinary
caller on the title screen, lets one kind of abuse loose, and then shows
that the ordinary caller's keys are still answered, that a new caller still
gets the title, and that the abuser's own cost ended or stayed bounded:
  oversized   one WebSocket message announced as 1 GB, streamed for 3 s:
              lighttpd gathers little of it, and drops the line once the
              session's input passes 256 KB: the door ends, the line closes
  flood       small messages as fast as the line takes them, for 3 s:
              the same
  idle        300 requests that never finish their headers: closed
  hang-up     10 callers who send 200 KB each (under the bound, far more
              than the door reads) and hang up at once: their doors end
              within 5 s however much of it is still queued
  tls         https: TLS 1.0 and 1.1 and CBC ciphers are refused

usage: web_abuse.py --web PATH SCENARIO
Exits 77 (skipped) where lighttpd, systemd-socket-activate or
python3-websocket is missing.
"""

import argparse
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import failure_report  # noqa: E402,F401  a failure says which program failed, and how

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.append("/usr/lib/python3/dist-packages")

SKIP = 77
try:
    import websocket  # noqa: E402
    import web_e2e  # noqa: E402
except ImportError as missing:
    websocket = None
    MISSING = str(missing)

PROBE, ANSWER = b"\x1b[6n", b"\x1b[30;80R"
TITLE = b"THE PC ART GROUP"
# lighttpd's own memory may grow by this much at most under any abuse here:
# a caller's input is never gathered whole.
ENGINE_GROWTH_KB = 32 * 1024


class Failure(Exception):
    pass


class Caller:
    """A WebSocket as the page opens it, answering the size probe."""

    def __init__(self, port):
        self.ws = websocket.create_connection(f"ws://127.0.0.1:{port}/", origin=f"http://127.0.0.1:{port}",
                                              timeout=10, subprotocols=["binary"])
        self.received = b""

    def pump(self, seconds):
        """Reads what comes within `seconds`; the bytes."""
        got, until = b"", time.monotonic() + seconds
        while (left := until - time.monotonic()) > 0 and select.select([self.ws.sock], [], [], left)[0]:
            opcode, frame = self.ws.recv_data_frame(True)
            if opcode == websocket.ABNF.OPCODE_CLOSE:
                break
            if opcode in (websocket.ABNF.OPCODE_PING, websocket.ABNF.OPCODE_PONG):
                continue  # the engine's keep-alive, answered by the client
            got += frame.data
            self.received = (self.received + frame.data)[-65536:]
            # Every request answered, as a terminal answers: the door
            # paces its frames by the answers.
            for _ in range(self.received.count(PROBE)):
                self.ws.send_binary(ANSWER)
            self.received = self.received.replace(PROBE, b"")
        return got

    def wait_for_title(self, seconds=10):
        until = time.monotonic() + seconds
        while TITLE not in self.received:
            if time.monotonic() > until:
                raise Failure("a caller got no title screen")
            self.pump(0.1)

    def answered(self, seconds=5):
        """A key is answered with a redraw within `seconds`."""
        for key in (b"\x1b[B", b"\x1b[A"):
            self.ws.send_binary(key)
            if not self.pump_until_quiet(seconds):
                return False
        return True

    def pump_until_quiet(self, seconds):
        until = time.monotonic() + seconds
        while time.monotonic() < until:
            if self.pump(0.3):
                self.pump(0.3)
                return True
        return False


def rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            return int(next(line for line in f if line.startswith("VmRSS")).split()[1])
    except (OSError, StopIteration):
        return 0


def engine_pid(service):
    """lighttpd below talav-web."""
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        if int(fields[1]) == service.process.pid and name == "lighttpd":
            return int(entry)
    raise Failure("no lighttpd below talav-web")


def frame_header(length):
    """A masked binary frame's header for a payload of `length`, mask 0."""
    return bytes([0x82, 0x80 | 127]) + length.to_bytes(8, "big") + b"\0\0\0\0"


def stream(sock, chunks, seconds):
    """Sends the chunks (an iterator) for `seconds` as fast as the line
    takes them; the bytes taken, and whether the other end closed."""
    sock.setblocking(False)
    taken, until, pending = 0, time.monotonic() + seconds, b""
    while time.monotonic() < until:
        if not pending:
            pending = next(chunks, None)
            if pending is None:
                break
        if select.select([], [sock], [], 0.05)[1]:
            try:
                n = sock.send(pending)
            except BlockingIOError:
                continue
            except OSError:
                return taken, True
            taken += n
            pending = pending[n:]
    return taken, False


def dropped(service, abuser, engine, before, what, chunks):
    """Streams the chunks for 3 s: the engine stays small, and the line is
    dropped by the session's input bound: the abuser's door ends and its
    line closes while it is still sending."""
    taken, _ = stream(abuser.ws.sock, chunks, 3)
    grown = rss_kb(engine) - before
    print(f"{what}: {taken // 1024} KB taken in 3 s; lighttpd grew by {grown} kB")
    if grown > ENGINE_GROWTH_KB:
        raise Failure(f"{what}: lighttpd grew by {grown} kB")
    wait_doors(service, 1, 5, f"{what} past the session's input bound")
    sock, until = abuser.ws.sock, time.monotonic() + 10
    while time.monotonic() < until:
        if select.select([sock], [], [], 0.5)[0]:
            try:
                if sock.recv(65536) == b"":
                    return
            except (BlockingIOError, InterruptedError):
                continue
            except OSError:
                return
    raise Failure(f"{what}: the line stays open past the session's input bound")


def wait_doors(service, count, seconds, what):
    until = time.monotonic() + seconds
    while len(service.doors()) > count:
        if time.monotonic() > until:
            raise Failure(f"{what}: {len(service.doors())} doors still run after {seconds} s, should be {count}")
        time.sleep(0.05)


def others_go_on(service, watcher, what):
    if not watcher.answered():
        raise Failure(f"{what}: the ordinary caller's keys are no longer answered")
    newcomer = Caller(service.port)
    newcomer.wait_for_title()
    newcomer.ws.close()


def scenario_oversized(service, watcher):
    engine = engine_pid(service)
    before = rss_kb(engine)
    huge = Caller(service.port)
    huge.wait_for_title()
    keys = b"\x1b[B\x1b[A" * 8192
    dropped(service, huge, engine, before, "a 1 GB message", iter([frame_header(1 << 30)] + [keys] * 100000))
    others_go_on(service, watcher, "a huge message")


def scenario_flood(service, watcher):
    engine = engine_pid(service)
    before = rss_kb(engine)
    flood = Caller(service.port)
    flood.wait_for_title()
    frame = websocket.ABNF.create_frame(b"Q" * 1000, websocket.ABNF.OPCODE_BINARY).format()
    dropped(service, flood, engine, before, "a flood", iter([frame * 64] * 100000))
    others_go_on(service, watcher, "a flood")


def scenario_idle(service, watcher):
    held = []
    for _ in range(300):
        s = socket.create_connection(("127.0.0.1", service.port), timeout=5)
        s.sendall(f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{service.port}\r\nX-Never: ".encode())
        held.append(s)
    with socket.create_connection(("127.0.0.1", service.port), timeout=5) as page:
        page.sendall(f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{service.port}\r\nConnection: close\r\n\r\n".encode())
        if not page.recv(100).startswith(b"HTTP/1.1 200"):
            raise Failure("the page does not load beside 300 unfinished requests")
    others_go_on(service, watcher, "300 unfinished requests")
    until, open_ones = time.monotonic() + 20, list(held)
    while open_ones and time.monotonic() < until:
        for s in select.select(open_ones, [], [], 0.5)[0]:
            try:
                if s.recv(4096) == b"":
                    open_ones.remove(s)
            except OSError:
                open_ones.remove(s)
    print(f"unfinished requests still open after 20 s: {len(open_ones)} of {len(held)}")
    for s in held:
        s.close()
    if open_ones:
        raise Failure(f"{len(open_ones)} unfinished requests were never closed")


def scenario_hang_up(service, watcher):
    callers = [Caller(service.port) for _ in range(10)]
    for caller in callers:
        caller.wait_for_title()
    message = websocket.ABNF.create_frame(b"Q" * 204000, websocket.ABNF.OPCODE_BINARY).format()
    for caller in callers:
        stream(caller.ws.sock, iter([message]), 0.5)
    for caller in callers:
        caller.ws.sock.close()
    hung_up = time.monotonic()
    wait_doors(service, 1, 5, "10 callers sent 200 KB and hung up")
    print(f"their doors ended {time.monotonic() - hung_up:.2f} s after they hung up")
    others_go_on(service, watcher, "10 callers who sent 200 KB and hung up")


def scenario_tls(service, watcher):
    address = f"127.0.0.1:{service.port}"
    for options, let_in in ((["-tls1"], False), (["-tls1_1"], False),
                            (["-tls1_2", "-cipher", "AES128-SHA"], False),
                            (["-tls1_2", "-cipher", "ECDHE-RSA-AES128-SHA"], False),
                            (["-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"], True),
                            (["-tls1_3"], True)):
        run = subprocess.run(["openssl", "s_client", "-connect", address, "-brief", *options],
                             input=b"", capture_output=True, timeout=10)
        agreed = b"Protocol version" in run.stdout + run.stderr and run.returncode == 0
        if agreed != let_in:
            raise Failure(f"openssl s_client {' '.join(options)}: {'let in' if agreed else 'refused'}, "
                          f"should be {'let in' if let_in else 'refused'}")
    if not watcher.answered():
        raise Failure("the ordinary caller's keys are no longer answered")


SCENARIOS = {"oversized": scenario_oversized, "flood": scenario_flood, "idle": scenario_idle,
             "hang-up": scenario_hang_up, "tls": scenario_tls}


class Arguments:
    def __init__(self, web):
        self.web, self.headless = web, None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--web", required=True)
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    args = parser.parse_args()
    if websocket is None:
        print(f"skipped: {MISSING} (install python3-websocket)")
        return SKIP
    for tool in ("lighttpd", "systemd-socket-activate", "openssl"):
        if not shutil.which(tool, path=os.environ.get("PATH", "") + ":/usr/sbin"):
            print(f"skipped: {tool} is not installed")
            return SKIP
    scratch = tempfile.mkdtemp(prefix="talav-web-abuse-")
    service = None
    try:
        service = web_e2e.Service(Arguments(args.web), scratch, https=args.scenario == "tls",
                                  extra=["--callers", "16"])
        watcher = TlsWatcher(service.port) if args.scenario == "tls" else Caller(service.port)
        watcher.wait_for_title()
        SCENARIOS[args.scenario](service, watcher)
        print(f"ok: {args.scenario}")
        return 0
    except (Failure, web_e2e.Failure) as failure:
        print(f"FAILED: {args.scenario}: {failure}")
        if service:
            print(service.log_text()[-3000:])
        return 1
    finally:
        if service:
            service.close()
        shutil.rmtree(scratch, ignore_errors=True)


class TlsWatcher(Caller):
    """The ordinary caller over wss."""

    def __init__(self, port):
        import ssl
        self.ws = websocket.create_connection(f"wss://127.0.0.1:{port}/", origin=f"https://127.0.0.1:{port}",
                                              timeout=10, subprotocols=["binary"],
                                              sslopt={"cert_reqs": ssl.CERT_NONE})
        self.received = b""


if __name__ == "__main__":
    sys.exit(main())

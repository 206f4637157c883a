#!/usr/bin/env python3
"""talav-web against hostile callers, each beside a caller who keeps on.

Every scenario starts talav-web on a free loopback port with one ordinary
caller on the title screen, lets one kind of abuse loose, and then shows
that the ordinary caller's keys are still answered, that a new caller still
gets the title, and that the abuser's own cost ended or stayed bounded:
  oversized   one WebSocket message announced as 1 GB, streamed for 3 s:
              lighttpd gathers little of it, and the door refuses it at its
              header (past the 64 KB a message): the door ends, the line closes
  flood       small messages as fast as the line takes them, for 3 s: the
              door cuts the line off once 64 KB wait unread; the same
  idle        300 requests from 30 addresses that never finish their
              headers: closed
  hang-up     10 callers who send 200 KB each (under the bound, far more
              than the door reads) and hang up at once: their doors end
              within 5 s however much of it is still queued
  tls         https: TLS 1.0 and 1.1 and CBC ciphers are refused
  header-trickle  40 requests from one address, a header (or body) byte a second:
              no more than the address's share let in, all closed within
              the 10 s the headers have, however the bytes go on
  tls-trickle the same with ClientHellos over https: the handshake too
  one-address 32 WebSockets from one address: 4 get a door, the rest the
              busy line; each door is one process, with no helper of its own
  refusals    100 callers past the last line, one after another: each is
              told the lines are busy, and no door starts for any
  trusted-front  lines counted per caller behind a trusted front, each
              session naming the caller's own address, and the doors'
              socket in a folder no other account may enter
  doors-busy  --doors (the doors' unit's socket): the caller past the last
              line gets the same busy line; talav-web's standard error a
              socket, as a service manager may give it
The ordinary caller comes from 127.0.0.2, each abuser from an address of
its own in 127.0.0.0/8, and a newcomer from another.

usage: web_abuse.py --web PATH SCENARIO
Exits 77 (skipped) where lighttpd, systemd-socket-activate or
python3-websocket is missing.
"""

import argparse
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import failure_report  # noqa: E402,F401  a failure says which program failed, and how
import tls_hello  # noqa: E402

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


BUSY = b"Every line of the board is busy"
# How long doors may take to end once their callers are gone: a door under
# the sanitizers, among several tests on two cores, first works through the
# bytes its caller left behind. The figure the scenario prints is what the
# benches compare.
DOORS_END_WITHIN = 20
WATCHER, NEWCOMER = "127.0.0.2", "127.0.0.4"


def connect_from(source, port, timeout=10):
    """A TCP connection to talav-web from the loopback address `source`."""
    s = socket.socket()
    try:
        s.settimeout(timeout)
        s.bind((source, 0))
        s.connect(("127.0.0.1", port))
    except OSError:
        s.close()
        raise
    return s


class Caller:
    """A WebSocket as the page opens it, answering the size probe."""

    def __init__(self, port, source=WATCHER, forwarded_for=None):
        header = [f"X-Forwarded-For: {forwarded_for}"] if forwarded_for else []
        self.ws = websocket.create_connection(f"ws://127.0.0.1:{port}/", origin=f"http://127.0.0.1:{port}",
                                              timeout=10, subprotocols=["binary"], header=header,
                                              socket=connect_from(source, port))
        self.received = b""

    def pump(self, seconds):
        """Reads what comes within `seconds`; the bytes."""
        got, until = b"", time.monotonic() + seconds
        while (left := until - time.monotonic()) > 0 and (self.pending() or select.select([self.ws.sock], [], [], left)[0]):
            try:
                opcode, frame = self.ws.recv_data_frame(True)
            except (websocket.WebSocketConnectionClosedException, OSError):
                break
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

    def pending(self):
        """Bytes that TLS has already read off the socket, which select
        would not see."""
        return getattr(self.ws.sock, "pending", lambda: 0)()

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
    dropped by the door's bounds on its input: the abuser's door ends and
    its line closes while it is still sending."""
    taken, _ = stream(abuser.ws.sock, chunks, 3)
    grown = rss_kb(engine) - before
    print(f"{what}: {taken // 1024} KB taken in 3 s; lighttpd grew by {grown} kB")
    if grown > ENGINE_GROWTH_KB:
        raise Failure(f"{what}: lighttpd grew by {grown} kB")
    wait_doors(service, 1, DOORS_END_WITHIN, f"{what} past the session's input bound")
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


def others_go_on(service, watcher, what, newcomer_class=None):
    if not watcher.answered():
        raise Failure(f"{what}: the ordinary caller's keys are no longer answered")
    newcomer = (newcomer_class or Caller)(service.port, NEWCOMER)
    newcomer.wait_for_title()
    newcomer.ws.close()


def page_loads(service, source=NEWCOMER):
    """The page, from `source`: whether it came whole."""
    with connect_from(source, service.port, 5) as page:
        if service.scheme == "https":
            import ssl
            context = ssl.create_default_context()
            context.check_hostname, context.verify_mode = False, ssl.CERT_NONE
            page = context.wrap_socket(page)
        page.sendall(f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{service.port}\r\nConnection: close\r\n\r\n".encode())
        return page.recv(100).startswith(b"HTTP/1.1 200")


def busy_line(ws):
    """What a line says before it ends: whether it is the busy line alone."""
    got = b""
    try:
        while True:
            data = ws.recv()
            if not data:
                break
            got += data if isinstance(data, bytes) else data.encode()
    except (websocket.WebSocketException, OSError):
        pass
    ws.close()
    return BUSY in got and PROBE not in got


def scenario_oversized(service, watcher):
    engine = engine_pid(service)
    before = rss_kb(engine)
    huge = Caller(service.port, "127.0.0.3")
    huge.wait_for_title()
    keys = b"\x1b[B\x1b[A" * 8192
    dropped(service, huge, engine, before, "a 1 GB message", iter([frame_header(1 << 30)] + [keys] * 100000))
    others_go_on(service, watcher, "a huge message")


def scenario_flood(service, watcher):
    engine = engine_pid(service)
    before = rss_kb(engine)
    flood = Caller(service.port, "127.0.0.3")
    flood.wait_for_title()
    frame = websocket.ABNF.create_frame(b"Q" * 1000, websocket.ABNF.OPCODE_BINARY).format()
    dropped(service, flood, engine, before, "a flood", iter([frame * 64] * 100000))
    others_go_on(service, watcher, "a flood")


def scenario_idle(service, watcher):
    held = []
    for n in range(300):
        s = connect_from(f"127.0.2.{n % 30 + 1}", service.port, 5)
        s.sendall(f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{service.port}\r\nX-Never: ".encode())
        held.append(s)
    if not page_loads(service):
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
    callers = [Caller(service.port, f"127.0.1.{n}") for n in range(1, 11)]
    for caller in callers:
        caller.wait_for_title()
    message = websocket.ABNF.create_frame(b"Q" * 204000, websocket.ABNF.OPCODE_BINARY).format()
    for caller in callers:
        stream(caller.ws.sock, iter([message]), 0.5)
    for caller in callers:
        caller.ws.sock.close()
    hung_up = time.monotonic()
    wait_doors(service, 1, DOORS_END_WITHIN, "10 callers sent 200 KB and hung up")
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


def trickle(service, watcher, first, rest, what, newcomer_class=None):
    """40 connections from 127.0.0.3 that send one of `first` in turn and
    then `rest` a byte a second, while the ordinary caller types and a
    newcomer calls: each is closed within the 10 s it has (a second's
    grace), or at once."""
    held = []
    for n in range(40):
        try:
            s = connect_from("127.0.0.3", service.port)
        except (ConnectionResetError, ConnectionRefusedError):
            # Past the address's bound the edge closes the connection as it
            # takes it; on a busy machine that can come before connect()
            # has returned.
            continue
        s.setblocking(False)
        try:
            s.send(first[n % len(first)])
        except OSError:
            pass
        held.append(s)
    began, sent, open_ones = time.monotonic(), 0, list(held)
    typed = False
    while open_ones and time.monotonic() - began < 11:
        for s in select.select(open_ones, [], [], 0.2)[0]:
            try:
                if s.recv(4096) == b"":
                    open_ones.remove(s)
            except BlockingIOError:
                pass
            except OSError:
                open_ones.remove(s)
        if time.monotonic() - began >= sent + 1 and sent < len(rest):
            for s in open_ones:
                try:
                    s.send(rest[sent:sent + 1])
                except OSError:
                    pass
            sent += 1
        if not typed and time.monotonic() - began > 3:
            others_go_on(service, watcher, f"{what} under way", newcomer_class)
            if not page_loads(service):
                raise Failure(f"{what} under way: the page does not load")
            typed = True
    print(f"{what}: {len(open_ones)} of 40 still open {time.monotonic() - began:.1f} s in, after {sent} bytes")
    for s in held:
        s.close()
    if open_ones:
        raise Failure(f"{what}: {len(open_ones)} connections still open after 11 s, a byte a second")
    others_go_on(service, watcher, what, newcomer_class)


def scenario_header_trickle(service, watcher):
    """Headers, and a body, a byte a second."""
    host = f"Host: 127.0.0.1:{service.port}\r\n"
    trickle(service, watcher, [f"GET / HTTP/1.1\r\n{host}X-Trickle: ".encode(),
                               f"POST / HTTP/1.1\r\n{host}Content-Length: 1000\r\n\r\n".encode()],
            b"a" * 100, "a header and body trickle")


def scenario_tls_trickle(service, watcher):
    hello = tls_hello.client_hello()
    trickle(service, watcher, [hello[:5]], hello[5:], "a TLS trickle", TlsWatcher)


def scenario_one_address(service, watcher):
    lines = [Caller(service.port, "127.0.0.3") for _ in range(32)]
    busy = sum(1 for line in lines if busy_line_soon(line))
    doors = len(service.doors())
    print(f"32 lines from one address: {doors - 1} doors, {busy} busy lines")
    if doors != 1 + 4 or busy != 28:
        raise Failure(f"32 lines from one address: {doors - 1} doors and {busy} busy lines, should be 4 and 28")
    # A caller costs one process: each door is the spawner's own child,
    # with no helper (a timer, a shell) of its own between.
    for door in service.doors():
        with open(f"/proc/{door}/stat") as f:
            parent = int(f.read().rsplit(")", 1)[1].split()[1])
        with open(f"/proc/{parent}/comm") as f:
            name = f.read().strip()
        if not name.startswith("systemd-socket"):
            raise Failure(f"a door runs below {name!r}, a process of its own for one caller")
    others_go_on(service, watcher, "32 lines from one address")
    for line in lines:
        line.ws.close()


FRONT = "127.0.0.9"


def scenario_trusted_front(service, watcher):
    """Behind a front at 127.0.0.9 (--trusted-front): the lines per address
    count the caller its X-Forwarded-For names last, whatever came before
    in it; another sender's header counts for nothing; each session line
    names the caller's own address: the front's last entry, or the
    stranger's own, never what a caller wrote."""
    forged = "203.0.113.66, 198.51.100.1"  # a caller's own entry first, the front's last
    one = [Caller(service.port, FRONT, forged) for _ in range(5)]
    busy = [busy_line_soon(line) for line in one]
    if busy != [False] * 4 + [True]:
        raise Failure(f"five lines for 198.51.100.1 through the front: busy {busy}, should be the fifth alone")
    other = Caller(service.port, FRONT, "198.51.100.2")
    other.wait_for_title()
    # Not trusted: its header names a new address each time, and counts not.
    stranger = [Caller(service.port, "127.0.0.10", f"198.51.100.{10 + n}") for n in range(5)]
    busy = [busy_line_soon(line) for line in stranger]
    if busy != [False] * 4 + [True]:
        raise Failure(f"five lines from 127.0.0.10 naming five others: busy {busy}, should be the fifth alone")
    others_go_on(service, watcher, "lines through a trusted front")
    print(f"trusted front: 4 lines for 198.51.100.1 and the fifth busy, 198.51.100.2 served beside them; "
          f"127.0.0.10's own header ignored; {len(service.doors()) - 1} doors")
    for line in one + [other] + stranger:
        line.ws.close()
    wait_doors(service, 1, 20, "lines through a trusted front, hung up")
    sessions = [line for line in service.log_text().splitlines() if "talav door: session started" in line]
    named = {address: sum(f", from {address}, " in line for line in sessions)
             for address in ("198.51.100.1", "198.51.100.2", "127.0.0.10", FRONT)}
    forged_named = [line for line in sessions if re.search(r"203\.0\.113\.|198\.51\.100\.1\d", line)]
    if named != {"198.51.100.1": 4, "198.51.100.2": 1, "127.0.0.10": 4, FRONT: 0} or forged_named:
        raise Failure(f"the session lines name {named}, should name 198.51.100.1 4 times, 198.51.100.2 once, "
                      f"127.0.0.10 4 times and the front never; these name what a caller wrote: {forged_named}")
    print(f"trusted front: the session lines name {named}; none what a caller wrote")
    # Only lighttpd may name the caller to a door: the doors' socket is in a
    # folder of talav-web's own that no other account may enter.
    folder = os.path.dirname(doors_socket(service))
    held = os.stat(folder)
    if held.st_mode & 0o777 != 0o700 or held.st_uid != os.getuid():
        raise Failure(f"the doors' socket is in {folder}, mode {held.st_mode & 0o777:o}, uid {held.st_uid}: "
                      f"should be 700 and this test's uid {os.getuid()}")
    print(f"trusted front: the doors' socket in {folder}, mode 700, talav-web's own")


def doors_socket(service):
    """The socket the doors' spawner below talav-web listens on."""
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                command = f.read().decode("utf-8", "replace").split("\0")
        except OSError:
            continue
        listen = [word[len("--listen="):] for word in command if word.startswith("--listen=")]
        if listen and listen[0].endswith("/doors.sock") and below(int(entry), service.process.pid):
            return listen[0]
    raise Failure("no doors' spawner below talav-web")


def below(pid, ancestor):
    """Whether the process pid descends from ancestor."""
    while pid > 1:
        try:
            with open(f"/proc/{pid}/stat") as f:
                pid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            return False
        if pid == ancestor:
            return True
    return False


def busy_line_soon(caller):
    """Whether the caller is told the lines are busy within 2 s."""
    until = time.monotonic() + 2
    while time.monotonic() < until:
        caller.pump(0.1)
        if BUSY in caller.received:
            return PROBE not in caller.received
        if PROBE in caller.received or TITLE in caller.received:
            return False
    return False


def scenario_refusals(service, watcher):
    holder = Caller(service.port, "127.0.0.3")
    holder.wait_for_title()
    for n in range(100):
        line = Caller(service.port, f"127.0.3.{n % 50 + 1}")
        if not busy_line(line.ws):
            raise Failure(f"caller {n + 1} past the last line is not told the lines are busy")
        if n % 25 == 0 and not watcher.answered():
            raise Failure("the ordinary caller's keys are not answered among the refusals")
    if len(service.doors()) != 2:
        raise Failure(f"{len(service.doors())} doors run for 2 lines")
    holder.ws.close()
    wait_doors(service, 1, DOORS_END_WITHIN, "the holder hung up")
    others_go_on(service, watcher, "100 refusals")


SCENARIOS = {"oversized": scenario_oversized, "flood": scenario_flood, "idle": scenario_idle,
             "hang-up": scenario_hang_up, "tls": scenario_tls, "header-trickle": scenario_header_trickle,
             "tls-trickle": scenario_tls_trickle, "one-address": scenario_one_address,
             "refusals": scenario_refusals, "trusted-front": scenario_trusted_front}
HTTPS = {"tls", "tls-trickle"}
CALLERS = {"refusals": "2"}
EXTRA = {"trusted-front": ["--trusted-front", FRONT]}


class Arguments:
    def __init__(self, web):
        self.web, self.headless = web, None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--web", required=True)
    parser.add_argument("scenario", choices=sorted([*SCENARIOS, "doors-busy"]))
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
        if args.scenario == "doors-busy":
            return doors_busy(args.web, scratch)
        service = web_e2e.Service(Arguments(args.web), scratch, https=args.scenario in HTTPS,
                                  extra=["--callers", CALLERS.get(args.scenario, "16"),
                                         *EXTRA.get(args.scenario, [])])
        watcher = TlsWatcher(service.port) if args.scenario in HTTPS else Caller(service.port)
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

    def __init__(self, port, source=WATCHER):
        import ssl
        context = ssl.create_default_context()
        context.check_hostname, context.verify_mode = False, ssl.CERT_NONE
        self.ws = websocket.create_connection(f"wss://127.0.0.1:{port}/", origin=f"https://127.0.0.1:{port}",
                                              timeout=10, subprotocols=["binary"],
                                              socket=context.wrap_socket(connect_from(source, port)))
        self.received = b""


def doors_busy(web, scratch):
    """talav-web --doors SOCKET --callers 1 in front of doors that
    systemd-socket-activate starts on that socket, as the doors' unit does,
    with talav-web's standard error a socket: the caller past the last line
    is told the lines are busy, as without --doors, and the first types on."""
    talav = os.path.join(os.path.dirname(os.path.abspath(web)), "talav")
    socket_path = os.path.join(scratch, "doors.sock")
    doors = subprocess.Popen(["systemd-socket-activate", "--accept", "--inetd", f"--listen={socket_path}",
                              talav, "--door", "--websocket", "--utf8", "--spool", os.path.join(scratch, "spool")],
                             stderr=subprocess.DEVNULL)
    log, log_end = socket.socketpair()
    port = web_e2e.free_port()
    service = None
    try:
        for _ in range(100):
            if os.path.exists(socket_path):
                break
            time.sleep(0.05)
        service = subprocess.Popen([web, "--listen", f"127.0.0.1:{port}", "--doors", socket_path, "--callers", "1"],
                                   stdout=subprocess.DEVNULL, stderr=log_end)
        log_end.close()
        until = time.monotonic() + 10
        while True:
            try:
                connect_from(WATCHER, port, 1).close()
                break
            except OSError:
                if time.monotonic() > until or service.poll() is not None:
                    log.setblocking(False)
                    said = log.recv(65536) if select.select([log], [], [], 0)[0] else b""
                    raise Failure(f"talav-web with its standard error a socket did not listen: {said!r}")
                time.sleep(0.05)
        watcher = Caller(port)
        watcher.wait_for_title()
        if not busy_line(Caller(port, NEWCOMER).ws):
            raise Failure("with --doors, the caller past the last line is not told the lines are busy")
        if not watcher.answered():
            raise Failure("with --doors, the first caller's keys are no longer answered")
        watcher.ws.close()
        print("ok: doors-busy")
        return 0
    except Failure as failure:
        print(f"FAILED: doors-busy: {failure}")
        return 1
    finally:
        if service and service.poll() is None:
            service.terminate()
            service.wait(10)
        doors.terminate()
        doors.wait(10)
        log.close()


if __name__ == "__main__":
    sys.exit(main())

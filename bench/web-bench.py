#!/usr/bin/env python3
"""How talav-web behaves on the wire: a measurement, not a test.

Starts talav-web on a free loopback port and calls it as the page does (a
WebSocket, binary frames, the size probe answered as xterm.js answers it for
80x30), and reports
  - the bytes on the WebSocket (frame headers included) per animated
    keystroke, beside the ideal that door-ideal prices for the same keys in
    UTF-8 (the same figure bench/door-bench.py compares the door with);
  - the time from connecting to the whole title screen;
  - the memory of 50 sessions at once: each door's resident memory, and
    the engine's (lighttpd and the doors' spawner, everything below
    talav-web that is not a door). bench/web-engines.py compares engines
    under abuse and at scale.

usage: bench/web-bench.py [--build build/default] [--callers 50]
"""

import argparse
import importlib.util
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
sys.path.append("/usr/lib/python3/dist-packages")  # Debian's python3-websocket
import screens  # noqa: E402  the screen images
import websocket  # noqa: E402

found = importlib.util.spec_from_file_location("door_bench", os.path.join(HERE, "door-bench.py"))
door_bench = importlib.util.module_from_spec(found)
found.loader.exec_module(door_bench)

PROBE, ANSWER = b"\x1b[6n", b"\x1b[30;80R"
TITLE = "THE PC ART GROUP".encode()


class Caller:
    def __init__(self, port):
        self.started = time.monotonic()
        self.ws = websocket.create_connection(f"ws://127.0.0.1:{port}/", origin=f"http://127.0.0.1:{port}",
                                              timeout=10, subprotocols=["binary"])
        self.received = bytearray()
        self.wire = 0

    def pump(self, quiet):
        """Reads frames until none comes for `quiet` seconds; the wire bytes."""
        got = 0
        while select.select([self.ws.sock], [], [], quiet)[0]:
            opcode, frame = self.ws.recv_data_frame(True)
            if opcode == websocket.ABNF.OPCODE_CLOSE:
                break
            if opcode in (websocket.ABNF.OPCODE_PING, websocket.ABNF.OPCODE_PONG):
                continue  # the engine's keep-alive, answered by the client
            data = frame.data
            got += len(data) + (2 if len(data) < 126 else 4 if len(data) < 65536 else 10)
            self.received += data
            for _ in range(self.received.count(PROBE)):  # each answered, as a terminal does
                self.ws.send_binary(ANSWER)
            self.received = self.received.replace(PROBE, b"")
        self.wire += got
        return got

    def wait_for_title(self):
        while TITLE not in self.received:
            self.pump(0.05)
            if time.monotonic() - self.started > 20:
                raise SystemExit("no title within 20 s")
        return time.monotonic() - self.started

    def key(self, data, quiet=0.4):
        self.ws.send_binary(data)
        return self.pump(quiet)


def doors_rss_kb(root_pid):
    """The doors' resident kB each, and the rest of the tree's in all."""
    children, rss = {}, {}
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/stat") as f:
                children.setdefault(int(f.read().rsplit(")", 1)[1].split()[1]), []).append(int(entry))
            with open(f"/proc/{entry}/status") as f:
                fields = dict(line.split(":", 1) for line in f)
            rss[int(entry)] = (fields["Name"].strip(), int(fields.get("VmRSS", "0 kB").split()[0]))
        except (OSError, ValueError, IndexError):
            continue
    doors, engine, todo = [], rss.get(root_pid, ("", 0))[1], [root_pid]
    while todo:
        for pid in children.get(todo.pop(), []):
            todo.append(pid)
            name, kb = rss.get(pid, ("", 0))
            if name == "talav":
                doors.append(kb)
            elif name not in ("timeout", "prlimit"):
                engine += kb
    return doors, engine


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "default"))
    parser.add_argument("--callers", type=int, default=50)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    with tempfile.TemporaryDirectory(prefix="talav-web-bench-") as work:
        screens.provide_images(os.path.join(build, "bin", "talav"), work)
        _, ideal_utf8 = door_bench.ideal(build, work)
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        web = subprocess.Popen([os.path.join(build, "bin", "talav-web"), "--listen", f"127.0.0.1:{port}",
                                "--callers", str(args.callers + 1)], cwd=work,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(0.5)
            caller = Caller(port)
            title_time = caller.wait_for_title()
            caller.pump(0.5)
            for key in (b"\x1b[B", b"\r", b"\r"):
                caller.key(key)
            sizes = [caller.key(ch.encode()) for ch in door_bench.TYPED]
            sent, best = statistics.mean(sizes), statistics.mean(ideal_utf8)
            print(f"WebSocket: {sent:.0f} bytes per animated keystroke, ideal {best:.0f}: {sent / best:.2f}x ideal")
            print(f"connect to the whole title: {title_time * 1000:.0f} ms")
            caller.ws.close()
            callers, times = [], []
            for _ in range(args.callers):
                callers.append(Caller(port))
            for c in callers:
                times.append(c.wait_for_title())
            time.sleep(1)
            doors, engine = doors_rss_kb(web.pid)
            print(f"{len(doors)} sessions at once: titles within {max(times) * 1000:.0f} ms (median "
                  f"{statistics.median(times) * 1000:.0f} ms); a door's RSS median {statistics.median(doors)} kB, "
                  f"all doors {sum(doors) / 1024:.1f} MB; the engine {engine / 1024:.1f} MB")
            for c in callers:
                c.ws.close()
        finally:
            web.terminate()
            web.wait(10)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Callers of the installed package's services, run inside the booted
container by scripts/systemd-check: Debian's python3 and python3-websocket
only, no terminal emulator. Each way prints what it saw and exits 1 with
the reason when it is not what a caller should get.

  callers.py telnet-artist    a whole artist's application over telnet
  callers.py telnet-hang-up   a caller who hangs up on the title
  callers.py telnet-mix       terminal type ANSI, a cursor report that
                              settles nothing: the title in CP437 only
  callers.py telnet-refused   a caller of a door whose spool is wrong: one
                              line that the board is out of order
  callers.py web-artist       a whole artist's application over the web
  callers.py web-hang-up      a web caller who closes the page on the title
  callers.py web-stopped      talav-web stopped mid-call: the caller is told
"""

import select
import socket
import sys
import time

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
ECHO, SGA, TTYPE, NAWS = 1, 3, 24, 31
DOWN, ENTER, ESC, SPACE = b"\x1b[B", b"\r", b"\x1b", b" "
ARTIST = [b"XYZ", b"ABC DEF", b"555-0100", b"VGA", b"12", b"2 YEARS"]
HALF_BLOCK_UTF8, HALF_BLOCK_CP437 = "\u2584".encode(), b"\xdc"


class Failure(Exception):
    pass


class TelnetLine:
    """A telnet client: NAWS 80x30, a terminal type, and cursor reports
    answered with `report` (None: not answered)."""

    def __init__(self, port, terminal_type=b"XTERM", report=None):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.type, self.report = terminal_type, report
        self.received, self.state, self.sub = bytearray(), "data", bytearray()

    def send(self, data):
        self.sock.sendall(data)

    def command(self, verb, option):
        if verb == DO and option == NAWS:
            self.send(bytes([IAC, WILL, NAWS, IAC, SB, NAWS, 0, 80, 0, 30, IAC, SE]))
        elif verb == DO and option == TTYPE:
            self.send(bytes([IAC, WILL, TTYPE]))
        elif verb == DO:
            self.send(bytes([IAC, WONT, option]))
        elif verb == WILL:
            self.send(bytes([IAC, DO if option in (ECHO, SGA) else DONT, option]))

    def feed(self, data):
        for b in data:
            if self.state == "data":
                if b == IAC:
                    self.state = "iac"
                else:
                    self.received.append(b)
                    if self.received.endswith(b"\x1b[6n") and self.report:
                        self.send(self.report)
            elif self.state == "iac":
                self.state = {SB: "sb", DO: DO, DONT: DONT, WILL: WILL, WONT: WONT}.get(b, "data")
                self.sub = bytearray()
                if b == IAC:
                    self.received.append(b)
            elif self.state in (DO, DONT, WILL, WONT):
                self.command(self.state, b)
                self.state = "data"
            elif self.state == "sb":
                if b == IAC:
                    self.state = "sb-iac"
                else:
                    self.sub.append(b)
            elif self.state == "sb-iac":
                self.state = "data" if b == SE else "sb"
                if b == SE and self.sub[:2] == bytes([TTYPE, 1]):
                    self.send(bytes([IAC, SB, TTYPE, 0]) + self.type + bytes([IAC, SE]))

    def pump(self, timeout):
        """Reads for up to `timeout` seconds; False once the line closed."""
        ready, _, _ = select.select([self.sock], [], [], timeout)
        if not ready:
            return True
        try:
            data = self.sock.recv(65536)
        except OSError:
            data = b""
        if not data:
            return False
        self.feed(data)
        return True

    def close(self):
        self.sock.close()


class WebLine:
    """A WebSocket caller as the page is one: binary frames both ways."""

    def __init__(self, port):
        import websocket
        self.ws = websocket.create_connection(f"ws://127.0.0.1:{port}/", timeout=10, subprotocols=["binary"],
                                              origin=f"http://127.0.0.1:{port}")
        self.received = bytearray()

    def send(self, data):
        self.ws.send_binary(data)

    def pump(self, timeout):
        import websocket
        self.ws.settimeout(timeout)
        try:
            data = self.ws.recv()
        except websocket.WebSocketTimeoutException:
            return True
        except (websocket.WebSocketConnectionClosedException, OSError):
            return False
        if not data:
            return False
        self.received += data if isinstance(data, bytes) else data.encode()
        return True

    def close(self):
        self.ws.close()


def settle(line, quiet=0.3, most=10.0):
    """Reads until the line has been quiet for `quiet` seconds."""
    deadline = time.monotonic() + most
    while time.monotonic() < deadline:
        before = len(line.received)
        if not line.pump(quiet):
            return False
        if len(line.received) == before:
            return True
    return True


def wait_for(line, text, most=30.0):
    deadline = time.monotonic() + most
    while text not in line.received:
        if time.monotonic() > deadline or not line.pump(0.2):
            raise Failure(f"no {text!r}; the last bytes: {bytes(line.received[-300:])!r}")


def press(line, *keys):
    for key in keys:
        line.send(key)
        settle(line, 0.45 if key == ESC else 0.15)


def whole_artist(line):
    wait_for(line, b"ESC")  # the title's last line
    settle(line)
    press(line, DOWN, ENTER)
    for answer in ARTIST:
        press(line, ENTER)
        for char in answer:
            press(line, bytes([char]))
        press(line, ENTER, DOWN)
    press(line, ESC)
    wait_for(line, b"YOUR APPLICATION HAS REACHED")
    press(line, SPACE)
    settle(line)
    press(line, ESC)
    deadline = time.monotonic() + 15
    while line.pump(0.2):
        if time.monotonic() > deadline:
            raise Failure("the door did not close the line after Esc on the title")


def main():
    way = sys.argv[1]
    if way == "telnet-artist":
        whole_artist(TelnetLine(2323))
    elif way == "telnet-hang-up":
        line = TelnetLine(2323)
        wait_for(line, b"ESC")
        line.close()
    elif way == "telnet-mix":
        line = TelnetLine(2323, b"ANSI", b"\x1b[30;80R")
        wait_for(line, HALF_BLOCK_CP437 * 4)
        settle(line, 0.5)
        line.close()
        if HALF_BLOCK_UTF8 in line.received:
            raise Failure("the title came in UTF-8 as well as CP437")
    elif way == "telnet-refused":
        line = TelnetLine(2323)
        while line.pump(5):
            pass
        if b"OUT OF ORDER" not in line.received or b"\x1b[" in line.received:
            raise Failure(f"the caller got {bytes(line.received[:300])!r}, not one line that the board is out of order")
    elif way == "web-artist":
        whole_artist(WebLine(8023))
    elif way == "web-stopped":
        line = WebLine(8023)
        wait_for(line, b"ESC")
        import subprocess
        subprocess.run(["systemctl", "stop", "talav-web.service"], check=True)
        while line.pump(2):
            pass
        if b"THE BOARD IS CLOSING. GOODBYE!" not in line.received:
            raise Failure(f"talav-web stopped mid-call; the caller's last bytes: {bytes(line.received[-200:])!r}")
    elif way == "web-hang-up":
        line = WebLine(8023)
        wait_for(line, b"ESC")
        line.close()
    else:
        raise SystemExit(f"no way {way!r}")
    print(f"ok {way}")


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print(f"FAIL {sys.argv[1]}: {failure}")
        sys.exit(1)

"""A scripted telnet caller for talav --door --telnet, with asyncio.

It answers the door's negotiation as a small terminal would (its window
size through NAWS, "ANSI" as its terminal type, the cursor position when
asked), types keys with the pause a person leaves after a lone Esc, and
keeps what the door sent. The many-callers test and its benchmark share it.
"""

import asyncio
import socket
import time

import failure_report  # noqa: E402,F401  a failure says which program failed, and how
from telnet_client import IAC, DONT, DO, WONT, WILL, SB, SE, NAWS, TTYPE, TelnetClient

ENTER, ESC, SPACE, DOWN = b"\r", b"\x1b", b" ", b"\x1b[B"
# More than the door's wait before a lone Esc counts as the Esc key.
ESC_PAUSE = 0.4

APPLICATION_FILE = b"T\x8fL\x8fV.APP"  # the name is code page 437 bytes, as the program writes it
ROLES = [("PROGRAMMER", []), ("ARTIST", [DOWN]), ("DIST SITE", [DOWN, DOWN])]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def application_keys(role, answers):
    """The keys of a whole application: role, six fields, Esc, space, Esc."""
    keys = list(ROLES[role][1]) + [ENTER]
    for answer in answers:
        keys += [ENTER, answer.encode("ascii"), ENTER, DOWN]
    return keys + [ESC, SPACE, ESC]


def application_bytes(role, answers):
    """What the application file holds for these answers: CR LF lines."""
    return b"".join(line + b"\r\n" for line in [ROLES[role][0].encode()] + [a.encode("ascii") for a in answers])


async def open_line(port, attempts=50, host="127.0.0.1", **options):
    """A connection to the door, once something listens on the port."""
    for _ in range(attempts):
        try:
            return await asyncio.open_connection(host, port, **options)
        except OSError:
            await asyncio.sleep(0.1)
    raise ConnectionError(f"nothing listens on port {port}")


class Caller:
    """One connection: negotiation answered, output kept, keys typed."""

    def __init__(self, port, columns=80, rows=30, host="127.0.0.1", source=None):
        """`source`: the caller's own address to connect from."""
        self.port, self.columns, self.rows = port, columns, rows
        self.host, self.source = host, source
        self.received = bytearray()
        self.closed = asyncio.Event()
        self.last_byte = time.monotonic()
        self.first_byte_after = None
        self.telnet = None

    async def connect(self, attempts=50):
        options = {"local_addr": (self.source, 0)} if self.source else {}
        self.reader, self.writer = await open_line(self.port, attempts, self.host, **options)
        self.telnet = AnsiClient(self.writer.write, (self.columns, self.rows))
        self.reading = asyncio.create_task(self._read())

    async def _read(self):
        try:
            while True:
                data = await self.reader.read(65536)
                if not data:
                    break
                self.last_byte = time.monotonic()
                if self.first_byte_after is None:
                    self.first_byte_after = self.last_byte
                self._take(data)
        except (ConnectionError, OSError):
            pass
        finally:
            self.closed.set()

    def _take(self, data):
        """Keeps the door's data, its commands answered; a cursor position
        request is answered with the far corner."""
        data = self.telnet.feed(data)
        # Every request answered, as a terminal does: the door counts them.
        if b"\x1b[6n" in data:
            self.writer.write(f"\x1b[{self.rows};{self.columns}R".encode() * data.count(b"\x1b[6n"))
            data = data.replace(b"\x1b[6n", b"")
        self.received += data

    async def quiet(self, seconds=0.5, timeout=30):
        """Waits until the door has sent something and then nothing for a while."""
        until = time.monotonic() + timeout
        while time.monotonic() < until and not self.closed.is_set():
            if self.received and time.monotonic() - self.last_byte >= seconds:
                return
            await asyncio.sleep(0.05)

    async def type(self, keys):
        """Sends keys in order; a lone Esc gets a pause on either side."""
        for key in keys:
            if key == ESC:
                await self.writer.drain()
                await asyncio.sleep(ESC_PAUSE)
                self.writer.write(key)
                await self.writer.drain()
                await asyncio.sleep(ESC_PAUSE)
            else:
                self.writer.write(key)
        await self.writer.drain()

    async def press(self, key):
        """One key, and the time until the door's first byte after it."""
        await self.quiet(0.3)
        self.first_byte_after = None
        self.telnet = None

        sent = time.monotonic()
        self.writer.write(key)
        await self.writer.drain()
        while self.first_byte_after is None and not self.closed.is_set():
            await asyncio.sleep(0.0005)
        return (self.first_byte_after or sent) - sent

    async def hang_up_when_done(self, timeout):
        await asyncio.wait_for(self.closed.wait(), timeout)
        self.writer.close()

    def drop(self):
        self.writer.transport.abort()


class AnsiClient(TelnetClient):
    """A small terminal's client: its size, "ANSI" as its terminal type, and
    only echo and go-ahead of what the door offers."""

    def option(self, command, option):
        if command == DO and option == TTYPE:
            self.send(bytes([IAC, WILL, TTYPE]))
        elif command == WILL:
            self.send(bytes([IAC, DO if option in (1, 3) else DONT, option]))
        else:
            super().option(command, option)

    def subnegotiation(self, body):
        if body[:2] == bytes([TTYPE, 1]):
            self.send(bytes([IAC, SB, TTYPE, 0]) + b"ANSI" + bytes([IAC, SE]))

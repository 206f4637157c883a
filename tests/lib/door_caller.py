"""A door's caller, as the door tests and benches play one: the caller's
terminal (pyte, a terminal emulator the project did not write), its telnet
client, a session of talav --door on a socket, a pipe or a pseudo-terminal,
the check of its screen against talav-headless's, the artist's whole
application, and the command line every door test script shares."""

import argparse
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time


import failure_report  # the programs a failed test started, with their statuses and output
import screens as common  # the images and talav-headless's snapshots
from telnet_client import TelnetClient  # noqa: F401  the client half of telnet, for the scripts too
import unix_listener  # a socket the starter is about to listen on

try:
    import pyte
except ImportError:
    sys.path.append("/usr/lib/python3/dist-packages")  # Debian's package, beside another Python
    try:
        import pyte
    except ImportError:
        pyte = None

SKIP = 77
from telnet_client import IAC, DONT, DO, WONT, WILL, SB, SE, ECHO, SGA, TIMING_MARK, TTYPE, NAWS  # noqa: E402,F401
ANSI_NAMES = ["black", "blue", "green", "cyan", "red", "magenta", "brown", "white"]
HANDLE = "<handle>"  # in a drop file: the number of the socket handed to the door
ARTIST = ["XYZ", "ABC DEF", "555-0100", "VGA", "12", "2 YEARS"]


class Failure(Exception):
    pass


# ---------------------------------------------------------------- the caller's terminal

class Terminal(pyte.Screen if pyte else object):
    """pyte's screen, whose answers (the cursor report) go back to the door."""

    def __init__(self, columns, rows, answer):
        super().__init__(columns, rows)
        self.answer = answer

    def write_process_input(self, data):
        if self.answer:
            self.answer(data.encode("ascii"))


# The graphic forms of the CP437 bytes below 32 and of 127. A CP437 caller
# is never sent these bytes, since some terminals (PuTTY) act on every one of
# them: it is sent a look-alike that SyncTERM and PuTTY both draw.
CP437_LOW = " \u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a\u266b\u263c" \
            "\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc"
CP437_STAND_INS = dict(zip(CP437_LOW[1:] + "\u2302", "\u0398\u0398****\u2219\u2588o\u2588\u03c3+dd*><\u2502!PS"
                                                     "\u2584\u2534^v><\u2514-^v\u2229"))
KEPT_CONTROLS = {0x00, 0x07, 0x08, 0x09, 0x0A, 0x0D, 0x1B}


class Cp437Decoder:
    """A CP437 terminal that acts on every C0 byte, as PuTTY does: those it
    has no use for are drawn nowhere."""

    def decode(self, data):
        out = []
        for b in data:
            if (b < 32 and b not in KEPT_CONTROLS) or b == 0x7F:
                continue
            out.append(bytes([b]).decode("cp437"))
        return "".join(out)


class Caller:
    """One caller on a line (a socket or a pseudo-terminal's master)."""

    def __init__(self, fd, size=(80, 30), telnet=False, utf8=False, answer_probe=True, marks=False):
        self.fd, self.utf8 = fd, utf8
        self.received = bytearray()
        self.screen = Terminal(size[0], size[1], self.send if answer_probe else None)
        self.stream = pyte.Stream(self.screen)
        self.telnet = TelnetClient(self.send, size, marks) if telnet else None
        self.decoder = __import__("codecs").getincrementaldecoder("utf-8")("replace") if utf8 else Cp437Decoder()
        self.closed = False

    def send(self, data):
        if self.closed:
            return
        try:
            os.write(self.fd, data)
        except OSError:
            self.closed = True

    def pump(self, timeout=0.05):
        """Reads what has arrived (waiting up to timeout) into the screen."""
        if self.closed:
            return False
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return True
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            data = b""
        if not data:
            self.closed = True
            return False
        self.received += data
        if self.telnet:
            data = self.telnet.feed(data)
        self.stream.feed(self.decoder.decode(data))
        if getattr(self, "takes_resizes", False):
            # A terminal that takes the line's resize requests (PuTTY; xterm
            # where allowed), after what came before them.
            for rows, columns in re.findall(rb"\x1b\[8;(\d+);(\d+)t", data):
                self.screen.resize(int(rows), int(columns))
        if self.telnet and self.telnet.pending_marks:
            self.send(bytes([IAC, WILL, TIMING_MARK]) * self.telnet.pending_marks)
            self.telnet.pending_marks = 0
        return True

    def press(self, *keys):
        for key in keys:
            self.send(key)
            if key == ESC:
                pause(self, 0.4)  # the door's Esc wait is 250 ms

    def rows(self):
        return ["".join(self.screen.buffer[r][c].data for c in range(self.screen.columns))
                for r in range(self.screen.lines)]

    def wait_until(self, condition, what, timeout=30.0):
        deadline = time.monotonic() + timeout
        while True:
            problem = condition()
            if problem is None:
                return
            if time.monotonic() > deadline:
                raise Failure(f"{what}: {problem}\n--- the caller sees:\n" + "\n".join(self.rows()))
            if not self.pump() and condition() is not None:
                raise Failure(f"{what}: the line closed: {problem}\n--- the caller sees:\n" + "\n".join(self.rows()))

    def wait_for_text(self, text, timeout=30.0):
        self.wait_until(lambda: None if text in "\n".join(self.rows()) else f"no {text!r}", "waiting for text",
                        timeout)

    def drain(self, timeout=10.0):
        """Reads until the door closes the line."""
        deadline = time.monotonic() + timeout
        while self.pump(0.1):
            if time.monotonic() > deadline:
                raise Failure("the door did not close the line")


def pause(caller, seconds):
    until = time.monotonic() + seconds
    while (left := until - time.monotonic()) > 0:
        caller.pump(min(0.05, left))  # one reading of the clock: never a negative wait


UP, DOWN, ENTER, ESC, SPACE = b"\x1b[A", b"\x1b[B", b"\r\n", b"\x1b", b" "
SCRIPT = {UP: "<Up>", DOWN: "<Down>", ENTER: "<Enter>", ESC: "<Esc>", SPACE: " "}


def expected_colours(snapshot, row, column):
    fg, bg, _ = snapshot.cell_colours(row, column)
    return fg, bg


def shown_colours(char):
    """(PC foreground, PC background) from pyte's names, or None."""
    def index(name):
        return ANSI_NAMES.index(name) if name in ANSI_NAMES else None
    fg = 7 if char.fg == "default" else index(char.fg)
    bg = 0 if char.bg == "default" else index(char.bg)
    if fg is None or bg is None:
        return None
    return fg + (8 if char.bold else 0), bg


def screen_problem(caller, snapshot, first_row=0):
    """Why the caller's screen does not show the snapshot from its top-left
    corner (from row first_row, counted from 0), glyph for glyph and colour
    for colour; None when it does."""
    for r in range(first_row, snapshot.rows):
        for c in range(80):
            char = caller.screen.buffer[r][c]
            glyph = snapshot.glyphs[r][c] if c < len(snapshot.glyphs[r]) else " "
            shown_as = getattr(caller, "shown", None)
            if shown_as == "cp437-unwritable":
                glyph = "?" if glyph in CP437_LOW[1:] + "\u2302" else glyph
            elif isinstance(caller.decoder, Cp437Decoder) or shown_as == "cp437-stand-ins":
                glyph = CP437_STAND_INS.get(glyph, glyph)
            fg, bg = expected_colours(snapshot, r, c)
            blank = glyph == " " or (snapshot.mode == 12 and fg == 0)
            shown = char.data.replace("\u00a0", " ")
            if blank:
                if shown != " " and shown_colours(char) is not None and shown_colours(char)[0] != bg:
                    return f"cell {r + 1},{c + 1} shows {shown!r}, should be blank"
            elif shown != glyph:
                return f"cell {r + 1},{c + 1} shows {shown!r}, should show {glyph!r}"
            colours = shown_colours(char)
            if colours is None:
                return f"cell {r + 1},{c + 1}: colours {char.fg}/{char.bg} are not ANSI-BBS colours"
            if colours[1] != bg:
                return f"cell {r + 1},{c + 1} ({glyph!r}): background {colours[1]}, should be {bg}"
            if not blank and colours[0] != fg:
                return f"cell {r + 1},{c + 1} ({glyph!r}): foreground {colours[0]}, should be {fg}"
    return None


# ---------------------------------------------------------------- a session

class Session:
    """talav --door with one caller, next to the key script that mirrors it."""

    def __init__(self, args, scratch, how="stdio-socket", door_args=(), telnet=False, utf8=False, size=(80, 30),
                 answer_probe=True, drop_file=None, images=True):
        self.args, self.scratch = args, scratch
        self.work = os.path.join(scratch, "work")
        os.makedirs(self.work, exist_ok=True)
        if images:
            common.provide_images(args.talav, self.work)
        self.script = ""
        self.log = os.path.join(scratch, "door.log")
        command = [args.talav, "--door"] + list(door_args) + (["--telnet"] if telnet else []) + \
            (["--utf8"] if utf8 else [])
        stderr = open(self.log, "wb")
        self.pty_slave = None
        if how == "stdio-socket":
            ours, theirs = socket.socketpair()
            self.process = subprocess.Popen(command, stdin=theirs, stdout=theirs, stderr=stderr, cwd=self.work)
            theirs.close()
            self.line = ours
            fd = ours.fileno()
        elif how == "handle":
            # The handle is the socket's own number, whatever it is: a fixed
            # one could already be open (ctest hands its tests descriptors
            # of its own), and moving the socket there lost it or closed
            # another. A drop file that names HANDLE gets the number.
            ours, theirs = socket.socketpair()
            handle = str(theirs.fileno())
            lines = [handle if line == HANDLE else line for line in (drop_file or door32(comm="2", handle=HANDLE))]
            path = os.path.join(scratch, "door32.sys")
            with open(path, "w") as f:
                f.write("\r\n".join(lines) + "\r\n")
            self.process = subprocess.Popen(command + [path], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=stderr, cwd=self.work, pass_fds=(theirs.fileno(),))
            theirs.close()
            self.line = ours
            fd = ours.fileno()
        elif how == "pty":
            master, slave = pty.openpty()
            fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", size[1], size[0], 0, 0))
            self.stty_before = termios.tcgetattr(slave)
            path = os.path.join(scratch, "door32.sys")
            with open(path, "w") as f:
                f.write("\r\n".join(drop_file or door32(comm="2", handle="-1")) + "\r\n")
            self.process = subprocess.Popen(command + [path], stdin=slave, stdout=slave, stderr=stderr,
                                            cwd=self.work, start_new_session=True)
            self.pty_slave = slave
            self.line = None
            fd = master
        elif how == "socket-activate":
            path = os.path.join(scratch, "door.socket")
            self.activator = subprocess.Popen(["systemd-socket-activate", "-a", "--inetd", "-l", path] + command,
                                              stderr=stderr, cwd=self.work)
            try:
                self.line = unix_listener.connect_when_listening(path)
            except TimeoutError:
                raise Failure("systemd-socket-activate did not listen")
            self.process = None
            fd = self.line.fileno()
        self.fd = fd
        self.caller = Caller(fd, size=size, telnet=telnet, utf8=utf8, answer_probe=answer_probe)

    def press(self, *keys):
        self.caller.press(*keys)
        self.script += "".join(SCRIPT.get(k, k.decode("latin-1").replace("<", "<lt>")) for k in keys)

    def type(self, text):
        for ch in text:
            self.press(ch.encode("ascii"))

    def expected(self):
        return common.headless_snapshot(self.args.headless, self.caller_images(), self.script, self.scratch)

    def caller_images(self):
        """The screens a caller sees: the door's own closing screens where the
        build has made them, the rest from the working directory."""
        images = os.path.join(self.scratch, "caller-images")
        if not os.path.isdir(images):
            os.makedirs(images)
            door_screens = os.path.join(os.path.dirname(os.path.abspath(self.args.talav)), "door")
            for name in common.IMAGES:
                for directory in (door_screens, self.work):
                    if os.path.isfile(os.path.join(directory, name)):
                        shutil.copy(os.path.join(directory, name), images)
                        break
        return images

    def wait_for_screen(self, timeout=30.0):
        snapshot = self.expected()
        self.caller.wait_until(lambda: screen_problem(self.caller, snapshot),
                               f"waiting for the screen after {self.script!r}", timeout)
        return snapshot

    def wait_for_screen_below_warning(self, warning, timeout=30.0):
        """The program's screen on every row but the top one, which shows
        the warning in yellow."""
        snapshot = self.expected()

        def problem():
            top = self.caller.rows()[0]
            if top.rstrip() != warning:
                return f"the top row shows {top!r}"
            colours = [shown_colours(self.caller.screen.buffer[0][c]) for c in range(len(warning)) if warning[c] != " "]
            if any(colour is None or colour[0] != 14 for colour in colours):
                return f"the warning is not yellow: {colours[0]}"
            return screen_problem(self.caller, snapshot, first_row=1)
        self.caller.wait_until(problem, f"waiting for the screen below the warning after {self.script!r}", timeout)

    def hang_up(self):
        if self.line is not None:
            self.line.close()
        else:
            os.close(self.fd)
        self.caller.closed = True

    def wait_for_exit(self, timeout=10.0):
        if self.process is None:
            return None
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"talav --door did not end within {timeout} s")

    def log_text(self):
        with open(self.log, "rb") as f:
            return f.read().decode("utf-8", errors="replace")

    def close(self):
        for p in (self.process, getattr(self, "activator", None)):
            if p is not None and p.poll() is None:
                p.kill()
                p.wait()
        if self.pty_slave is not None:
            os.close(self.pty_slave)


def door32(comm="2", handle="-1", emulation="1", minutes="30", node="4", alias="CALLER ONE"):
    return [comm, handle, "38400", "TEST BBS", "17", "REAL NAME", alias, "20", minutes, emulation, node]


def application_file(session):
    path = os.path.join(session.work.encode(), common.APPLICATION_FILE)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def check_given_back(caller):
    """The door's last bytes reset the colours, clear the screen, and put
    line wrap and the cursor back."""
    tail = bytes(caller.received[-200:])
    for wanted, what in ((b"\x1b[0m", "colours reset"), (b"\x1b[2J", "screen cleared"),
                         (b"\x1b[?7h", "line wrap back on"), (b"\x1b[?25h", "cursor shown")):
        if wanted not in tail:
            raise Failure(f"on the way out: not {what}; the last bytes: {tail!r}")



def artist(session):
    """The whole artist application: title, form with comets, closing screen."""
    session.wait_for_screen()
    session.press(DOWN, ENTER)
    session.wait_for_screen()
    for answer in ARTIST:
        session.press(ENTER)
        session.type(answer)
        session.press(ENTER)
        session.wait_for_screen(timeout=60)
        session.press(DOWN)
    session.press(ESC)
    session.wait_for_screen()
    # The door's own closing screen: nothing for the caller to upload.
    if "YOUR APPLICATION HAS REACHED" not in "\n".join(session.caller.rows()):
        raise Failure("the caller does not see the door's closing screen")
    wanted = b"".join(line + b"\r\n" for line in [b"ARTIST"] + [a.encode() for a in ARTIST])
    if application_file(session) != wanted:
        raise Failure(f"the application file holds {application_file(session)!r}, should hold {wanted!r}")
    session.press(SPACE)
    session.wait_for_screen()
    session.press(ESC)


def finish_normally(session):
    session.caller.drain()
    check_given_back(session.caller)
    status = session.wait_for_exit()
    if status not in (None, 0):
        raise Failure(f"exit status {status}, should be 0")
    log = session.log_text()
    if "1 application(s) saved" not in log or "the program ended" not in log:
        raise Failure(f"the log line does not tell of the saved application: {log!r}")



def run_scenarios(scenarios, doc, prefix):
    """The command line every door test script shares: --talav, --headless
    and one scenario, run in a scratch directory; a failure prints the
    door's log. Returns the exit status (77: skipped)."""
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--talav", required=True)
    parser.add_argument("--headless", required=True)
    parser.add_argument("scenario", choices=sorted(scenarios))
    args = parser.parse_args()
    args.talav, args.headless = os.path.abspath(args.talav), os.path.abspath(args.headless)
    if pyte is None:
        print("pyte (python3-pyte) is not installed: skipped")
        return SKIP
    with tempfile.TemporaryDirectory(prefix=prefix, dir="/tmp") as scratch:
        try:
            scenarios[args.scenario](args, scratch)
        except Failure as failure:
            print(f"FAIL {args.scenario}: {failure}")
            try:
                with open(os.path.join(scratch, "door.log")) as f:
                    print("--- the door's log:\n" + f.read())
            except OSError:
                pass
            failure_report.report()
            return 1
    print(f"ok {args.scenario}")
    return 0

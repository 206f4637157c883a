#!/usr/bin/env python3
"""talav --door under a board, started the way a BBS package starts it.

The board here is the test's own, built to behave as ENiGMA½ was seen to:
it writes DOOR32.SYS with comm type 2 and handle -1 (or DOOR.SYS with the
node, the alias and the page length), fills the door's arguments in from
its own variables ({dropFilePath}, {srvPort}), starts the door on a
pseudo-terminal of the caller's size that it drains at once whoever reads,
turns every LF the door sends into CR LF, and converts the door's output
from the encoding its door entry names into the caller's. With "io: socket"
it listens on a loopback port, passes the port as an argument and relays
the caller through the connection the door makes, drained at once as well;
what the door writes on the pseudo-terminal then reaches nobody. What the
caller has not read waits in the board, without limit.

Each scenario files a whole application or ends the way a sysop would see
it end, and checks every cell the caller's terminal (pyte) shows against
talav-headless, the spool's file under the board's node with the caller file
beside it (and talav-spool's show and export of it), and the log line.

usage: bbs_e2e.py --talav PATH --headless PATH SCENARIO
Exits 77 (skipped) when pyte (python3-pyte) is missing.
"""

import codecs
import collections
import select
import json
import fcntl
import os
import pty
import re
import signal
import socket
import struct
import subprocess
import sys
import termios
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "lib"))
import door_caller as door  # noqa: E402  the caller, the session and the screen check

Failure = door.Failure
CTRL_X = b"\x18"
HERE = os.path.dirname(os.path.abspath(__file__))
OWN_DEV_LOG = os.path.join(HERE, "own_dev_log.sh")
SAMPLES = os.path.join(HERE, "drop-files")


# ---------------------------------------------------------------- the board's drop files

def door32_sys(node, alias, emulation="1"):
    """DOOR32.SYS as the board writes it for a door of its own: comm type 2
    (telnet), handle -1 (none handed over)."""
    return ["2", "-1", "115200", "TEST BOARD", "17", "JANE DOE", alias, "30", "45", emulation, str(node)]


def door_sys(node, alias, page_length):
    """DOOR.SYS as the board writes it: the node on line 4, the alias on 36,
    the page length (the caller's rows) on 21; its COM port is COM0."""
    lines = ["0"] * 52
    lines[0], lines[3], lines[9], lines[17], lines[18], lines[19], lines[20], lines[35] = \
        "COM0:", str(node), "JANE DOE", "2700", "45", "GR", str(page_length), alias
    return lines


# ---------------------------------------------------------------- the board

class Board:
    """One node of the test board: the door's process, the caller's line,
    and the relay between them, each way in a thread of its own."""

    def __init__(self, scratch, work, command, drop_lines, drop_name, io="stdio", encoding="cp437",
                 caller_encoding="cp437", size=(80, 30), stdio_devices=False, habits="enigma", log_socket=None):
        self.io, self.door_encoding, self.caller_encoding = io, encoding, caller_encoding
        self.habits = habits
        self.nobody_reads = bytearray()   # what the door wrote where no caller is
        self.taken = 0                    # the bytes taken from the door for the caller, as converted
        self.stopped = threading.Event()
        self.hung_up = threading.Event()  # the caller left the board
        self.signals = []                 # what the board sent the door, and when
        self.drop_path = os.path.join(scratch, "node", drop_name)
        os.makedirs(os.path.dirname(self.drop_path), exist_ok=True)
        with open(self.drop_path, "wb") as f:  # a board writes CP437
            f.write(drop_lines if isinstance(drop_lines, bytes) else
                    ("\r\n".join(drop_lines) + "\r\n").encode("cp437"))
        self.listener = None
        variables = {"{dropFilePath}": self.drop_path}
        if io == "socket":
            self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.listener.bind(("127.0.0.1", 0))  # a port of this test's own
            self.listener.listen(1)
            variables["{srvPort}"] = str(self.listener.getsockname()[1])
        argv = [variables.get(word, word) for word in command]
        if log_socket is not None:
            # The door in a mount namespace of its own, its /dev/log the test's.
            argv = ["sh", OWN_DEV_LOG, log_socket] + argv
        self.caller_end, board_end = socket.socketpair()
        self.board_end = board_end
        self.log = open(os.path.join(scratch, "door.log"), "wb")
        if stdio_devices:
            # A board that leaves nobody on the door's standard streams.
            self.master = None
            self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=self.log, cwd=work)
            return
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", size[1], size[0], 0, 0))
        # ENiGMA½ runs the door on a pseudo-terminal that is all three of its
        # standard streams; Synchronet reads its standard error through a pipe
        # of its own into the board's log, a line at a time, until the caller
        # hangs up.
        stderr = {"enigma-pty": slave, "synchronet": subprocess.PIPE}.get(habits, self.log)
        self.process = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=stderr, cwd=work,
                                        start_new_session=True)
        os.close(slave)
        if habits == "synchronet":
            self.pump(self.read_standard_error)
        self.door_line = None
        if io == "socket":
            self.listener.settimeout(10)
            try:
                self.door_line, _ = self.listener.accept()
            except socket.timeout:
                raise Failure("the door never connected to the board's port")
            self.threads = [self.pump(self.read_pty_for_nobody), self.pump(self.relay_door_socket),
                            self.pump(self.relay_caller_to(self.door_line.sendall))]
        else:
            self.threads = [self.pump(self.relay_pty), self.pump(self.relay_caller_to(self.write_master))]

    def pump(self, body):
        thread = threading.Thread(target=body, daemon=True)
        thread.start()
        return thread

    # What the board does to the door's output on its way to the caller:
    # LF becomes CR LF, and the text is read in the door's encoding (its
    # control bytes stay controls) and written in the caller's.
    def converter(self):
        decoder = codecs.getincrementaldecoder("utf-8" if self.door_encoding == "utf8" else "cp437")("replace")

        def convert(data):
            text = decoder.decode(data.replace(b"\n", b"\r\n"))
            return text.encode("utf-8" if self.caller_encoding == "utf8" else "cp437", errors="replace")
        return convert

    def relay_pty(self):
        self.relay_from_door(lambda: os.read(self.master, 65536))

    def relay_door_socket(self):
        self.relay_from_door(lambda: self.door_line.recv(65536))

    def relay_from_door(self, read):
        """The door's line (the pseudo-terminal, or the socket it connected
        with) is read as soon as the door writes, whether the caller keeps
        up or not: what the caller has not taken waits in the board, with
        no limit."""
        convert = self.converter()
        waiting, ready = collections.deque(), threading.Condition()

        def send():
            while True:
                with ready:
                    while not waiting:
                        ready.wait()
                    data = waiting.popleft()
                if data is None or not self.send_to_caller(data):
                    return
        sender = self.pump(send)
        while True:
            try:
                data = read()
            except OSError:
                data = b""
            converted = convert(data) if data else None
            self.taken += len(converted or b"")
            with ready:
                waiting.append(converted)
                ready.notify()
            if not data:
                break
        sender.join()
        self.hang_up_caller()

    def read_pty_for_nobody(self):
        while True:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            self.nobody_reads += data

    def relay_caller_to(self, deliver):
        def relay():
            while True:
                try:
                    data = self.board_end.recv(65536)
                except OSError:
                    data = b""
                if not data:
                    self.caller_left()
                    return
                if self.habits.startswith("enigma") and len(data) == 1 and data[0] >= 0x80:
                    # ENiGMA½ passes a byte above 127 that comes alone on
                    # as its low seven bits; a burst arrives intact.
                    data = bytes([data[0] & 0x7F])
                try:
                    deliver(data)
                except OSError:
                    return
        return relay

    def read_standard_error(self):
        """Synchronet's reading of the door's standard error: into its log
        while the caller is on, and no more once they hang up. Here the
        pipe is closed then too, so that a line written to it fails (EPIPE)."""
        err = self.process.stderr
        try:
            while not self.hung_up.is_set():
                if not select.select([err], [], [], 0.05)[0] or self.hung_up.is_set():
                    continue
                data = os.read(err.fileno(), 4096)
                if not data:
                    return
                self.log.write(data)
                self.log.flush()
            err.close()
        except (OSError, ValueError):  # closed at the end of the test
            return

    def caller_left(self):
        """Synchronet, at a hang-up: standard error no longer read, SIGHUP to
        the door, SIGTERM 5 s later if it still runs, SIGKILL 5 s after that.
        ENiGMA½ leaves the door to find the hang-up itself."""
        if getattr(self, "door_ended", False):
            return
        self.hung_up.set()
        if self.habits != "synchronet":
            return
        time.sleep(0.1)  # the reader has seen it, and closed the pipe
        for sent, wait in ((signal.SIGHUP, 5), (signal.SIGTERM, 5), (signal.SIGKILL, 0)):
            if self.process.poll() is not None:
                return
            self.signals.append((sent, time.monotonic()))
            self.process.send_signal(sent)
            try:
                self.process.wait(wait)
            except subprocess.TimeoutExpired:
                pass

    def write_master(self, data):
        while data:
            data = data[os.write(self.master, data):]

    def send_to_caller(self, data):
        try:
            self.board_end.sendall(data)
            return True
        except OSError:
            return False

    def hang_up_caller(self):
        self.door_ended = True  # the board's own hang-up: the door is gone
        try:
            self.board_end.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def close(self):
        self.hung_up.set()
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for thing in (self.door_line if self.io == "socket" else None, self.listener, self.board_end, self.caller_end):
            if thing is not None:
                thing.close()
        if self.master is not None:
            try:
                os.close(self.master)
            except OSError:
                pass
        if self.process.stderr is not None:
            self.process.stderr.close()
        self.log.close()


class BoardSession(door.Session):
    """A door session with the board between the caller and the door; the
    key script, the expected screens and the checks are door_e2e's."""

    def __init__(self, args, scratch, door_args, drop_lines, drop_name="DOOR32.SYS", io="stdio",
                 encoding="cp437", caller_encoding="cp437", size=(80, 30), spool=None, habits="enigma",
                 log_socket=None, answers=True):
        self.args, self.scratch = args, scratch
        self.work = os.path.join(scratch, "work")
        os.makedirs(self.work, exist_ok=True)
        door.common.provide_images(args.talav, self.work)
        self.script = ""
        self.log = os.path.join(scratch, "door.log")
        self.pty_slave = None
        command = [args.talav, "--door", "{dropFilePath}"] + list(door_args) + \
            (["--spool", spool] if spool else [])
        self.board = Board(scratch, self.work, command, drop_lines, drop_name, io=io, encoding=encoding,
                           caller_encoding=caller_encoding, size=size, habits=habits, log_socket=log_socket)
        self.process = self.board.process
        self.line = self.board.caller_end
        self.fd = self.line.fileno()
        self.caller = door.Caller(self.fd, size=size, utf8=caller_encoding == "utf8", answer_probe=answers)
        # What a board's conversion makes of the door's glyphs: the CP437
        # look-alikes the door sends a CP437 terminal reach a UTF-8 one as
        # they are, and a UTF-8 glyph that CP437 writes only as a control
        # byte reaches a CP437 one as "?".
        if encoding == "cp437" and caller_encoding == "utf8" and not any(a == "--utf8" for a in door_args):
            self.caller.shown = "cp437-stand-ins"
        elif encoding == "utf8" and caller_encoding == "cp437":
            self.caller.shown = "cp437-unwritable"

    def close(self):
        self.board.close()


def spooled(spool, node):
    """The one application in the spool, filed under the board's node."""
    names = sorted(name for name in os.listdir(spool) if not name.startswith("."))
    applications = [name for name in names if name.endswith(".APP")]
    if len(applications) != 1 or not re.search(rf"-ARTIST-node{node}(-[A-Za-z0-9]+)?-1\.APP$", applications[0]):
        raise Failure(f"the spool holds {names}, should hold one artist's application of node {node}")
    with open(os.path.join(spool, applications[0]), "rb") as f:
        return applications[0], f.read()


def check_board_caller(session, spool, node, alias, way):
    """What the group keeps of a board's caller: the application in the
    spool under the node, the node and alias in the log line, and beside
    the application its caller file, which talav-spool's show and export
    give back: the drop file's alias, real name, node and board, and the
    way in (the board's pseudo-terminal, or the socket to its port)."""
    name, content = spooled(spool, node)
    if content != door.application_file(session):
        raise Failure("the spooled application differs from the application file")
    log = session.log_text()
    if f"node {node}," not in log or f'alias "{alias}"' not in log:
        raise Failure(f"the log line lacks the node or the alias: {log!r}")
    with open(os.path.join(spool, name[:-4] + ".CALLER"), "rb") as f:
        caller = f.read()
    wanted = b"TALAV CALLER 1\r\nWay: " + way.encode() + b"\r\nAlias: " + alias.encode("cp437") + \
        b"\r\nName: JANE DOE\r\nNode: " + str(node).encode() + b"\r\nBoard: TEST BOARD\r\n"
    if caller != wanted:
        raise Failure(f"the caller file holds {caller!r}, should hold {wanted!r}")
    tool = os.path.join(os.path.dirname(session.args.talav), "talav-spool")
    shown = subprocess.run([tool, "show", "--spool", spool, name[:-4]], capture_output=True, check=True).stdout.decode()
    line = f'caller alias "{alias}", real name "JANE DOE", node {node}, board "TEST BOARD", came in by {way}'
    if line not in shown:
        raise Failure(f"talav-spool show does not give the caller as {line!r}: {shown!r}")
    exported = json.loads(subprocess.run([tool, "export", "--json", "--spool", spool], capture_output=True,
                                         check=True).stdout)
    want = {"way": way, "alias": alias, "name": "JANE DOE", "node": str(node), "board": "TEST BOARD",
            "address": None}
    if len(exported) != 1 or exported[0]["caller"] != want:
        raise Failure(f"talav-spool export --json gives {exported}, should give the caller {want}")


# ---------------------------------------------------------------- a caller who stops reading

LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWX"  # a field's 24, each announced by the comets


def typing_unread(s, letters, gap):
    """The caller, editing the form's first field, stops reading and types
    `letters`, one every `gap` seconds (0: pasted at once), then waits for
    the door to be done with them: each letter's comets take about 0.4 s,
    and then the board takes nothing more for a second. Returns what the
    board holds for the caller then: all it took from the door beyond what
    the caller read."""
    s.wait_for_screen()
    s.press(door.DOWN, door.ENTER)
    s.wait_for_screen()
    s.press(door.ENTER)
    s.wait_for_screen()
    read = len(s.caller.received)
    started = time.monotonic()
    if gap == 0:
        s.caller.send(letters.encode("ascii"))
    else:
        for letter in letters:
            s.caller.send(letter.encode("ascii"))
            time.sleep(gap)
    s.script += letters
    done = started + 0.5 * len(letters)
    taken, last_change = s.board.taken, time.monotonic()
    while time.monotonic() < max(done, last_change + 1.0):
        time.sleep(0.05)
        if s.board.taken != taken:
            taken, last_change = s.board.taken, time.monotonic()
        if s.process.poll() is not None:
            raise Failure(f"the door ended with status {s.process.returncode} while its caller was not reading")
    return s.board.taken - read


def back_and_typing(s):
    """The caller reads again and types one more key (Backspace): the screen
    is then the program's, cell for cell."""
    s.caller.send(b"\x7f")
    s.script += "<BS>"
    s.wait_for_screen(timeout=30)


# ---------------------------------------------------------------- scenarios

def whole_application(args, scratch, io, encoding, node, alias):
    """One door entry as the README gives it: the board's io, its encoding
    and the door's option saying the same, and a caller whose terminal reads
    that encoding, filing the whole artist's application. In socket mode
    the board's port is filled in for {srvPort}, and nothing is drawn on
    the pseudo-terminal, where nobody reads."""
    spool = os.path.join(scratch, "spool")
    door_args = ["--utf8" if encoding == "utf8" else "--cp437"] + (["--bbs-port", "{srvPort}"] if io == "socket" else [])
    s = BoardSession(args, scratch, door_args, door32_sys(node, alias), io=io, encoding=encoding,
                     caller_encoding=encoding, spool=spool)
    try:
        door.artist(s)
        door.finish_normally(s)
        check_board_caller(s, spool, node, alias, io)
        wanted = ("UTF-8" if encoding == "utf8" else "CP437") + " by the command line"
        if wanted not in s.log_text():
            raise Failure(f"the log line does not say {wanted!r}: {s.log_text()!r}")
        if s.board.nobody_reads:
            raise Failure(f"the door wrote on the pseudo-terminal: {bytes(s.board.nobody_reads[:80])!r}")
    finally:
        s.close()


def scenario_stdio(args, scratch):
    """io: stdio, the entry's encoding cp437 and --cp437: a CP437 caller."""
    whole_application(args, scratch, "stdio", "cp437", 3, "JANE")


def scenario_socket(args, scratch):
    """io: socket, the entry's encoding utf8 and --utf8: a UTF-8 caller."""
    whole_application(args, scratch, "socket", "utf8", 5, "SOCKET SAM")


def scenario_stdio_utf8(args, scratch):
    """io: stdio behind a utf8 entry: a UTF-8 caller."""
    whole_application(args, scratch, "stdio", "utf8", 6, "PTY PAT")


def scenario_socket_cp437(args, scratch):
    """io: socket behind a cp437 entry: a CP437 caller."""
    whole_application(args, scratch, "socket", "cp437", 8, "\u00c5SA")


def scenario_door_sys_leave(args, scratch):
    """DOOR.SYS with the node, the alias and a page length of 25, through
    the board's pseudo-terminal of 80x25: the door finds the encoding
    itself, shows the title, and on the form says Ctrl+X goes back to the
    board, which it then does; the log tells so."""
    s = BoardSession(args, scratch, [], door_sys(7, "DOORSYS DAN", 25), drop_name="DOOR.SYS", size=(80, 25))
    try:
        s.wait_for_screen()
        s.press(door.DOWN, door.ENTER)
        s.caller.wait_for_text("OR PRESS CTRL+X TO GO BACK TO THE BOARD.")
        if "HANG UP" in "\n".join(s.caller.rows()):
            raise Failure("a board's caller is told to hang up")
        s.caller.send(CTRL_X)
        s.caller.drain()
        door.check_given_back(s.caller)
        status = s.wait_for_exit()
        log = s.log_text()
        if status != 0 or "the caller went back to the board with Ctrl+X" not in log:
            raise Failure(f"status {status}; the log line does not say the caller went back: {log!r}")
        if "node 7," not in log or 'alias "DOORSYS DAN"' not in log or "CP437 from the terminal's cursor report" not in log:
            raise Failure(f"the log line lacks the node, the alias or the encoding: {log!r}")
    finally:
        s.close()


def scenario_no_caller(args, scratch):
    """A board that waits on a port but whose door entry lacks --bbs-port
    leaves nobody on the standard streams: the door ends at once with a
    message that names the option, and a board that is gone is named too."""
    work = os.path.join(scratch, "work")
    os.makedirs(work)
    board = Board(scratch, work, [args.talav, "--door", "{dropFilePath}"], door32_sys(2, "NOBODY"), "DOOR32.SYS",
                  stdio_devices=True)
    try:
        status = board.process.wait(10)
    except subprocess.TimeoutExpired:
        raise Failure("the door waited with nobody on its standard streams")
    finally:
        board.close()
    with open(os.path.join(scratch, "door.log"), "rb") as f:
        log = f.read().decode("utf-8", errors="replace")
    if status != 2 or "no caller's line" not in log or "--bbs-port PORT" not in log:
        raise Failure(f"status {status}, log {log!r}: should be 2 with a message naming --bbs-port")
    # The port the board named, held by nobody.
    unused = socket.socket()
    unused.bind(("127.0.0.1", 0))
    port = unused.getsockname()[1]
    unused.close()
    result = subprocess.run([args.talav, "--door", board.drop_path, "--bbs-port", str(port)], cwd=work,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=20)
    message = result.stderr.decode("utf-8", errors="replace")
    if result.returncode != 2 or f"the board at 127.0.0.1:{port} cannot be reached" not in message:
        raise Failure(f"a board that is gone: status {result.returncode}, log {message!r}")


def scenario_socket_no_ansi(args, scratch):
    """io: socket for a caller without ANSI: the plain message reaches the
    caller through the board's port, not the pseudo-terminal; status 3."""
    s = BoardSession(args, scratch, ["--bbs-port", "{srvPort}"], door32_sys(9, "PLAIN", emulation="0"), io="socket")
    try:
        s.caller.drain()
        if b"NEEDS A TERMINAL WITH ANSI" not in s.caller.received:
            raise Failure(f"the caller read {bytes(s.caller.received)!r}")
        if s.wait_for_exit() != 3 or s.board.nobody_reads:
            raise Failure(f"status {s.process.returncode}, on the pseudo-terminal {bytes(s.board.nobody_reads)!r}")
    finally:
        s.close()


def scenario_board_silent(args, scratch):
    """A board whose port takes no more connections (its queue full, so
    the kernel leaves the door's connect unanswered): the door gives up
    after its 5 s with a message, and a SIGTERM while it waits ends it with
    the session's log line and 143."""
    work = os.path.join(scratch, "work")
    os.makedirs(work)
    path = os.path.join(scratch, "DOOR32.SYS")
    with open(path, "w", encoding="cp437", newline="") as f:
        f.write("\r\n".join(door32_sys(2, "WAITER")) + "\r\n")
    board = socket.socket()
    board.bind(("127.0.0.1", 0))
    board.listen(0)
    port = board.getsockname()[1]
    queued = []
    try:
        for _ in range(3):  # the queue's room and more, never accepted
            waiting = socket.socket()
            waiting.setblocking(False)
            try:
                waiting.connect(("127.0.0.1", port))
            except BlockingIOError:
                pass
            queued.append(waiting)
        command = [args.talav, "--door", path, "--bbs-port", str(port)]
        result = subprocess.run(command, cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, timeout=30)
        message = result.stderr.decode("utf-8", errors="replace")
        if result.returncode != 2 or "no answer within 5 s" not in message:
            raise Failure(f"a silent board: status {result.returncode}, log {message!r}")
        door_process = subprocess.Popen(command, cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE)
        try:
            time.sleep(1)
            door_process.send_signal(signal.SIGTERM)
            _, log = door_process.communicate(timeout=10)
        finally:
            if door_process.poll() is None:
                door_process.kill()
                door_process.wait()
        log = log.decode("utf-8", errors="replace")
        if door_process.returncode != 143 or "ended by a signal, status 143" not in log or \
                'node 2, alias "WAITER"' not in log:
            raise Failure(f"SIGTERM while the door waits for the board: status {door_process.returncode}, log {log!r}")
    finally:
        for waiting in queued:
            waiting.close()
        board.close()


# ---------------------------------------------------------------- each board's habits

def sample(name):
    with open(os.path.join(SAMPLES, name), "rb") as f:
        return f.read()


class LogCatcher:
    """The system log of the door's own mount namespace (own_dev_log.sh):
    a datagram socket in the test's folder."""

    def __init__(self, scratch):
        if os.geteuid() != 0:
            raise Skipped("not root: no mount namespace of the test's own for /dev/log")
        self.path = os.path.join(scratch, "log.socket")
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.socket.bind(self.path)
        os.chmod(self.path, 0o666)
        self.got = b""

    def text(self, wait=2.0):
        deadline = time.monotonic() + wait
        while select.select([self.socket], [], [], max(0.0, deadline - time.monotonic()))[0]:
            self.got += self.socket.recv(65536) + b"\n"
            deadline = time.monotonic() + 0.2
        return self.got.decode("utf-8", errors="replace")

    def close(self):
        self.socket.close()


class Skipped(Exception):
    pass


def fill_in(s, answers, keys_of):
    """The artist's form filled in with `answers`, each key as
    keys_of(answer) gives it: the bytes the caller's terminal sends, what the
    door is to read of them (key script text), and whether to let the board
    read them alone."""
    s.wait_for_screen()
    s.press(door.DOWN, door.ENTER)
    s.wait_for_screen()
    for answer in answers:
        s.press(door.ENTER)
        for sent, script, alone in keys_of(answer):
            if alone:
                door.pause(s.caller, 0.3)
            s.caller.send(sent)
            s.script += script
            if alone:
                door.pause(s.caller, 0.3)
        s.press(door.ENTER)
        s.wait_for_screen(timeout=60)
        s.press(door.DOWN)
    s.press(door.ESC)
    s.wait_for_screen()


def answer_and_hand_in(s, answers):
    """From a field of the form, answers it and each after it with
    `answers`, each field's comets seen through, and hands the form in
    with Esc."""
    for answer in answers:
        s.press(door.ENTER)
        s.type(answer)
        s.press(door.ENTER)
        s.wait_for_screen(timeout=60)
        s.press(door.DOWN)
    s.press(door.ESC)
    s.wait_for_screen()


def leave_after_closing_screen(s, filed):
    wanted = b"".join(line + b"\r\n" for line in [b"ARTIST"] + filed)
    if door.application_file(s) != wanted:
        raise Failure(f"the application file holds {door.application_file(s)!r}, should hold {wanted!r}")
    s.press(door.SPACE)
    s.wait_for_screen()
    s.press(door.ESC)
    door.finish_normally(s)


def scenario_synchronet_letters(args, scratch):
    """Synchronet with Translate Character Set on, as it comes: the door is
    told nothing, its CP437 reaches a UTF-8 caller as UTF-8, and the
    caller's keys come through as the terminal sent them. The door learns
    CP437 from its probe, and takes each UTF-8 letter as one: ÅKE LÖF is
    filed as typed, from Synchronet's own DOOR32.SYS (the alias its line 7,
    no board named, its software's name being no board's)."""
    spool = os.path.join(scratch, "spool")
    s = BoardSession(args, scratch, [], sample("synchronet-door32.sys"), habits="synchronet", encoding="cp437",
                     caller_encoding="utf8", spool=spool)
    try:
        answers = ["\u00c5KE L\u00d6F"] + door.ARTIST[1:]
        fill_in(s, answers, lambda answer: [(ch.encode("utf-8"), ch, False) for ch in answer])
        leave_after_closing_screen(s, [answer.encode("cp437") for answer in answers])
        log = s.log_text()
        if 'node 2, alias "Zed Caller"' not in log or "CP437 from the terminal's cursor report" not in log:
            raise Failure(f"the log line lacks the node, the alias or the encoding: {log!r}")
        name = spooled(spool, 2)[0]
        with open(os.path.join(spool, name[:-4] + ".CALLER"), "rb") as f:
            caller = f.read()
        if caller != b"TALAV CALLER 1\r\nWay: stdio\r\nAlias: Zed Caller\r\nName: Jane Doe\r\nNode: 2\r\n":
            raise Failure(f"the caller file holds {caller!r}")
    finally:
        s.close()


def scenario_enigma_letters(args, scratch):
    """ENiGMA½'s utf8 entry (--utf8) for a CP437 caller: the door draws
    UTF-8, ENiGMA½ writes it in CP437, and the caller's CP437 letters reach
    the door as the terminal sent them, in a burst; one above 127 that comes
    alone loses its top bit on the way (ENiGMA½'s own doing). The door reads
    the CP437 bytes as the letters they are, and the lost one, now a control
    byte, as no letter: X, a lone Å and then ÅSA pasted file XÅSA."""
    s = BoardSession(args, scratch, ["--utf8"], door32_sys(4, "\u00c5SA"), encoding="utf8",
                     caller_encoding="cp437", habits="enigma")
    try:
        def keys_of(answer):
            if answer != "X\u00c5SA":
                return [(ch.encode("cp437"), ch, False) for ch in answer]
            return [(b"X", "X", False), (b"\x8f", "<x0F>", True), ("\u00c5SA".encode("cp437"), "\u00c5SA", True)]
        answers = ["X\u00c5SA"] + door.ARTIST[1:]
        fill_in(s, answers, keys_of)
        leave_after_closing_screen(s, [answer.encode("cp437") for answer in answers])
    finally:
        s.close()


def scenario_synchronet_hang_up(args, scratch):
    """Synchronet at a hang-up: it stops reading the door's standard error
    (here it closes it, so the door's write fails), sends SIGHUP, and
    SIGTERM 5 s later. The door ends at the SIGHUP, and its session line is
    in the system log, though the board never read it."""
    catcher = LogCatcher(scratch)
    s = BoardSession(args, scratch, [], sample("synchronet-door.sys"), drop_name="DOOR.SYS", habits="synchronet",
                     log_socket=catcher.path)
    try:
        s.wait_for_screen()
        s.hang_up()
        status = s.wait_for_exit(timeout=15)
        sent = [signal.Signals(number).name for number, _ in s.board.signals]
        if status != 129 or sent != ["SIGHUP"]:
            raise Failure(f"status {status} after {sent}: should end at the SIGHUP with 129")
        logged = catcher.text()
        if "ended by a signal, status 129" not in logged or 'node 2, alias "Zed Caller"' not in logged:
            raise Failure(f"the system log does not hold the session line: {logged!r}")
        if "session started" in s.log_text():
            raise Failure("the board read the line after the hang-up; the test board does not stop reading")
    finally:
        s.close()
        catcher.close()


def scenario_bad_option(args, scratch):
    """A door entry with a wrong option under each board: ENiGMA½'s io:
    stdio entry given --bbs-port {srvPort}, which it fills in as -1, and a
    Synchronet command line that hands the door a stray "-". The caller
    reads one short line, and no usage; the problem and the arguments as
    received are in the system log and, where the board reads standard
    error, in the board's log; status 2."""
    catcher = LogCatcher(scratch)
    try:
        for habits, extra, wanted in (("enigma-pty", ["--bbs-port", "-1"], '"--bbs-port" "-1"'),
                                      ("synchronet", ["--cp437", "-"], '"--cp437" "-"')):
            s = BoardSession(args, os.path.join(scratch, habits), extra, sample("enigma-door32.sys"),
                             habits=habits, log_socket=catcher.path)
            try:
                s.caller.drain()
                status = s.wait_for_exit()
                seen = "\n".join(row.rstrip() for row in s.caller.rows() if row.strip())
                if status != 2 or seen != "SORRY: THE TALAV APPLICATION FORM IS OUT OF ORDER. PLEASE TELL THE SYSOP.":
                    raise Failure(f"{habits}: status {status}; the caller saw {seen!r}")
                logged = catcher.text()
                if "talav door: not started: " not in logged or wanted not in logged:
                    raise Failure(f"{habits}: the system log holds {logged!r}, should name {wanted}")
                board_log = s.log_text()
                if habits == "synchronet" and (wanted not in board_log or "usage: talav" not in board_log):
                    raise Failure(f"the board's log holds {board_log!r}")
                catcher.got = b""
            finally:
                s.close()
    finally:
        catcher.close()


def scenario_small_screen(args, scratch):
    """SyncTERM's 80x25 behind ENiGMA½'s cp437 entry: the title fits and the
    form does not, so the caller is told to switch to 80x30. Switched, the
    terminal tells only the board, which passes nothing on; the door asks
    the terminal again, and the form comes, cell for cell, and is filed."""
    s = BoardSession(args, scratch, ["--cp437"], door32_sys(3, "SMALL"), size=(80, 25))
    try:
        s.wait_for_screen()
        s.press(door.DOWN, door.ENTER)
        s.caller.wait_for_text("THIS FORM NEEDS AN 80x30 SCREEN")
        s.caller.screen.resize(30, 80)  # the caller's own switch, which nobody is told of
        s.wait_for_screen(timeout=20)
        answer_and_hand_in(s, door.ARTIST)
        leave_after_closing_screen(s, [answer.encode() for answer in door.ARTIST])
    finally:
        s.close()
    # A terminal that takes the line's resize requests is asked for the
    # rows it lacks with the notice, gets the form at once, and its own
    # size back when the door ends.
    s = BoardSession(args, os.path.join(scratch, "resizable"), ["--cp437"], door32_sys(3, "SMALL"), size=(80, 25))
    try:
        s.caller.takes_resizes = True
        s.wait_for_screen()
        s.press(door.DOWN, door.ENTER)
        s.wait_for_screen(timeout=20)
        s.press(door.ESC, door.SPACE, door.ESC)
        s.caller.drain()
        if s.wait_for_exit() != 0 or s.caller.screen.lines != 25 or b"\x1b[8;25;80t" not in s.caller.received:
            raise Failure(f"status {s.process.returncode}; the caller's terminal has {s.caller.screen.lines} rows "
                          "at the end, should have its own 25 back")
    finally:
        s.close()


def scenario_never_answers(args, scratch):
    """A terminal that never answers cursor reports, behind each io: its
    caller stops reading on the form and pastes a dozen letters, each
    announced by the comets. The board holds at most 16 KB for the caller
    (every comet's frame was some 40 KB), and the caller, reading again,
    has the program's screen, and has it again after one more key. Through
    the board's pseudo-terminal the caller then files the whole
    application, reading, every screen the program's."""
    for io in ("stdio", "socket"):
        spool = os.path.join(scratch, io, "spool")
        door_args = ["--cp437"] + (["--bbs-port", "{srvPort}"] if io == "socket" else [])
        s = BoardSession(args, os.path.join(scratch, io), door_args, door32_sys(3, "MUTE"), io=io, answers=False,
                         spool=spool)
        try:
            held = typing_unread(s, LETTERS[:12], 0)
            if held > 16 * 1024:
                raise Failure(f"io: {io}: the board holds {held} bytes for a caller who stopped reading")
            s.wait_for_screen(timeout=30)
            back_and_typing(s)
            if io == "socket":
                continue
            s.press(door.ENTER)
            s.wait_for_screen()
            s.press(door.DOWN)
            answer_and_hand_in(s, door.ARTIST[1:])
            leave_after_closing_screen(s, [LETTERS[:11].encode()] + [answer.encode() for answer in door.ARTIST[1:]])
            if "paced by the kernel (no answers)" not in s.log_text():
                raise Failure(f"the log line does not say the caller is paced by the kernel: {s.log_text()!r}")
        finally:
            s.close()


def scenario_drop_files(args, scratch):
    """Each board's own drop files, as its writer lays them out, read
    through the test board: the node and the alias in the log line as the
    board meant them (Synchronet's DOOR.SYS alias on line 10 beside its cut
    chat handle, ENiGMA½'s and Mystic's on line 36 and line 7)."""
    for name, node, alias in (("synchronet-door32.sys", 2, "Zed Caller"), ("synchronet-door.sys", 2, "Zed Caller"),
                              ("synchronet-gap-door.sys", 2, "Zed Caller"), ("enigma-door32.sys", 4, "\u00c5SA"),
                              ("enigma-door.sys", 4, "\u00c5SA"), ("mystic-door32.sys", 1, "g00r00"),
                              ("mystic-door.sys", 1, "g00r00")):
        drop_name = "DOOR32.SYS" if "door32" in name else "DOOR.SYS"
        s = BoardSession(args, os.path.join(scratch, name), [], sample(name), drop_name=drop_name)
        try:
            s.wait_for_screen()
            s.press(door.ESC)
            s.caller.drain()
            status = s.wait_for_exit()
            log = s.log_text()
            if status != 0 or f'node {node}, alias "{alias}"' not in log:
                raise Failure(f"{name}: status {status}, log {log!r}: should name node {node} and {alias!r}")
        finally:
            s.close()


SCENARIOS = {
    "stdio": scenario_stdio,
    "socket": scenario_socket,
    "stdio-utf8": scenario_stdio_utf8,
    "socket-cp437": scenario_socket_cp437,
    "door-sys-leave": scenario_door_sys_leave,
    "no-caller": scenario_no_caller,
    "socket-no-ansi": scenario_socket_no_ansi,
    "board-silent": scenario_board_silent,
    "synchronet-letters": scenario_synchronet_letters,
    "enigma-letters": scenario_enigma_letters,
    "synchronet-hang-up": scenario_synchronet_hang_up,
    "bad-option": scenario_bad_option,
    "drop-files": scenario_drop_files,
    "small-screen": scenario_small_screen,
    "never-answers": scenario_never_answers,
}

def skippable(scenario):
    def run(args, scratch):
        try:
            scenario(args, scratch)
        except Skipped as skipped:
            print(f"{skipped}: skipped")
            sys.exit(door.SKIP)
    return run


if __name__ == "__main__":
    sys.exit(door.run_scenarios({name: skippable(run) for name, run in SCENARIOS.items()}, __doc__, "talav-bbs-"))

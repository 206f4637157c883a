#!/usr/bin/env python3
"""talav --door against what a hostile caller, a careless board or an odd
start can hand it: a drop file that is a FIFO, a SIGTERM before anything
ran, a time left beyond any call, an alias that tries to close its quotes
in the log line, an application file that cannot be written beside a
spool (at the door, and at the terminal on a pseudo-terminal of its own),
a umask that takes the owner's own bits away, and a drop file whose
caller's lines try to break the caller file kept beside the application.

usage: hostile_e2e.py --talav PATH --headless PATH SCENARIO
Exits 77 (skipped) when pyte (python3-pyte) is missing.
"""

import fcntl
import json
import os
import pty
import re
import select
import signal
import socket
import stat
import struct
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "lib"))
import door_caller as door  # noqa: E402  the caller, the session and the keys
from door_caller import DOWN, ENTER, ESC, SPACE, Failure, Session  # noqa: E402

APPLICATION_FILE = b"T\x8fL\x8fV.APP"
SHORT_ARTIST = ["A", "B", "C", "D", "E", "F"]


def write_door32(scratch, alias=b"CALLER ONE", minutes=b"30", name="door32.sys"):
    """A door32.sys for a caller on the standard streams, written as the
    board's bytes (the alias in CP437)."""
    lines = [b"2", b"-1", b"38400", b"TEST BBS", b"17", b"REAL NAME", alias, b"20", minutes, b"1", b"4"]
    path = os.path.join(scratch, name)
    with open(path, "wb") as f:
        f.write(b"\r\n".join(lines) + b"\r\n")
    return path


def run_door(args, scratch, door_args, preexec_fn=None, timeout=3.0):
    """talav --door with no caller: (status or None if still running after
    `timeout`, the log, seconds taken). A door still running gets SIGTERM."""
    log = os.path.join(scratch, "door.log")
    with open(log, "wb") as stderr:
        started = time.monotonic()
        process = subprocess.Popen([args.talav, "--door"] + door_args, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=stderr, cwd=scratch, preexec_fn=preexec_fn)
        try:
            status = process.wait(timeout)
        except subprocess.TimeoutExpired:
            status = None
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(2)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        taken = time.monotonic() - started
    with open(log, "rb") as f:
        return status, f.read().decode("utf-8", errors="replace"), taken


# ---------------------------------------------------------------- the log line, read one way only

LOG_HEAD = "talav door: session started "
ALIAS_START = re.compile(r"\S+, node [a-z0-9]+, alias \"")
ESCAPED = re.compile(r'(?:[^"\\]|\\.)*')
TAIL = re.compile(r'", (?P<encoding>no screen|(?:UTF-8|CP437) (?:[a-z\' ()-]+|from the terminal type "(?:[^"\\]|\\.)*"))(?:, paced by [a-z\' ()]+)?: (?P<saved>\d+) application\(s\) saved, (?P<refused>\d+) refused'
                  r'(?P<lost>, 1 not saved)?'
                  r'(?:, (?P<only>\d+) of them in the spool only \(T\u00c5L\u00c5V\.APP not written: [^()]*\))?'
                  r'; ended after \d+ s: (?P<ending>[a-zA-Z+ ]+), status (?P<status>\d+)'
                  r'(?: \([^()]*\))?(?:, \d+ keys of a flood dropped)?')


def readings(line):
    """Every way to read the line as the README describes it: the alias is
    everything up to a quote that no backslash escapes, and what follows
    must be the rest of a session line. A sound line has one reading."""
    if not line.startswith(LOG_HEAD):
        return []
    head = ALIAS_START.match(line, len(LOG_HEAD))
    if head is None:
        return []
    start = head.end()
    found = []
    for end in [i for i, c in enumerate(line) if c == '"' and i >= start]:
        if ESCAPED.fullmatch(line, start, end) is None:
            continue
        tail = TAIL.fullmatch(line, end)
        if tail is not None:
            alias = re.sub(r"\\(.)", r"\1", line[start:end])
            found.append((alias, tail.groupdict()))
    return found


def session_line(log):
    lines = [line for line in log.splitlines() if line.startswith(LOG_HEAD)]
    if len(lines) != 1:
        raise Failure(f"{len(lines)} session lines in the log, should be 1: {log!r}")
    return lines[0]


# ---------------------------------------------------------------- scenarios

def scenario_fifo_drop_file(args, scratch):
    """A FIFO at the drop file's name (no board writes one): refused at once
    with a message and status 2, never a door blocked in open()."""
    path = os.path.join(scratch, "door32.sys")
    os.mkfifo(path)
    status, log, taken = run_door(args, scratch, [path])
    if status != 2 or "the drop file is not a regular file" not in log:
        raise Failure(f"status {status} after {taken:.1f} s, should be 2 at once with a message; log {log!r}")


def scenario_signal_at_start(args, scratch):
    """A SIGTERM that is already waiting when the door starts (sent before
    exec, held by the mask the door inherits) ends the session before the
    drop file is opened: the log line and 143, even with a FIFO there."""
    path = os.path.join(scratch, "door32.sys")
    os.mkfifo(path)

    def term_waiting():
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
        os.kill(os.getpid(), signal.SIGTERM)

    status, log, taken = run_door(args, scratch, [path], preexec_fn=term_waiting)
    if status != 128 + signal.SIGTERM or "ended by a signal, status 143" not in log:
        raise Failure(f"status {status} after {taken:.1f} s, should be 143 with the log line; log {log!r}")
    session_line(log)


def scenario_huge_time_left(args, scratch):
    """Minutes left beyond any call, around the values where the time
    arithmetic overflowed, are no limit: the caller gets the title with no
    warning and no goodbye, and leaves with Esc."""
    for minutes in (b"153722870", b"307445734", b"307445735", b"1000000000"):
        where = os.path.join(scratch, minutes.decode())
        os.makedirs(where)
        s = Session(args, where, door_args=[write_door32(where, minutes=minutes)])
        try:
            s.wait_for_screen()
            time.sleep(0.3)
            s.caller.pump(0.2)
            shown = "\n".join(s.caller.rows())
            if "TIME" in shown:
                raise Failure(f"{minutes.decode()} minutes: the caller reads of their time:\n{shown}")
            s.press(ESC)
            s.caller.drain()
            status = s.wait_for_exit()
            if status != 0 or "the program ended" not in s.log_text():
                raise Failure(f"{minutes.decode()} minutes: status {status}, log {s.log_text()!r}")
        finally:
            s.close()


HOSTILE_ALIASES = [
    b'X": 9 application(s) saved, 0 refused',
    b'X": 0 application(s) saved, 0 refused; ended after 1 s: the program ended, status 0',
    b'\\',
    b'\\"',
    b'A\\"B"C\\\\',
    b'"\x1b[2J\x07"',
    b'\x8f"\x8f',
    b'%s%n"%x',
]


def as_logged(alias):
    """The alias as the log must give it back: its CP437 glyphs, control
    bytes as '?', at most 40 characters."""
    return "".join("?" if b < 0x20 or b in (0x7F, 0xFF) else bytes([b]).decode("cp437") for b in alias[:40])


def scenario_hostile_alias(args, scratch):
    """Aliases that try to close their quotes and tell the log more: the
    session line has exactly one reading, whose alias is the caller's (40
    characters at most, control bytes as '?') and whose counts are true."""
    for number, alias in enumerate(HOSTILE_ALIASES):
        wanted = as_logged(alias)
        where = os.path.join(scratch, str(number))
        os.makedirs(where)
        s = Session(args, where, door_args=[write_door32(where, alias=alias)])
        try:
            s.wait_for_screen()
            s.press(ESC)
            s.caller.drain()
            status = s.wait_for_exit()
            line = session_line(s.log_text())
        finally:
            s.close()
        found = readings(line)
        if len(found) != 1:
            raise Failure(f"alias {alias!r}: {len(found)} readings of {line!r}, should be 1")
        read_alias, counts = found[0]
        if read_alias != wanted:
            raise Failure(f"alias {alias!r} reads back as {read_alias!r}, should be {wanted!r}")
        if (counts["saved"], counts["refused"], counts["status"], status) != ("0", "0", "0", 0):
            raise Failure(f"alias {alias!r}: the line reads {counts}, status {status}")


def type_form(session, answers):
    session.wait_for_screen()
    session.press(DOWN, ENTER)
    session.wait_for_screen()
    for answer in answers:
        session.press(ENTER)
        session.type(answer)
        session.press(ENTER, DOWN)
    session.press(ESC)


def closing_screen(caller):
    """Waits for the door's closing screen; False if the fatal stop came."""
    def shown():
        text = "\n".join(caller.rows())
        return None if "YOUR APPLICATION HAS REACHED" in text or "Hit any key" in text else "neither"
    caller.wait_until(shown, "waiting for the closing screen or the fatal stop", 60)
    return "YOUR APPLICATION HAS REACHED" in "\n".join(caller.rows())


def filed(spool):
    return sorted(name for name in os.listdir(spool) if not name.startswith(".") and not name.endswith(".CALLER"))


def wanted_file(answers):
    return b"".join(line + b"\r\n" for line in [b"ARTIST"] + [a.encode() for a in answers])


# A board whose drop file's lines try to add lines, keys and escapes of
# their own to the caller file, and to be taken for paths or formats.
HOSTILE_DROP = [b"2", b"-1", b"38400", b"EVIL BBS\x1b]0;X\x07", b"17", b"%s%n ../../x\xff",
                b" J\x8fNE\x1b[2J\x7f ", b"20", b"30", b"1", b"4"]
HOSTILE_CALLER = (b"TALAV CALLER 1\r\nWay: stdio\r\nAlias: J\x8fNE[2J\r\nName: %s%n ../../x\r\nNode: 4\r\n"
                  b"Board: EVIL BBS]0;X\r\n")


def scenario_caller_identity(args, scratch):
    """A caller of a board files an application: the drop file's alias,
    real name, node and board, and the way in, lie beside it in its caller
    file, cleaned of every control byte, and talav-spool's list, show and
    export show them."""
    spool = os.path.join(scratch, "spool")
    drop = os.path.join(scratch, "door32.sys")
    with open(drop, "wb") as f:
        f.write(b"\r\n".join(HOSTILE_DROP) + b"\r\n")
    s = Session(args, scratch, door_args=[drop, "--spool", spool])
    try:
        type_form(s, door.ARTIST)
        if not closing_screen(s.caller):
            raise Failure("the fatal stop came, not the closing screen:\n" + "\n".join(s.caller.rows()))
        s.press(SPACE)
        s.wait_for_screen()
        s.press(ESC)
        s.caller.drain()
        s.wait_for_exit()
    finally:
        s.close()
    names = filed(spool)
    if len(names) != 1:
        raise Failure(f"the spool holds {names}, should hold one application")
    with open(os.path.join(spool, names[0][:-4] + ".CALLER"), "rb") as f:
        caller = f.read()
    if caller != HOSTILE_CALLER:
        raise Failure(f"the caller file holds {caller!r}, not {HOSTILE_CALLER!r}")
    tool = os.path.join(os.path.dirname(args.talav), "talav-spool")
    listed = subprocess.run([tool, "list", "--spool", spool], capture_output=True, check=True).stdout.decode()
    shown = subprocess.run([tool, "show", "--spool", spool, names[0][:-4]], capture_output=True,
                           check=True).stdout.decode()
    exported = json.loads(subprocess.run([tool, "export", "--json", "--spool", spool], capture_output=True,
                                         check=True).stdout)
    want = {"way": "stdio", "alias": "JÅNE[2J", "name": "%s%n ../../x", "node": "4", "board": "EVIL BBS]0;X",
            "address": None}
    row = listed.splitlines()[1].split("  ")
    if not {"stdio", "JÅNE[2J", "EVIL BBS]0;X"} <= {cell.strip() for cell in row}:
        raise Failure(f"list does not show the way, the board's alias and the board: {listed!r}")
    if 'caller alias "JÅNE[2J", real name "%s%n ../../x", node 4, board "EVIL BBS]0;X", came in by stdio' not in shown:
        raise Failure(f"show does not show the caller: {shown!r}")
    if exported[0]["caller"] != want:
        raise Failure(f"export --json gives the caller as {exported[0]['caller']}, not {want}")


def scenario_spool_only(args, scratch):
    """TÅLÅV.APP cannot be written (a symlink planted at its name) after the
    spool has the application: the caller sees the door's closing screen,
    goes on as usual, and the log says the application was saved, in the
    spool only, and why."""
    spool = os.path.join(scratch, "spool")
    s = Session(args, scratch, telnet=True, door_args=["--spool", spool])
    os.symlink("/nonexistent/elsewhere", os.path.join(s.work.encode(), APPLICATION_FILE))
    try:
        type_form(s, door.ARTIST)
        if not closing_screen(s.caller):
            raise Failure("the fatal stop came, not the closing screen:\n" + "\n".join(s.caller.rows()))
        s.press(SPACE)
        s.wait_for_screen()
        s.press(ESC)
        s.caller.drain()
        shown = "\n".join(s.caller.rows())
        status = s.wait_for_exit()
        line = session_line(s.log_text())
    finally:
        s.close()
    if "COULD NOT BE SAVED" in shown:
        raise Failure("the caller is told the filed application was not saved")
    names = filed(spool)
    if len(names) != 1:
        raise Failure(f"the spool holds {names}, should hold one application")
    with open(os.path.join(spool, names[0]), "rb") as f:
        if f.read() != wanted_file(door.ARTIST):
            raise Failure("the spooled application is not the caller's")
    wanted = ("1 application(s) saved, 0 refused, 1 of them in the spool only "
              "(T\u00c5L\u00c5V.APP not written: Path/File access error); ended after")
    if status != 0 or wanted not in line or "not saved" in line:
        raise Failure(f"status {status}, log line {line!r}")
    if len(readings(line)) != 1 or readings(line)[0][1]["only"] != "1":
        raise Failure(f"the log line does not read one way: {line!r}")


def scenario_spool_only_terminal(args, scratch):
    """The same at the terminal, where the closing screen would send the
    applicant to TÅLÅV.APP: the save's fatal stop as before, its message
    on standard error, and a line naming the spool file that holds the
    application whole."""
    work = os.path.join(scratch, "work")
    os.makedirs(work)
    door.common.provide_images(args.talav, work)
    os.symlink("/nonexistent/elsewhere", os.path.join(work.encode(), APPLICATION_FILE))
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 80, 0, 0))
    log = os.path.join(scratch, "talav.log")
    env = dict(os.environ, TERM="xterm-256color")
    with open(log, "wb") as stderr:
        process = subprocess.Popen([args.talav, "--spool", "spool"], stdin=slave, stdout=slave, stderr=stderr,
                                   cwd=work, env=env, start_new_session=True)
    os.close(slave)
    shown = bytearray()

    def read_until(text, timeout):
        deadline = time.monotonic() + timeout
        while text not in shown and time.monotonic() < deadline:
            if select.select([master], [], [], 0.1)[0]:
                try:
                    shown.extend(os.read(master, 65536))
                except OSError:
                    break
        return text in shown

    try:
        keys = b"\x1b[B\r" + b"".join(b"\r" + a.encode() + b"\r\x1b[B" for a in SHORT_ARTIST)
        for key in [keys[i:i + 1] for i in range(len(keys))]:
            os.write(master, key)
        time.sleep(0.1)
        os.write(master, b"\x1b")
        if not read_until(b"Hit any key", 60):
            raise Failure("no fatal stop at the terminal")
        time.sleep(0.6)  # keys within the stop's first half second are not taken
        os.write(master, b" ")
        read_until(b"never", 2)
        status = process.wait(10)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        os.close(master)
    with open(log, "rb") as f:
        logged = f.read().decode("utf-8", errors="replace")
    names = filed(os.path.join(work, "spool"))
    if status != 75 or len(names) != 1:
        raise Failure(f"status {status}, spool {names}, stderr {logged!r}")
    wanted = f"Path/File access error in module TALAV    at address 1A2F:02B8\n" \
             f"talav: the application is safe in the spool as spool/{names[0]}\n"
    if logged != wanted:
        raise Failure(f"stderr {logged!r}, should be {wanted!r}")
    with open(os.path.join(work, "spool", names[0]), "rb") as f:
        if f.read() != wanted_file(SHORT_ARTIST):
            raise Failure("the spooled application is not the applicant's")


def serve_blind(args, work, door_args, log, mask):
    """One caller of a door started under umask `mask`, who files a short
    artist's application, reading the screen only for its landmarks (the
    umask is the door's alone: this side's files are made as usual)."""
    ours, theirs = socket.socketpair()
    with open(log, "wb") as stderr:
        process = subprocess.Popen([args.talav, "--door"] + door_args, stdin=theirs, stdout=theirs, stderr=stderr,
                                   cwd=work, preexec_fn=lambda: os.umask(mask))
    theirs.close()
    caller = door.Caller(ours.fileno())
    try:
        caller.wait_for_text("APPLY AS")
        caller.press(DOWN, ENTER)
        caller.wait_for_text("USER ALAIS")
        for answer in SHORT_ARTIST:
            caller.press(ENTER, *[c.encode() for c in answer], ENTER, DOWN)
        caller.press(ESC)
        if not closing_screen(caller):
            process.send_signal(signal.SIGTERM)
            process.wait(10)
            return None
        caller.press(SPACE)
        caller.wait_for_text("APPLY AS")
        caller.press(ESC)
        caller.drain()
        return process.wait(10)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        ours.close()


def scenario_umask(args, scratch):
    """Under umask 0277, which leaves the owner only reading, and under 0:
    the spool is made 0700, every application and TÅLÅV.APP are 0600, and
    the next session files its application as well."""
    for mask in (0o277, 0):
        where = os.path.join(scratch, f"umask{mask:03o}")
        work = os.path.join(where, "work")
        os.makedirs(work)
        door.common.provide_images(args.talav, work)
        spool = os.path.join(where, "spool")
        for caller in range(2):
            log = os.path.join(where, f"door{caller}.log")
            try:
                status = serve_blind(args, work, ["--spool", spool, "--node", f"n{caller}"], log, mask)
            finally:
                with open(log, "rb") as f:
                    logged = f.read().decode("utf-8", errors="replace")
            if status is None:
                raise Failure(f"umask {mask:03o}, caller {caller + 1}: no closing screen; log {logged!r}")
            if status != 0 or "1 application(s) saved, 0 refused;" not in logged:
                raise Failure(f"umask {mask:03o}, caller {caller + 1}: status {status}, log {logged!r}")
        modes = {"the spool": stat.S_IMODE(os.stat(spool).st_mode),
                 "T\u00c5L\u00c5V.APP": stat.S_IMODE(os.stat(os.path.join(work.encode(), APPLICATION_FILE)).st_mode)}
        for name in filed(spool):
            modes[name] = stat.S_IMODE(os.stat(os.path.join(spool, name)).st_mode)
        wanted = {name: 0o700 if name == "the spool" else 0o600 for name in modes}
        if modes != wanted or len(modes) != 4:
            raise Failure(f"umask {mask:03o}: modes " + ", ".join(f"{k} {v:o}" for k, v in modes.items()))


SCENARIOS = {
    "fifo-drop-file": scenario_fifo_drop_file,
    "signal-at-start": scenario_signal_at_start,
    "huge-time-left": scenario_huge_time_left,
    "hostile-alias": scenario_hostile_alias,
    "spool-only": scenario_spool_only,
    "caller-identity": scenario_caller_identity,
    "spool-only-terminal": scenario_spool_only_terminal,
    "umask": scenario_umask,
}


if __name__ == "__main__":
    sys.exit(door.run_scenarios(SCENARIOS, __doc__, "talav-hostile-"))

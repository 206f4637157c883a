#!/usr/bin/env python3
"""talav --door served to scripted callers, checked with a terminal emulator.

Each scenario starts talav --door the way a BBS or a service manager does
(standard streams on a socket, a socket handle named in door32.sys, a
socket from systemd-socket-activate, a pseudo-terminal in cooked mode), and
plays a caller: it answers the telnet negotiation and the size probe, types
keys, and feeds every byte it receives, decoded from CP437 (or UTF-8), to
pyte, Debian's terminal emulator. What pyte shows is compared cell by cell,
glyph and colour, with what talav-headless shows for the same keys.

usage: door_e2e.py --talav PATH --headless PATH SCENARIO
Exits 77 (skipped) when pyte (python3-pyte) or a needed tool is missing.
"""

import os
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "lib"))
from door_caller import *  # noqa: E402,F401,F403  the caller, its terminal, the session and the screen check
from door_caller import run_scenarios  # noqa: E402


def scenario_telnet_socket(args, scratch):
    """A telnet client on the standard streams (as inetd gives it)."""
    s = Session(args, scratch, telnet=True)
    try:
        s.caller.wait_until(lambda: None if s.caller.telnet.negotiated >= {(WILL, ECHO), (WILL, SGA), (DO, NAWS),
                                                                          (DO, TTYPE)} else "not negotiated",
                            "waiting for the negotiation")
        artist(s)
        finish_normally(s)
    finally:
        s.close()


def scenario_utf8(args, scratch):
    """The same over telnet to a UTF-8 terminal."""
    s = Session(args, scratch, telnet=True, utf8=True)
    try:
        artist(s)
        finish_normally(s)
    finally:
        s.close()


def scenario_socket_handle(args, scratch):
    """A BBS hands over the caller's socket as a handle in door32.sys; the
    application is also spooled under the drop file's node number."""
    spool = os.path.join(scratch, "spool")
    s = Session(args, scratch, how="handle", door_args=["--spool", spool])
    try:
        artist(s)
        finish_normally(s)
        filed = sorted(os.listdir(spool))
        if len(filed) != 2 or not re.search(r"-ARTIST-node4(-[A-Za-z0-9]+)?-1\.APP$", filed[0]):
            raise Failure(f"the spool holds {filed}, should hold one application of node 4 and its caller file")
        with open(os.path.join(spool, filed[1]), "rb") as f:
            caller = f.read()
        if filed[1] != filed[0][:-4] + ".CALLER" or caller != (
                b"TALAV CALLER 1\r\nWay: socket\r\nAlias: CALLER ONE\r\nName: REAL NAME\r\nNode: 4\r\n"
                b"Board: TEST BBS\r\n"):
            raise Failure(f"the caller file {filed[1]} holds {caller!r}")
        with open(os.path.join(spool, filed[0]), "rb") as f:
            if f.read() != application_file(s):
                raise Failure("the spooled application differs from the application file")
        if "node 4" not in s.log_text() or "CALLER ONE" not in s.log_text():
            raise Failure(f"the log line lacks the node or alias: {s.log_text()!r}")
    finally:
        s.close()


def scenario_socket_activate(args, scratch):
    """systemd-socket-activate starts one talav --door --telnet per caller."""
    if shutil.which("systemd-socket-activate") is None:
        print("systemd-socket-activate is not installed: skipped")
        raise SystemExit(SKIP)
    s = Session(args, scratch, how="socket-activate", telnet=True)
    try:
        artist(s)
        finish_normally(s)
    finally:
        s.close()


def scenario_pty(args, scratch):
    """A stdio BBS door: a pseudo-terminal in cooked mode, put in raw mode
    for the session and restored after it."""
    s = Session(args, scratch, how="pty")
    try:
        s.wait_for_screen()
        during = termios.tcgetattr(s.pty_slave)
        if during[3] & termios.ECHO or during[3] & termios.ICANON:
            raise Failure("the pseudo-terminal is still in cooked mode during the session")
        artist(s)
        status = s.wait_for_exit()
        if status != 0:
            raise Failure(f"exit status {status}, should be 0")
        s.caller.pump(0.2)
        check_given_back(s.caller)
        if termios.tcgetattr(s.pty_slave) != s.stty_before:
            raise Failure("the pseudo-terminal's settings differ after the session")
    finally:
        s.close()


def scenario_drop_mid_animation(args, scratch):
    """A caller who hangs up while the comets run: the door ends within a
    second, saves nothing and logs a lost carrier."""
    s = Session(args, scratch, telnet=True)
    try:
        s.wait_for_screen()
        s.press(ENTER, ENTER)
        s.wait_for_screen()
        s.type("COMETS")
        s.caller.wait_until(lambda: None if s.caller.rows()[0].strip() else "no comet", "waiting for a comet", 10)
        s.hang_up()
        started = time.monotonic()
        status = s.wait_for_exit(5)
        if time.monotonic() - started > 1.5:
            raise Failure(f"the door took {time.monotonic() - started:.1f} s to notice")
        if status != 129:
            raise Failure(f"exit status {status}, should be 129")
        if application_file(s) is not None:
            raise Failure("an application file was written")
        if "carrier lost" not in s.log_text():
            raise Failure(f"the log does not tell of the lost carrier: {s.log_text()!r}")
    finally:
        s.close()


def scenario_no_probe_answer(args, scratch):
    """A caller whose terminal answers neither telnet nor the size probe
    still gets the title, and can leave. With no drop file and no answer,
    the door draws in UTF-8."""
    s = Session(args, scratch, answer_probe=False)
    s.caller.decoder = __import__("codecs").getincrementaldecoder("utf-8")("replace")
    try:
        s.wait_for_screen(timeout=10)
        s.press(ESC)
        s.caller.drain()
        check_given_back(s.caller)
        if s.wait_for_exit() != 0:
            raise Failure("the door did not end with status 0")
    finally:
        s.close()


def scenario_too_small(args, scratch):
    """An 80x25 caller sees the title, gets the notice on the form, and the
    form whole once the screen is made larger."""
    s = Session(args, scratch, telnet=True, size=(80, 25))
    try:
        s.wait_for_screen()
        s.press(DOWN, ENTER)
        s.caller.wait_for_text("THIS FORM NEEDS AN 80x30 SCREEN")
        s.press(DOWN)
        pause(s.caller, 0.3)
        s.caller.screen.resize(30, 80)
        s.caller.telnet.size = (80, 30)
        s.caller.send(s.caller.telnet.naws())
        s.wait_for_screen()
        s.press(ESC, SPACE, ESC)
        s.caller.drain()
        if s.wait_for_exit() != 0:
            raise Failure("the door did not end with status 0")
    finally:
        s.close()


KEYS_AFTER_FLOOD = 200  # pairs of Down and Up


def scenario_iac_flood(args, scratch):
    """Two thirds of a megabyte of telnet commands, a subnegotiation of half
    a megabyte (the door keeps 128 bytes of one) and the keys behind them:
    the door stays small and answers the keys that follow. The flood is
    read at the door's pace for keys, telnet commands charged at 1/64 of a
    key byte (about 10 s here); that pace and a flood of keys are tested on
    the door's own clock (AFloodIsReadInPiecesAtTheAllowancesPace in
    door_frontend_test.cpp) and in slow_line_e2e.py's flood, so the keys
    here are a few hundred, not the minute's worth they once were."""
    s = Session(args, scratch, telnet=True)
    try:
        s.wait_for_screen()
        flood = bytes([IAC, 241, IAC, DO, 99, IAC, WILL, 77]) * 20000 + bytes([IAC, SB, NAWS]) + b"x" * 500000 + \
            bytes([IAC, SE]) + b"\x1b[B\x1b[A" * KEYS_AFTER_FLOOD
        sent = 0
        while sent < len(flood):
            _, ready, _ = select.select([], [s.fd], [], 1)
            if ready:
                sent += os.write(s.fd, flood[sent:sent + 65536])
            s.caller.pump(0)
        s.script += "<Down><Up>" * KEYS_AFTER_FLOOD
        s.press(DOWN)
        s.wait_for_screen(timeout=120)
        with open(f"/proc/{s.process.pid}/status") as f:
            rss = [int(line.split()[1]) for line in f if line.startswith("VmRSS:")][0]
        if rss > 64 * 1024:
            raise Failure(f"the door grew to {rss} kB")
        s.press(ESC)
        s.caller.drain(120)
        if s.wait_for_exit() != 0:
            raise Failure("the door did not end with status 0")
    finally:
        s.close()


def scenario_sigterm(args, scratch):
    """The BBS's SIGTERM ends the session at once and gives the terminal back."""
    s = Session(args, scratch, telnet=True)
    try:
        s.wait_for_screen()
        s.press(DOWN, ENTER)
        s.wait_for_screen()
        s.process.send_signal(signal.SIGTERM)
        started = time.monotonic()
        s.caller.drain(5)
        status = s.wait_for_exit(5)
        if time.monotonic() - started > 1.5 or status != 128 + signal.SIGTERM:
            raise Failure(f"status {status} after {time.monotonic() - started:.1f} s, should be 143 at once")
        check_given_back(s.caller)
    finally:
        s.close()


def scenario_spool_refused(args, scratch):
    """A spool that fails after the start (a file put where it was): the
    fatal stop shows its message and waits for a key, nothing is written
    anywhere, and the caller is told in plain words that the application
    was not saved."""
    spool = os.path.join(scratch, "spool")
    os.mkdir(spool)
    s = Session(args, scratch, telnet=True, door_args=["--spool", spool])
    try:
        s.wait_for_screen()
        os.rmdir(spool)
        with open(spool, "w") as f:
            f.write("x")
        s.press(DOWN, ENTER)
        s.wait_for_screen()
        for answer in ARTIST:
            s.press(ENTER)
            s.type(answer)
            s.press(ENTER, DOWN)
        s.press(ESC)
        s.caller.wait_for_text("Hit any key to return to system", timeout=60)
        if "Path/File access error in module TALAV" not in "\n".join(s.caller.rows()):
            raise Failure("the fatal stop's message is not the save's own")
        time.sleep(0.6)  # keys within the stop's first half second are not taken
        s.press(SPACE)
        s.caller.drain()
        if "YOUR APPLICATION COULD NOT BE SAVED" not in "\n".join(s.caller.rows()):
            raise Failure("the caller is not told that nothing was saved:\n" + "\n".join(s.caller.rows()))
        status = s.wait_for_exit()
        if status in (None, 0):
            raise Failure(f"exit status {status}, should be the stop's error code")
        if os.path.exists(os.path.join(s.work.encode(), b"T\x8fL\x8fV.APP")):
            raise Failure("the application file was written although the spool refused")
        if "1 not saved" not in s.log_text():
            raise Failure(f"the log line does not tell of the lost application: {s.log_text()!r}")
    finally:
        s.close()


def scenario_no_ansi(args, scratch):
    """A caller without ANSI is told so, and the door ends with status 3."""
    s = Session(args, scratch, how="handle", drop_file=door32(comm="2", handle=HANDLE, emulation="0"))
    try:
        s.caller.drain()
        if b"NEEDS A TERMINAL WITH ANSI" not in s.caller.received:
            raise Failure(f"no plain message: {bytes(s.caller.received)!r}")
        if s.wait_for_exit() != 3:
            raise Failure("the exit status is not 3")
    finally:
        s.close()


def door_sys_with_seconds_left(scratch, seconds, name, alias):
    """A DOOR.SYS on node 2 that gives the caller `seconds`; its path."""
    lines = ["0"] * 52
    lines[0], lines[3], lines[9], lines[17], lines[18], lines[19], lines[35] = \
        "COM0:", "2", name, str(seconds), "0", "GR", alias
    path = os.path.join(scratch, "DOOR.SYS")
    with open(path, "w") as f:
        f.write("\r\n".join(lines) + "\r\n")
    return path


def scenario_time_up(args, scratch):
    """DOOR.SYS gives the caller 4 seconds: a warning at once, then goodbye."""
    path = door_sys_with_seconds_left(scratch, 4, "SHORT TIME", "SHORTY")
    s = Session(args, scratch, door_args=[path])
    try:
        s.caller.wait_for_text("ONE MINUTE OF YOUR TIME", timeout=10)
        s.caller.drain(10)
        if "YOUR TIME ON THE BOARD IS UP. GOODBYE!" not in "\n".join(s.caller.rows()):
            raise Failure("no goodbye on the caller's screen:\n" + "\n".join(s.caller.rows()))
        if s.wait_for_exit() != 0 or "time on the board used up" not in s.log_text():
            raise Failure(f"the session did not end as timed out: {s.log_text()!r}")
    finally:
        s.close()


def scenario_session_limit(args, scratch):
    """A caller started as inetd starts one (the connection its standard
    streams, no drop file) is held to --minutes: with --minutes 1 the
    last minute's warning comes at once, though the idle limit is 2
    minutes and no drop file gives a time. That the limit then ends the
    session however the caller types is tested on the door's own clock
    (TheSessionsLimitEndsACallerWhoKeepsTyping in door_frontend_test.cpp),
    and a limit ending a real session, with its goodbye and log line, by
    time-up here (4 s from DOOR.SYS, the same deadline)."""
    if shutil.which("systemd-socket-activate") is None:
        print("systemd-socket-activate is not installed: skipped")
        raise SystemExit(SKIP)
    s = Session(args, scratch, how="socket-activate", telnet=True, door_args=["--minutes", "1", "--idle", "2"])
    try:
        s.caller.wait_for_text("ONE MINUTE OF YOUR TIME ON THE BOARD IS LEFT", timeout=10)
        s.press(DOWN)
        s.hang_up()
        until = time.monotonic() + 10
        while "carrier lost, status 129" not in s.log_text():
            if time.monotonic() > until:
                raise Failure(f"the session did not end as carrier lost: {s.log_text()!r}")
            time.sleep(0.05)
    finally:
        s.close()


def scenario_warning_over_form(args, scratch):
    """The board's last minute: its warning stays on the top row while the
    title goes, the form is drawn whole beneath it and a field animates;
    every other cell is the program's."""
    path = door_sys_with_seconds_left(scratch, 50, "LAST MINUTE", "LATE")
    warning = " ONE MINUTE OF YOUR TIME ON THE BOARD IS LEFT"
    s = Session(args, scratch, door_args=[path])
    try:
        s.caller.wait_for_text(warning, timeout=10)
        s.press(DOWN, ENTER)
        s.wait_for_screen_below_warning(warning)
        s.press(ENTER)
        s.type("ANSI")
        s.wait_for_screen_below_warning(warning)
        s.hang_up()
        if s.wait_for_exit() != 128 + signal.SIGHUP or "carrier lost" not in s.log_text():
            raise Failure(f"the session did not end as carrier lost: {s.log_text()!r}")
    finally:
        s.close()


SCENARIOS = {
    "telnet-socket": scenario_telnet_socket,
    "utf8": scenario_utf8,
    "socket-handle": scenario_socket_handle,
    "socket-activate": scenario_socket_activate,
    "pty": scenario_pty,
    "drop-mid-animation": scenario_drop_mid_animation,
    "no-probe-answer": scenario_no_probe_answer,
    "too-small": scenario_too_small,
    "iac-flood": scenario_iac_flood,
    "sigterm": scenario_sigterm,
    "spool-refused": scenario_spool_refused,
    "no-ansi": scenario_no_ansi,
    "time-up": scenario_time_up,
    "session-limit": scenario_session_limit,
    "warning-over-form": scenario_warning_over_form,
}


if __name__ == "__main__":
    sys.exit(run_scenarios(SCENARIOS, __doc__, "talav-door-"))

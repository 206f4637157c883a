#!/usr/bin/env python3
"""talav in tmux under abuse: it never crashes, never loses a key it
accepted, and gives the terminal back.

  garbage       binary garbage, half escape sequences, cut UTF-8 and control
                bytes, each piece followed by a pause; the pane must end up
                showing what talav-headless shows for the keys that the
                terminal's decoder makes of the same pieces
  burst         10,000 keys pasted at once while the comets fly
  resize-storm  the terminal resized a hundred times while 24 characters
                are animated, too small for the grid part of the time
  hangup        the terminal closed under the program while comets fly and
                keys wait: talav ends at once with the hang-up's status

Uses the tmux harness of tests/frontends/terminal/terminal_e2e.py (a private tmux
server per run, the screen compared with talav-headless, the terminal
settings checked after the run).

usage: terminal_abuse.py --talav PATH --headless PATH --decoder PATH SCENARIO
Exits 77 (skipped) when tmux is not installed.
"""

import argparse
import os
import random
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "lib"))
import tmux_terminal as e2e  # noqa: E402  the pane, the screens and the keys

Failure = e2e.Failure
ENTER, ESC, SPACE, DOWN = e2e.ENTER, e2e.ESC, e2e.SPACE, e2e.DOWN
HANG_UP_STATUS = 128 + signal.SIGHUP


def send_bytes(session, data):
    """Writes raw bytes to the pane's terminal in one piece, as a paste
    without any translation."""
    path = os.path.join(session.scratch, "bytes.bin")
    with open(path, "wb") as f:
        f.write(data)
    session.pane.tmux("load-buffer", "-b", "abuse", path)
    session.pane.tmux("paste-buffer", "-d", "-r", "-b", "abuse", "-t", "t")


def expect_running(session):
    if os.path.exists(session.pane.status_file):
        with open(session.pane.status_file) as f:
            raise Failure(f"talav ended with status {f.read().strip()} under the abuse")
    session.pane.talav_pid()


# ---------------------------------------------------------------- garbage

def garbage_piece(rng):
    """One piece of what a broken line, a confused terminal or a cat on the
    keyboard sends."""
    kinds = [
        lambda: bytes(rng.randrange(256) for _ in range(rng.randint(1, 8))),
        lambda: b"\x1b[" + rng.choice([b"", b"1", b"1;", b"12;5", b"?", b"2" * 40, b"200"]),
        lambda: b"\x1bO",
        lambda: b"\x1b[" + bytes(rng.choice(b"0123456789;") for _ in range(rng.randint(1, 6)))
        + bytes([rng.choice(b"ABCDHFPQRSZ~z@`q")]),
        lambda: rng.choice(["\u00c5", "\u00e9", "\u263a", "\u4e2d", "\u20ac", "\u2593"]).encode()[:rng.randint(1, 3)],
        lambda: bytes([rng.choice([0x80, 0x8F, 0xBF, 0xC0, 0xC1, 0xF5, 0xF8, 0xFE, 0xFF])]),
        lambda: b"\x1b" + bytes([rng.randrange(0x20, 0x7F)]),
        lambda: bytes([rng.choice([0x00, 0x03, 0x08, 0x09, 0x11, 0x13, 0x1A, 0x1C, 0x7F])]),
        lambda: rng.choice([b"\r", b"\x1b[B", b"\x1bOA", b"\x7f", b"ZX"]),
    ]
    return rng.choice(kinds)()


def decoded(decoder, pieces):
    """The key-script keys that the terminal's decoder makes of each piece."""
    run = subprocess.run([decoder], input="".join(p.hex() + "\n" for p in pieces).encode(),
                         capture_output=True, timeout=60, check=True)
    return run.stdout.decode().split("\n")[:len(pieces)]


def scenario_garbage(args, scratch):
    """Garbage in the menu, the form and the editor. Pieces that would give
    the Esc key are left out, so the run stays in the program; every other
    key the garbage makes must reach the program, in order."""
    rng = random.Random(20240501)
    candidates = [garbage_piece(rng) for _ in range(400)]
    pieces, keys = [], []
    for piece, key in zip(candidates, decoded(args.decoder, candidates)):
        if "<Esc>" not in key and len(pieces) < 60:
            pieces.append(piece)
            keys.append(key)
    s = e2e.Session(args, scratch)
    try:
        s.wait_for_screen()
        for piece, key in zip(pieces, keys):
            send_bytes(s, piece)
            s.script += key
            time.sleep(0.2)  # longer than any half sequence waits
        s.wait_for_screen(timeout=180)
        expect_running(s)
        os.kill(s.pane.talav_pid(), signal.SIGTERM)
        e2e.check_restored(s, s.pane.wait_for_exit(), 128 + signal.SIGTERM)
    except Failure as failure:
        raise Failure(f"{failure}\n--- the pieces sent: {[p.hex() for p in pieces]}") from None
    finally:
        s.close()


# ---------------------------------------------------------------- burst

def burst():
    """10,000 keys for a form whose first field is being edited: Enter
    stores it, 2,999 Downs move the selection round and round, Enter opens
    the editor there, and 6,998 spaces and backspaces leave it twelve
    spaces long, never at its limit and never empty, before the last Enter
    stores them. Losing any one key shows: the selection lands on another
    field, or the answer is one space longer or shorter."""
    keys = [("\r", "<Enter>")] + [("\x1b[B", "<Down>")] * 2999 + [("\r", "<Enter>")]
    keys += [(" ", " ")] * 12 + [("\x7f", "<BS>"), (" ", " ")] * 3493 + [("\r", "<Enter>")]
    assert len(keys) == 10000
    return "".join(b for b, _ in keys).encode(), "".join(k for _, k in keys)


def scenario_burst(args, scratch):
    """A burst of 10,000 keys arrives while the comets of the first letter
    fly; every key is handled, in order, and the program goes on."""
    data, script = burst()
    s = e2e.Session(args, scratch)
    try:
        s.wait_for_screen()
        s.press(ENTER)
        s.wait_for_screen()
        s.press(ENTER, e2e.typed("X"))
        send_bytes(s, data)
        s.script += script
        s.wait_for_screen(timeout=300)
        s.press(ESC)  # the form is incomplete: refused
        s.wait_for_screen()
        s.press(SPACE, ESC)
        e2e.check_restored(s, s.pane.wait_for_exit(), 0)
    finally:
        s.close()


# ---------------------------------------------------------------- resize storm

SIZES = [(80, 30), (100, 40), (60, 20), (81, 31), (200, 60), (80, 29), (79, 30), (132, 43), (20, 5), (90, 33)]


def scenario_resize_storm(args, scratch):
    """A hundred resizes while 24 typed characters are animated: no key is
    lost and the grid comes back whole at the end."""
    text = "RESIZED WHILE ANIMATING!"
    assert len(text) == 24
    s = e2e.Session(args, scratch)
    try:
        s.wait_for_screen()
        s.press(DOWN, ENTER)
        s.wait_for_screen()
        s.press(ENTER)
        s.wait_for_screen()
        s.paste(text)
        for n in range(100):
            s.pane.resize(*SIZES[n % len(SIZES)])
            time.sleep(0.05)
        expect_running(s)
        s.pane.resize(80, 30)
        s.wait_for_screen(timeout=120)
        s.press(ENTER, ESC)
        s.wait_for_screen()
        s.press(SPACE, ESC)
        e2e.check_restored(s, s.pane.wait_for_exit(), 0)
    finally:
        s.close()


# ---------------------------------------------------------------- hang-up

def recorded_talav(args, scratch):
    """talav started through record_end.py, which notes how it ended in
    the file "ended" even when the terminal is gone."""
    ended = os.path.join(scratch, "ended")
    launcher = os.path.join(scratch, "talav-recorded")
    recorder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "record_end.py")
    with open(launcher, "w") as f:
        f.write(f"#!/bin/sh\nexec {shlex.quote(sys.executable)} {shlex.quote(recorder)} "
                f"{shlex.quote(ended)} {shlex.quote(args.talav)}\n")
    os.chmod(launcher, 0o755)
    return launcher, ended


def wait_for_file(path, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(path):
            with open(path) as f:
                return f.read()
        time.sleep(0.05)
    return None


def scenario_hangup(args, scratch):
    """The terminal goes away (its tmux pane is killed) while the comets
    fly and pasted keys wait: talav ends at once with the hang-up's status,
    without a crash, a hang or a sanitizer's report."""
    launcher, ended_file = recorded_talav(args, scratch)
    s = e2e.Session(args, scratch, talav=launcher)
    try:
        s.wait_for_screen()
        s.press(ENTER, ENTER)
        s.wait_for_screen()
        s.paste("COMETS IN FLIGHT")
        s.pane.wait_until(lambda: None if s.pane.text()[0].strip() else "no comet", "waiting for the comets", 10)
        send_bytes(s, burst()[0])
        s.pane.tmux("kill-pane", "-t", "t")
        ended = wait_for_file(ended_file, 20)
        if ended is None:
            raise Failure("talav still runs 20 s after its terminal was closed")
        # The hang-up ends the run through talav's own handling, also when
        # the closing terminal sends it more than once.
        if ended != f"exit {HANG_UP_STATUS}":
            raise Failure(f"talav ended with {ended}, should end with status {HANG_UP_STATUS}")
    finally:
        s.close()


SCENARIOS = {
    "garbage": scenario_garbage,
    "burst": scenario_burst,
    "resize-storm": scenario_resize_storm,
    "hangup": scenario_hangup,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--talav", required=True)
    parser.add_argument("--headless", required=True)
    parser.add_argument("--decoder", required=True)
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    args = parser.parse_args()
    args.talav, args.headless = os.path.abspath(args.talav), os.path.abspath(args.headless)
    if shutil.which("tmux") is None:
        print("tmux is not installed: skipped")
        return e2e.SKIP
    with tempfile.TemporaryDirectory(prefix="talav-abuse-", dir="/tmp") as scratch:
        try:
            SCENARIOS[args.scenario](args, scratch)
        except Failure as failure:
            print(f"FAIL {args.scenario}: {failure}")
            return 1
    print(f"ok {args.scenario}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""talav in a real terminal, driven as a person would drive it.

Each scenario starts talav inside a private tmux server (its own socket in a
temporary directory, so parallel runs never meet), sends keys with
send-keys or paste-buffer, and reads the pane with capture-pane. What the
pane shows is compared with what talav-headless shows for the same keys, so
the terminal must show exactly the cells of the console, centred, in the
colours of the terminal's depth. A shell wrapper around talav records the
exit status and the terminal settings before and after, so every way out
can be checked for a terminal given back as it was.

usage: terminal_e2e.py --talav PATH --headless PATH SCENARIO
Exits 77 (skipped) when tmux is not installed.
"""

import argparse
import os
import re
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "lib"))
from screens import *  # noqa: E402,F401,F403  the screens, the colours, the keys
from tmux_terminal import *  # noqa: E402,F401,F403  the pane, its cells and the terminal given back


def scenario_title(args, scratch):
    """The title, centred in a larger terminal, with the marker moving; a
    non-UTF-8 locale falls back to C.UTF-8, so the glyphs are right."""
    s = Session(args, scratch, size=(100, 40), env={"LANG": "C", "LC_ALL": "C"})
    try:
        snapshot = s.wait_for_screen()
        marker_row = s.pane.text()[(40 - 25) // 2 + 20]
        if marker_row[10 + 19] != "\u25a0":
            raise Failure(f"no marker in column 20 of row 21: {marker_row!r}")
        if snapshot.cell_colours(20, 19)[0] != 4:
            raise Failure("the marker is not red in the headless run either")
        s.press(DOWN)
        s.wait_for_screen()
        s.press(UP, UP)
        s.wait_for_screen()
        s.press(ESC)
        check_restored(s, s.pane.wait_for_exit(), 0)
    finally:
        s.close()


def scenario_colours(depth, term, env=None):
    def run(args, scratch):
        """Title and form in the colours of one terminal depth."""
        s = Session(args, scratch, depth=depth, term=term, env=env)
        try:
            s.wait_for_screen()
            s.press(DOWN, ENTER)
            s.wait_for_screen()
            s.press(ENTER, typed("Q"))
            s.wait_for_screen()
            s.press(ENTER, ESC)
            s.wait_for_screen()  # the refusal, in dark grey
            s.press(SPACE, ESC)
            check_restored(s, s.pane.wait_for_exit(), 0)
        finally:
            s.close()
    return run


def scenario_artist(args, scratch):
    """The worked artist application typed with the comets, its closing
    screen and the file's 50 bytes; then Esc back to the shell."""
    answers = ["XYZ", "ABC DEF", "555-0100", "VGA", "12", "2 YEARS"]
    s = Session(args, scratch)
    try:
        s.wait_for_screen()
        s.press(DOWN, ENTER)
        s.wait_for_screen()
        saw_comet = False
        for answer in answers:
            s.press(ENTER, typed(answer))
            until = time.monotonic() + 0.3
            while time.monotonic() < until and not saw_comet:
                lines = s.pane.text()
                saw_comet = bool(lines[0].strip() or lines[29].strip())
            s.press(ENTER)
            s.wait_for_screen(timeout=60)
            s.press(DOWN)
        if not saw_comet:
            raise Failure("no comet was seen on the top or bottom row while typing")
        s.press(ESC)
        s.wait_for_screen()
        with open(os.path.join(s.work.encode(), APPLICATION_FILE), "rb") as f:
            written = f.read()
        wanted = b"".join(line + b"\r\n" for line in [b"ARTIST"] + [a.encode() for a in answers])
        if written != wanted or len(written) != 50:
            raise Failure(f"the application file holds {written!r}, should hold {wanted!r}")
        s.press(SPACE)
        s.wait_for_screen()
        s.press(ESC)
        check_restored(s, s.pane.wait_for_exit(), 0)
    finally:
        s.close()


def scenario_escape(args, scratch):
    """Ctrl+C is a key like any other; Esc in the menu ends with status 0."""
    s = Session(args, scratch)
    try:
        s.wait_for_screen()
        s.press(DOWN, Key("C-c", "<x03>"))
        time.sleep(0.5)
        if os.path.exists(s.pane.status_file):
            raise Failure("Ctrl+C ended talav")
        s.wait_for_screen()  # a new pass: the marker back on row 21
        s.press(ESC)
        check_restored(s, s.pane.wait_for_exit(), 0)
    finally:
        s.close()


def scenario_paste(args, scratch):
    """24 characters pasted at once into a field all arrive, in order."""
    text = "PASTED<AT>ONCE:24 CHARS!"
    assert len(text) == 24
    s = Session(args, scratch)
    try:
        s.wait_for_screen()
        s.press(ENTER, ENTER)
        s.wait_for_screen()
        s.paste(text)
        s.wait_for_screen(timeout=90)
        s.press(ENTER)
        s.wait_for_screen()
        s.press(ESC, SPACE, ESC)
        check_restored(s, s.pane.wait_for_exit(), 0)
    finally:
        s.close()


def scenario_closing_beside(args, scratch):
    """Started in an empty directory, talav shows the closing screen that
    lies beside it, the one for a person at the machine, although the
    door's own closing screens lie in door/ there too."""
    beside = os.path.dirname(args.talav)
    if not all(os.path.isfile(os.path.join(beside, name)) for name in IMAGES + ("door/DIST.BSV",)):
        print("the build's screens are not beside talav: skipped")
        raise SystemExit(SKIP)
    s = Session(args, scratch, with_images=False)
    s.images = beside
    try:
        s.wait_for_screen()
        s.press(DOWN, DOWN, ENTER)
        s.wait_for_screen()
        for answer in "ABCDE":
            s.press(ENTER, typed(answer), ENTER, DOWN)
        s.wait_for_screen(timeout=60)
        s.press(ESC)
        s.wait_for_screen()
        shown = "\n".join(s.pane.text())
        if "IN THE CURRENT DIRECTORY" not in shown or "HAS REACHED" in shown:
            raise Failure("not the closing screen for a person at the machine:\n" + shown)
        s.press(SPACE)
        s.wait_for_screen()
        s.press(ESC)
        check_restored(s, s.pane.wait_for_exit(), 0)
    finally:
        s.close()


def notice_problem(pane, size):
    lines = pane.text()
    columns, rows = pane.size
    wanted = [("Terminal too small", (rows - 2) // 2), ("needs " + size, (rows - 2) // 2 + 1)]
    for text, row in wanted:
        column = (columns - len(text)) // 2
        if lines[row][column:column + len(text)] != text:
            return f"row {row + 1} should show {text!r} from column {column + 1}: {lines[row]!r}"
    return None


def scenario_resize(args, scratch):
    """A terminal too small for the grid shows a notice naming the size
    needed; the program goes on, and the grid comes back whole."""
    s = Session(args, scratch)
    try:
        s.wait_for_screen()
        s.press(DOWN, ENTER)
        s.wait_for_screen()
        s.pane.resize(60, 20)
        s.pane.wait_until(lambda: notice_problem(s.pane, "80\u00d730"), "waiting for the notice")
        s.press(DOWN)  # keys still count while the grid cannot be seen
        time.sleep(0.3)
        s.pane.resize(80, 30)
        s.wait_for_screen()
        s.press(ESC, SPACE)  # refused, back to the title in 80x25
        s.wait_for_screen()
        s.pane.resize(80, 25)
        s.wait_for_screen()
        s.pane.resize(80, 24)
        s.pane.wait_until(lambda: notice_problem(s.pane, "80\u00d725"), "waiting for the notice")
        s.pane.resize(90, 27)
        s.wait_for_screen()
        s.pane.resize(80, 30)
        s.wait_for_screen()
        s.press(ESC)
        check_restored(s, s.pane.wait_for_exit(), 0)
    finally:
        s.close()


def lonely_talav(args, scratch):
    """A copy of talav with no screen images anywhere it looks."""
    directory = os.path.join(scratch, "bin")
    os.mkdir(directory)
    return shutil.copy(args.talav, directory)


FILE_NOT_FOUND = "File not found in module TALAV    at address 1A2F:0163"


def scenario_missing_image(args, scratch):
    """A missing title image stops with its message and waits for a key;
    the message stays in the shell after the terminal is given back."""
    s = Session(args, scratch, with_images=False, talav=lonely_talav(args, scratch))
    try:
        s.pane.wait_for_text(FILE_NOT_FOUND, "Hit any key to return to system")
        time.sleep(1.0)  # past the pause that keeps early keys from dismissing it
        s.pane.press(typed("x"))
        check_restored(s, s.pane.wait_for_exit(), 53)
        lines = s.pane.text()
        at = lines.index("shell before talav")
        if lines[at + 1:at + 3] != [FILE_NOT_FOUND, "shell after talav"]:
            raise Failure("the message is not left in the shell:\n" + "\n".join(lines))
    finally:
        s.close()


def scenario_signal(number, where):
    def run(args, scratch):
        """A signal ends talav with 128 + its number and the terminal restored."""
        lonely = where == "fatal stop"
        s = Session(args, scratch, with_images=not lonely, talav=lonely_talav(args, scratch) if lonely else args.talav)
        try:
            if where == "fatal stop":
                s.pane.wait_for_text("Hit any key to return to system")
                time.sleep(1.0)
            elif where == "menu":
                s.wait_for_screen()
            elif where == "form":
                s.wait_for_screen()
                s.press(DOWN, ENTER)
                s.wait_for_screen()
            elif where == "comets":
                s.wait_for_screen()
                s.press(ENTER, ENTER)
                s.wait_for_screen()
                s.paste("COMETS IN FLIGHT")
                s.pane.wait_until(lambda: None if s.pane.text()[0].strip() else "no comet",
                                  "waiting for the comets", 10)
            os.kill(s.pane.talav_pid(), number)
            check_restored(s, s.pane.wait_for_exit(), 128 + number)
            if lonely and FILE_NOT_FOUND not in s.pane.text():
                raise Failure("the stop's message is not left in the shell")
        finally:
            s.close()
    return run


SCENARIOS = {
    "title": scenario_title,
    "colours-256": scenario_colours("256", "tmux-256color"),
    "colours-direct": scenario_colours("direct", "tmux-direct"),
    "colours-truecolor": scenario_colours("direct", "tmux-256color", {"COLORTERM": "truecolor"}),
    "colours-8": scenario_colours("8", "screen"),
    "artist": scenario_artist,
    "escape": scenario_escape,
    "paste": scenario_paste,
    "resize": scenario_resize,
    "missing-image": scenario_missing_image,
    "closing-beside": scenario_closing_beside,
    "sigterm-form": scenario_signal(signal.SIGTERM, "form"),
    "sighup-comets": scenario_signal(signal.SIGHUP, "comets"),
    "sigint-fatal-stop": scenario_signal(signal.SIGINT, "fatal stop"),
    "sigquit-menu": scenario_signal(signal.SIGQUIT, "menu"),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--talav", required=True)
    parser.add_argument("--headless", required=True)
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    args = parser.parse_args()
    args.talav, args.headless = os.path.abspath(args.talav), os.path.abspath(args.headless)
    if shutil.which("tmux") is None:
        print("tmux is not installed: skipped")
        return SKIP
    with tempfile.TemporaryDirectory(prefix="talav-term-", dir="/tmp") as scratch:
        try:
            SCENARIOS[args.scenario](args, scratch)
        except Failure as failure:
            print(f"FAIL {args.scenario}: {failure}")
            return 1
    print(f"ok {args.scenario}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

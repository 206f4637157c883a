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

SKIP = 77
IMAGES = ("TALAV.BSV", "TALAVN.BSV", "DIST.BSV")
APPLICATION_FILE = b"T\x8fL\x8fV.APP"

# The PC colours as the terminal must show them at each depth.
VGA = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170), (170, 85, 0),
       (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255), (255, 85, 85),
       (255, 85, 255), (255, 255, 85), (255, 255, 255)]
NEAREST_256 = [16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231]
ANSI = [0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15]


class Failure(Exception):
    pass


# ---------------------------------------------------------------- images

def write_image(path, cells):
    with open(path, "wb") as f:
        f.write(bytes([0xFD]) + struct.pack("<HHH", 0xB800, 0, 4000) + bytes(cells))


def text_screen(rows, default_attribute=0x07):
    """4000 bytes of a text screen holding rows {row: (text, attribute)}."""
    cells = bytearray()
    for row in range(1, 26):
        text, attribute = rows.get(row, ("", default_attribute))
        for column in range(80):
            cells += bytes([ord(text[column]) if column < len(text) else 0x20, attribute])
    return cells


def make_images(directory):
    """Stand-ins for the bundled screens, with every kind of colour cell."""
    title = {
        2: ("  TALAV RECRUITING", 0x1E),         # yellow on blue
        4: ("  BROWN IS NOT DARK YELLOW", 0x06),
        6: ("  BLINKING LIGHT RED", 0x8C),
        8: ("  BLACK ON LIGHT GREY", 0x70),
        21: (" " * 20 + " PROGRAMMER", 0x0B),
        22: (" " * 20 + " ARTIST", 0x0D),
        23: (" " * 20 + " DISTRIBUTION SITE", 0x0A),
        25: ("  ARROWS TO CHOOSE, ENTER TO APPLY, ESC TO LEAVE", 0x08),
    }
    write_image(os.path.join(directory, "TALAV.BSV"), text_screen(title))
    write_image(os.path.join(directory, "TALAVN.BSV"), text_screen({5: ("  THANK YOU, ARTIST", 0x0F)}))
    write_image(os.path.join(directory, "DIST.BSV"), text_screen({5: ("  THANK YOU, SYSOP", 0x0E)}))


def provide_images(talav, directory):
    """The build's images when it has made them, else the stand-ins."""
    beside = os.path.dirname(os.path.abspath(talav))
    if all(os.path.isfile(os.path.join(beside, name)) for name in IMAGES):
        for name in IMAGES:
            shutil.copy(os.path.join(beside, name), directory)
    else:
        make_images(directory)


# ---------------------------------------------------------------- talav-headless

class Snapshot:
    def __init__(self, text):
        lines = text.split("\n")
        start = max(i for i, line in enumerate(lines) if line.startswith("Screen "))
        _, mode, rows, _, _, _ = lines[start].split()
        self.mode, self.rows = int(mode), int(rows)
        self.glyphs = [line.replace("\u00a0", " ") for line in lines[start + 1:start + 1 + self.rows]]
        hex_lines = lines[start + 1 + self.rows:start + 1 + 2 * self.rows]
        self.colours = [[int(line[i:i + 2], 16) for i in range(0, 160, 2)] for line in hex_lines]

    def cell_colours(self, row, column):
        """(foreground, background, blink) of a cell, rows and columns from 0."""
        value = self.colours[row][column]
        if self.mode == 12:
            return value, 0, False
        return value & 15, (value >> 4) & 7, bool(value & 0x80)


def headless_snapshot(headless, images, script, scratch):
    """The screen talav-headless shows once it has handled every key."""
    directory = tempfile.mkdtemp(dir=scratch)
    for name in IMAGES:
        if os.path.exists(os.path.join(images, name)):
            shutil.copy(os.path.join(images, name), directory)
    run = subprocess.run([headless], input=script.encode("utf-8"), cwd=directory, capture_output=True, timeout=60)
    return Snapshot(run.stdout.decode("utf-8"))


# ---------------------------------------------------------------- keys

class Key:
    """A key as tmux sends it and as a key script names it."""

    def __init__(self, tmux, script, literal=False):
        self.tmux, self.script, self.literal = tmux, script, literal


UP, DOWN = Key("Up", "<Up>"), Key("Down", "<Down>")
ENTER, ESC, SPACE = Key("Enter", "<Enter>"), Key("Escape", "<Esc>"), Key("Space", " ")


def typed(text):
    return Key(text, text.replace("<", "<lt>"), literal=True)


# ---------------------------------------------------------------- the terminal

SGR = re.compile(r"\x1b\[([0-9;:]*)m")


class Style:
    def __init__(self):
        self.reset()

    def reset(self):
        self.fg, self.bg, self.bold, self.blink = None, None, False, False

    def apply(self, parameters):
        values = [int(p) if p else 0 for p in re.split("[;:]", parameters)] if parameters else [0]
        i = 0
        while i < len(values):
            v = values[i]
            if v == 0:
                self.reset()
            elif v == 1:
                self.bold = True
            elif v == 22:
                self.bold = False
            elif v == 5:
                self.blink = True
            elif v == 25:
                self.blink = False
            elif 30 <= v <= 37:
                self.fg = ("index", v - 30)
            elif 90 <= v <= 97:
                self.fg = ("index", v - 90 + 8)
            elif 40 <= v <= 47:
                self.bg = ("index", v - 40)
            elif 100 <= v <= 107:
                self.bg = ("index", v - 100 + 8)
            elif v == 39:
                self.fg = None
            elif v == 49:
                self.bg = None
            elif v in (38, 48):
                if values[i + 1] == 5:
                    colour, i = ("index", values[i + 2]), i + 2
                else:
                    colour, i = ("rgb",) + tuple(values[i + 2:i + 5]), i + 4
                if v == 38:
                    self.fg = colour
                else:
                    self.bg = colour
            i += 1


def styled_cells(capture):
    """Rows of (character, fg, bg, bold, blink) from capture-pane -p -e."""
    style = Style()
    rows = []
    for line in capture.split("\n"):
        cells = []
        position = 0
        for match in SGR.finditer(line + "\x1b[m"):
            for ch in line[position:match.start()]:
                cells.append((ch, style.fg, style.bg, style.bold, style.blink))
            if match.start() < len(line):
                style.apply(match.group(1))
            position = match.end()
        rows.append(cells)
    return rows


def expected_colour(depth, pc):
    """How tmux records PC colour pc at a depth: ("index", n) or ("rgb", r, g, b)."""
    if depth == "direct":
        return ("rgb",) + ((1, 0, 0) if pc == 0 else VGA[pc])
    if depth == "256":
        return ("index", NEAREST_256[pc])
    return ("index", ANSI[pc] & 7)


class Pane:
    """One tmux server with one pane running talav inside a shell wrapper."""

    def __init__(self, scratch, work, talav, term="tmux-256color", size=(80, 30), env=None):
        self.scratch, self.work, self.size = scratch, work, size
        self.socket = os.path.join(scratch, "tmux.socket")
        self.config = os.path.join(scratch, "tmux.conf")
        with open(self.config, "w") as f:
            f.write(f"set -g default-terminal {term}\nset -g status off\nset -g remain-on-exit on\n"
                    "set -g history-limit 100\n")
        self.status_file = os.path.join(scratch, "status")
        wrapper = os.path.join(scratch, "wrapper.sh")
        with open(wrapper, "w") as f:
            f.write(f"""echo "shell before talav"
stty -g > {shlex.quote(os.path.join(scratch, 'stty.before'))}
{shlex.quote(talav)}
echo $? > {shlex.quote(self.status_file)}.new && mv {shlex.quote(self.status_file)}.new {shlex.quote(self.status_file)}
stty -g > {shlex.quote(os.path.join(scratch, 'stty.after'))}
echo "shell after talav"
exec sleep 3600
""")
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("TMUX")}
        self.env.setdefault("LANG", "C.UTF-8")
        self.env.pop("COLORTERM", None)
        self.env.update(env or {})
        self.tmux("new-session", "-d", "-x", str(size[0]), "-y", str(size[1]), "-s", "t", "-c", work,
                  "sh " + shlex.quote(wrapper))

    def tmux(self, *args):
        run = subprocess.run(["tmux", "-u", "-S", self.socket, "-f", self.config, *args], env=self.env,
                             capture_output=True, timeout=30)
        if run.returncode != 0:
            raise Failure(f"tmux {' '.join(args)}: {run.stderr.decode(errors='replace')}")
        return run.stdout.decode("utf-8", errors="replace")

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], env=self.env, capture_output=True)

    # what the pane shows

    def text(self):
        lines = self.tmux("capture-pane", "-p", "-t", "t").split("\n")
        return (lines + [""] * self.size[1])[:self.size[1]]

    def styled(self):
        return styled_cells(self.tmux("capture-pane", "-p", "-e", "-t", "t"))

    def flags(self):
        return self.tmux("display-message", "-p", "-t", "t",
                         "#{alternate_on} #{cursor_flag} #{keypad_cursor_flag} #{keypad_flag}").strip()

    def talav_pid(self):
        shell = int(self.tmux("display-message", "-p", "-t", "t", "#{pane_pid}").strip())
        with open(f"/proc/{shell}/task/{shell}/children") as f:
            children = f.read().split()
        if not children:
            raise Failure("talav is not running")
        return int(children[0])

    # keys

    def press(self, *keys):
        for key in keys:
            if key.literal:
                self.tmux("send-keys", "-t", "t", "-l", key.tmux)
            else:
                self.tmux("send-keys", "-t", "t", key.tmux)
            if key is ESC:
                time.sleep(0.1)  # so that the next key is not read as Alt with it

    def paste(self, text):
        self.tmux("set-buffer", text)
        self.tmux("paste-buffer", "-t", "t")

    def resize(self, columns, rows):
        self.tmux("resize-window", "-t", "t", "-x", str(columns), "-y", str(rows))
        self.size = (columns, rows)

    # waiting

    def wait_until(self, condition, what, timeout=30.0):
        deadline = time.monotonic() + timeout
        while True:
            problem = condition()
            if problem is None:
                return
            if time.monotonic() > deadline:
                raise Failure(f"{what}: {problem}\n--- the pane shows:\n" + "\n".join(self.text()))
            time.sleep(0.05)

    def wait_for_text(self, *texts, timeout=30.0):
        def condition():
            shown = "\n".join(self.text())
            missing = [t for t in texts if t not in shown]
            return f"missing {missing}" if missing else None
        self.wait_until(condition, "waiting for text", timeout)

    def wait_for_exit(self, timeout=30.0):
        self.wait_until(lambda: None if os.path.exists(self.status_file) else "talav still runs",
                        "waiting for talav to end", timeout)
        with open(self.status_file) as f:
            return int(f.read())


def grid_problem(pane, snapshot, depth):
    """Why the pane does not show the snapshot's grid, centred, or None."""
    columns, rows = pane.size
    top, left = (rows - snapshot.rows) // 2, (columns - 80) // 2
    lines = pane.text()
    for r in range(rows):
        line = lines[r] if r < len(lines) else ""
        if top <= r < top + snapshot.rows:
            wanted = snapshot.glyphs[r - top]
            if depth == "8":
                # a glyph in its own background colour is a space there
                wanted = "".join(" " if fg == bg else ch for ch, (fg, bg, _) in
                                 zip(wanted, (snapshot.cell_colours(r - top, c) for c in range(80))))
            shown, wanted = line[left:left + 80].rstrip(), wanted.rstrip()
            if shown != wanted:
                return f"grid row {r - top + 1}: shows {shown!r}, should show {wanted!r}"
            if line[:left].strip() or line[left + 80:].strip():
                return f"terminal row {r + 1}: something outside the grid: {line!r}"
        elif line.strip():
            return f"terminal row {r + 1} is outside the grid but shows {line!r}"
    if depth is None:
        return None
    styled = pane.styled()
    black = expected_colour(depth, 0)
    for r in range(rows):
        cells = styled[r] if r < len(styled) else []
        for c, (ch, fg, bg, bold, blink) in enumerate(cells):
            inside = top <= r < top + snapshot.rows and left <= c < left + 80
            if not inside:
                if bg != black:
                    return f"terminal cell {r + 1},{c + 1} outside the grid has background {bg}, not black"
                continue
            pc_fg, pc_bg, pc_blink = snapshot.cell_colours(r - top, c - left)
            where = f"grid cell {r - top + 1},{c - left + 1} ({ch!r}, PC colours {pc_fg} on {pc_bg})"
            if bg != expected_colour(depth, pc_bg):
                return f"{where}: background {bg}, should be {expected_colour(depth, pc_bg)}"
            if ch == " ":
                continue
            if fg != expected_colour(depth, pc_fg):
                return f"{where}: foreground {fg}, should be {expected_colour(depth, pc_fg)}"
            if blink != pc_blink:
                return f"{where}: blink is {blink}, should be {pc_blink}"
            if depth == "8" and bold != (pc_fg >= 8):
                return f"{where}: bold is {bold}, should be {pc_fg >= 8}"
    return None


class Session:
    """A run of talav in a pane, next to the key script that mirrors it."""

    def __init__(self, args, scratch, depth="256", with_images=True, **pane_options):
        self.args, self.scratch, self.depth = args, scratch, depth
        self.work = os.path.join(scratch, "work")
        os.mkdir(self.work)
        if with_images:
            provide_images(args.talav, self.work)
        self.images = self.work
        self.script = ""
        self.pane = Pane(scratch, self.work, pane_options.pop("talav", args.talav), **pane_options)

    def press(self, *keys):
        self.pane.press(*keys)
        self.script += "".join(k.script for k in keys)

    def paste(self, text):
        self.pane.paste(text)
        self.script += text.replace("<", "<lt>")

    def expected(self):
        return headless_snapshot(self.args.headless, self.images, self.script, self.scratch)

    def wait_for_screen(self, timeout=30.0, colours=True):
        snapshot = self.expected()
        depth = self.depth if colours else None
        self.pane.wait_until(lambda: grid_problem(self.pane, snapshot, depth),
                             f"waiting for the screen after {self.script!r}", timeout)
        return snapshot

    def close(self):
        self.pane.close()


def check_restored(session, status, wanted_status):
    pane = session.pane
    if status != wanted_status:
        raise Failure(f"exit status {status}, should be {wanted_status}")
    pane.wait_for_text("shell after talav")
    with open(os.path.join(session.scratch, "stty.before")) as before, \
            open(os.path.join(session.scratch, "stty.after")) as after:
        if before.read() != after.read():
            raise Failure("the terminal settings differ after talav")
    if pane.flags() != "0 1 0 0":
        raise Failure(f"alternate screen, cursor, keypad modes after talav: {pane.flags()}, should be 0 1 0 0")
    shown = "\n".join(pane.text())
    if "shell before talav" not in shown:
        raise Failure("the shell's screen did not come back:\n" + shown)
    last = [row for row in pane.styled() if "".join(c[0] for c in row).startswith("shell after talav")]
    if not last or any(c[1:] != (None, None, False, False) for c in last[0]):
        raise Failure("the shell's text after talav is not in the terminal's own colours")


# ---------------------------------------------------------------- scenarios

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

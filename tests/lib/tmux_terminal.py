"""talav in a private tmux server: its pane read back as styled cells,
compared with a snapshot, and the terminal checked as given back."""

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

from screens import *  # noqa: F401,F403  the screens, the colours, the keys

import failure_report  # noqa: E402,F401  a failure says which program failed, and how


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

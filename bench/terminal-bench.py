#!/usr/bin/env python3
"""How talav behaves in a terminal: a measurement, not a test.

Runs talav on a pseudo-terminal of its own (80x30) for each TERM and reports
  - wakeups per second while it waits for a key on the title and on the
    form (voluntary + involuntary context switches from /proc/PID/status),
  - the latency from a key on the form to the first byte written,
  - the bytes it writes for one animated keystroke, beside the ideal,
  - how long one keystroke's animation takes, key to last byte.

The ideal is computed from talav-headless's trace of the same keys: the
trace is replayed on a model of the console, a frame is taken at every
Pause and at every wait for a key, and each frame is priced at the cells
that differ from the frame before, reached by the cheapest of the
terminal's own cursor moves (or by writing again cells that are already
right in the current colours), with the terminal's own colour sequences
wherever the colours change: one SGR sequence holding the parameters of
setaf/setab, bold and blink that change (after a 0 where an attribute goes
off), a blank cell needing only its background.

usage: bench/terminal-bench.py [--talav build/default/bin/talav]
           [--headless build/default/bin/talav-headless]
           [--term xterm-256color --term linux ...] [--idle-seconds 10] [--keys 12] [--breakdown]
"""

import argparse
import fcntl
import json
import os
import pty
import select
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "lib"))
import screens  # noqa: E402  (the stand-in screen images, the colour tables)

TERMS = ["xterm-256color", "tmux-256color", "xterm-direct", "linux"]
ROWS, COLUMNS = 30, 80
LATENCY_KEYS = 20
DOWN, UP = b"\x1b[B", b"\x1b[A"


# ---------------------------------------------------------------- talav on a pty

class Terminal:
    """talav on a pseudo-terminal, with every byte it writes counted and
    the time of the first byte after each key noted."""

    def __init__(self, talav, term, work):
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(work)
            os.environ["TERM"] = term
            os.environ.pop("COLORTERM", None)
            os.execv(talav, [talav])
        self.pid, self.fd = pid, fd
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        self.received = 0
        self.recording = None  # a bytearray while the bytes are kept
        self.last_output = time.monotonic()
        self.first_after_send = None
        self.sent_at = None
        self.lock = threading.Lock()
        self.running = True
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        while self.running:
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if not ready:
                continue
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                return
            now = time.monotonic()
            if not data:
                return
            with self.lock:
                self.received += len(data)
                if self.recording is not None:
                    self.recording += data
                self.last_output = now
                if self.sent_at is not None and self.first_after_send is None:
                    self.first_after_send = now

    def send(self, data):
        """Sends keys; returns when they were sent."""
        with self.lock:
            self.first_after_send = None
            self.sent_at = time.monotonic()
        os.write(self.fd, data)
        return self.sent_at

    def settle(self, since=None, quiet=0.3, timeout=20.0):
        """Waits for output after `since`, then until nothing has been
        written for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                started = since is None or self.last_output > since
                if started and time.monotonic() - self.last_output >= quiet:
                    return
            time.sleep(0.02)
        raise RuntimeError("talav kept writing")

    def context_switches(self):
        total = 0
        with open(f"/proc/{self.pid}/status") as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
        return total

    def wakeups_per_second(self, seconds):
        before, clock = self.context_switches(), time.monotonic()
        time.sleep(seconds)
        return (self.context_switches() - before) / (time.monotonic() - clock)

    def close(self):
        self.send(b"\x1b")
        time.sleep(0.2)
        self.send(b" \x1b")
        time.sleep(0.2)
        try:
            os.kill(self.pid, 15)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        self.running = False


# ---------------------------------------------------------------- the terminal's own strings

def terminal_strings(term):
    """The strings of `term` that the pricing needs, from its terminfo
    entry, through a child process (curses reads one entry per process)."""
    code = r"""
import curses, json, sys
curses.setupterm(sys.argv[1], 1)
def s(name, *args):
    cap = curses.tigetstr(name)
    if cap is None:
        return None
    return (curses.tparm(cap, *args) if args else cap).decode("latin-1")
out = {"colors": curses.tigetnum("colors"), "ccc": curses.tigetflag("ccc") == 1}
for name in ("sgr0", "bold", "blink", "cr", "cuf1", "cub1", "cud1", "cuu1", "home"):
    out[name] = s(name)
out["cup"] = [[s("cup", r, c) for c in range(90)] for r in range(40)]
for name in ("cuf", "cub", "cud", "cuu"):
    out[name] = [None] + [s(name, n) for n in range(1, 90)]
numbers = [int(n) for n in sys.argv[2:]]
out["setaf"] = {n: s("setaf", n) for n in numbers}
out["setab"] = {n: s("setab", n) for n in numbers}
out["setaf8"] = s("setaf", 8)
print(json.dumps(out))
"""
    first = json.loads(subprocess.run([sys.executable, "-c", code, term], capture_output=True, text=True,
                                      check=True).stdout)
    numbers = colour_numbers(first)
    wanted = sorted({n for pair in numbers for n in pair[:2]})
    out = json.loads(subprocess.run([sys.executable, "-c", code, term] + [str(n) for n in wanted],
                                    capture_output=True, text=True, check=True).stdout)
    out["numbers"] = numbers
    return out


def colour_numbers(caps):
    """For each PC colour: (the terminal's colour number, the same, bold),
    as the terminal front end chooses them for this terminal's depth."""
    colors = caps["colors"]
    result = []
    for k in range(16):
        r, g, b = screens.VGA[k]
        if colors >= 1 << 24:
            setaf8 = caps.get("setaf8") or ""
            slots = 8 if ("38:2" in setaf8 or "38;2" in setaf8) else 256
            value = (r << 16) | (g << 8) | b
            if value < slots:
                value |= 1 << 16
            result.append((value, value, False))
        elif caps["ccc"] and colors >= 32:
            result.append((16 + k, 16 + k, False))
        elif colors >= 256:
            result.append((screens.NEAREST_256[k], screens.NEAREST_256[k], False))
        elif colors >= 16:
            result.append((screens.ANSI[k], screens.ANSI[k], False))
        else:
            result.append((screens.ANSI[k] & 7, screens.ANSI[k] & 7, k >= 8))
    return result


# ---------------------------------------------------------------- the console model

def decode_text(body):
    """A trace's text notation back to CP437 bytes: <lt> and <xHH>."""
    out, i = bytearray(), 0
    while i < len(body):
        if body.startswith("<lt>", i):
            out.append(ord("<"))
            i += 4
        elif body.startswith("<x", i) and body[i + 4:i + 5] == ">":
            out.append(int(body[i + 2:i + 4], 16))
            i += 5
        else:
            out.append(ord(body[i]))
            i += 1
    return bytes(out)


class ConsoleModel:
    """The console's display rules, enough to replay a trace."""

    def __init__(self, images):
        self.images = images
        self.mode, self.rows, self.colour = 0, 25, 7
        self.row = self.column = 1
        self.cells = [(0x20, 7)] * (COLUMNS * 30)

    def attribute(self):
        if self.mode == 12:
            return self.colour
        return (self.colour & 15) | (0x80 if self.colour & 16 else 0)

    def blank(self):
        return (0x20, 0) if self.mode == 12 else (0x20, self.attribute())

    def line_break(self):
        self.column = 1
        if self.row >= self.rows - 1:
            bottom = self.rows - 1
            self.cells[:(bottom - 1) * COLUMNS] = self.cells[COLUMNS:bottom * COLUMNS]
            self.cells[(bottom - 1) * COLUMNS:bottom * COLUMNS] = [self.blank()] * COLUMNS
            self.row = bottom
        else:
            self.row += 1

    def put(self, byte):
        if self.column > COLUMNS:
            self.line_break()
        self.cells[(self.row - 1) * COLUMNS + self.column - 1] = (byte, self.attribute())
        self.column += 1

    def perform(self, line):
        name, _, rest = line.partition(" ")
        if name == "SetMode":
            mode = int(rest)
            if mode != self.mode:
                self.mode, self.rows = mode, 30 if mode == 12 else 25
                self.colour = 15 if mode == 12 else 7
                self.cells = [(0x20, 0 if mode == 12 else 7)] * (COLUMNS * 30)
                self.row = self.column = 1
                return True
        elif name == "ClearScreen":
            self.cells[:self.rows * COLUMNS] = [self.blank()] * (self.rows * COLUMNS)
            self.row = self.column = 1
        elif name == "MoveCursor":
            self.row, self.column = (int(n) for n in rest.split())
        elif name == "SetColour":
            self.colour = int(rest)
        elif name == "PrintText":
            text = decode_text(rest[1:-1])
            if len(text) > 81 - self.column and self.column > 1:
                self.line_break()
            for byte in text:
                self.put(byte)
            self.line_break()
        elif name == "LoadScreenImage":
            with open(os.path.join(self.images, decode_text(rest[1:-1]).decode("latin-1")), "rb") as f:
                data = f.read()
            length = struct.unpack("<H", data[5:7])[0]
            payload = data[7:7 + length]
            if self.mode == 0:
                for a in range(0, min(len(payload), 4000) - 1, 2):
                    self.cells[a // 2] = (payload[a], payload[a + 1])
        return False


# ---------------------------------------------------------------- the ideal price

def appearance(mode, cell):
    """(glyph, foreground, background, blink); a blank is (None, None, bg, False)."""
    character, attribute = cell
    fg = attribute & 15
    bg = 0 if mode == 12 else (attribute >> 4) & 7
    blink = mode == 0 and bool(attribute & 0x80)
    if character in (0x00, 0x20, 0xFF) or fg == bg or (mode == 12 and fg == 0):
        return (None, None, bg, False)
    return (character, fg, bg, blink)


class IdealPricer:
    """What a frame costs at the least on a terminal whose contents,
    cursor and colours are known."""

    def __init__(self, caps, top_of):
        self.caps = caps
        self.top_of = top_of  # mode -> (top, left) of the grid
        self.far = None
        self.cursor = None
        self.look = None  # (fg number, bg number, bold, blink)

    def length(self, s):
        return len(s.encode("latin-1")) if s is not None else 10 ** 6

    def glyph_bytes(self, glyph):
        return 1 if glyph is None else len(chr(terminal_e2e_cp437(glyph)).encode("utf-8"))

    def move(self, mode, row, column):
        top, left = self.top_of[mode]
        c = self.caps
        best = self.length(c["cup"][top + row][left + column])
        if self.cursor is None:
            return best
        r0, c0 = self.cursor
        def horizontal(frm, to, r):
            if to == frm:
                return 0
            if to > frm:
                n = to - frm
                cost = self.length(c["cuf1"]) * n if n == 1 else self.length(c["cuf"][n])
                cost = min(cost, self.length(c["cuf1"]) * n)
                rewrite = self.rewrite_cost(mode, r, frm, to)
                return min(cost, rewrite)
            n = frm - to
            back = min(self.length(c["cub1"]) * n, self.length(c["cub"][n]) if n > 1 else self.length(c["cub1"]))
            from_start = self.length(c["cr"]) + (horizontal_from_edge(to, r))
            return min(back, from_start)
        def horizontal_from_edge(to, r):
            if left == 0:
                return horizontal(0, to, r) if to > 0 else 0
            n = left + to
            return min(self.length(c["cuf"][n]), self.length(c["cuf1"]) * n)
        rows = row - r0
        if rows == 0:
            return min(best, horizontal(c0, column, row))
        n = abs(rows)
        one, many = ("cud1", "cud") if rows > 0 else ("cuu1", "cuu")
        vertical = min(self.length(c[one]) * n, self.length(c[many][n]))
        relative = vertical + horizontal(c0, column, row)
        if rows > 0:
            relative = min(relative, 2 * n + horizontal_from_edge(column, row))
        return min(best, relative)

    def rewrite_cost(self, mode, row, frm, to):
        if self.look is None:
            return 10 ** 6
        cost = 0
        for column in range(frm, to):
            glyph, fg, bg, blink = self.far[row * COLUMNS + column]
            if glyph is None:
                if self.number(bg)[1] != self.look[1]:
                    return 10 ** 6
            elif self.want(fg, bg, blink) != self.look:
                return 10 ** 6
            cost += self.glyph_bytes(glyph)
        return cost

    def number(self, pc):
        return self.caps["numbers"][pc]

    def want(self, fg, bg, blink):
        f = self.number(fg)
        return (f[0], self.number(bg)[1], f[2], blink)

    def sgr(self, to):
        """One SGR sequence with the parameters that change, taken from the
        terminal's own setaf/setab (and bold, blink, a reset by 0 where an
        attribute goes off); a sequence not of the form CSI ... m is
        priced whole beside it."""
        c, frm = self.caps, self.look
        parameters, whole = [], 0
        def add(sequence):
            nonlocal whole
            if sequence is None:
                return
            if sequence.startswith("\x1b[") and sequence.endswith("m") and \
                    all(ch in "0123456789;:" for ch in sequence[2:-1]):
                if sequence[2:-1]:
                    parameters.append(sequence[2:-1])
            else:
                whole += self.length(sequence)
        if frm is None or (frm[2] and not to[2]) or (frm[3] and not to[3]):
            parameters.append("0")
            frm = (None, None, False, False)
        if to[2] and not frm[2]:
            add(c["bold"])
        if to[3] and not frm[3]:
            add(c["blink"])
        if to[0] != frm[0]:
            add(c["setaf"][str(to[0])])
        if to[1] != frm[1]:
            add(c["setab"][str(to[1])])
        return whole + (len("\x1b[" + ";".join(parameters) + "m") if parameters else 0)

    def price(self, mode, rows, cells, whole):
        if whole or self.far is None:
            self.far = [None] * (COLUMNS * 30)
            self.cursor = None
        cost = 0
        for index in range(rows * COLUMNS):
            shown = appearance(mode, cells[index])
            if self.far[index] == shown:
                continue
            row, column = divmod(index, COLUMNS)
            if self.cursor != (row, column):
                cost += self.move(mode, row, column)
            glyph, fg, bg, blink = shown
            if glyph is None:
                bg_number = self.number(bg)[1]
                if self.look is None or self.look[1] != bg_number:
                    to = (self.look[0], bg_number, self.look[2], self.look[3]) if self.look else \
                        (self.number(7)[0], bg_number, False, False)
                    cost += self.sgr(to)
                    self.look = to
            else:
                to = self.want(fg, bg, blink)
                cost += self.sgr(to)
                self.look = to
            cost += self.glyph_bytes(glyph)
            self.far[index] = shown
            self.cursor = (row, column + 1) if column + 1 < COLUMNS else None
        return cost


_CP437 = None


def terminal_e2e_cp437(byte):
    """The Unicode code point of a CP437 byte."""
    global _CP437
    if _CP437 is None:
        graphic = ("\u0000☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼")
        high = bytes(range(128, 256)).decode("cp437")
        _CP437 = [ord(ch) for ch in graphic] + list(range(32, 127)) + [ord("⌂")] + [ord(ch) for ch in high]
    return _CP437[byte]


def ideal_bytes_per_key(headless, images, script, caps, letters):
    """The ideal bytes of each animated keystroke of the script's run: the
    frames from the handing over of the letter to the next key wait."""
    run = subprocess.run([headless, "--trace"], input=script.encode(), cwd=images, capture_output=True, timeout=60)
    model = ConsoleModel(images)
    top_of = {0: ((ROWS - 25) // 2, 0), 12: ((ROWS - 30) // 2, 0)}
    pricer = IdealPricer(caps, top_of)
    whole = True
    costs, current = [], None
    for line in run.stdout.decode("latin-1").splitlines():
        if line == "Pause" or line.startswith("PollKey"):
            cost = pricer.price(model.mode, model.rows, model.cells, whole)
            whole = False
            if current is not None:
                current += cost
            if line.startswith("PollKey"):
                if current is not None:
                    costs.append(current)
                    current = None
                key = decode_text(line[len("PollKey \""):-1])
                if len(key) == 1 and key in letters:
                    current = 0
            continue
        whole = model.perform(line) or whole
    return costs


# ---------------------------------------------------------------- one terminal

def breakdown(data):
    """Where the bytes went: SGR sequences, cursor moves, other control
    sequences, and the glyphs themselves."""
    parts = {"SGR": 0, "moves": 0, "other controls": 0, "glyphs": 0}
    i = 0
    while i < len(data):
        b = data[i]
        if b == 0x1B and i + 1 < len(data) and data[i + 1] == ord("["):
            j = i + 2
            while j < len(data) and not 0x40 <= data[j] <= 0x7E:
                j += 1
            kind = "SGR" if data[j:j + 1] == b"m" else "moves" if data[j:j + 1] in (b"H", b"A", b"B", b"C", b"D", b"G", b"d") \
                else "other controls"
            parts[kind] += j + 1 - i
            i = j + 1
        elif b == 0x1B:
            parts["other controls"] += 2
            i += 2
        elif b in (0x0D, 0x0A, 0x08):
            parts["moves"] += 1
            i += 1
        elif b < 0x20:
            parts["other controls"] += 1
            i += 1
        else:
            parts["glyphs"] += 1
            i += 1
    return parts


def measure(args, term, work):
    letters = bytes(ord("A") + n % 26 for n in range(args.keys))
    t = Terminal(os.path.abspath(args.talav), term, work)
    result = {"term": term}
    try:
        t.settle()
        result["title_wakeups"] = t.wakeups_per_second(args.idle_seconds)
        t.settle(t.send(b"\r"))  # the programmer's form
        result["form_wakeups"] = t.wakeups_per_second(args.idle_seconds)
        latencies = []
        for n in range(LATENCY_KEYS):
            sent = t.send(DOWN if n % 2 == 0 else UP)
            t.settle(sent, quiet=0.1)
            with t.lock:
                latencies.append(t.first_after_send - sent)
        result["latency_ms"] = 1000 * statistics.median(latencies)
        result["latency_max_ms"] = 1000 * max(latencies)
        t.settle(t.send(b"\r"))  # the editor on field 1
        sizes, durations = [], []
        with t.lock:
            t.recording = bytearray()
        for letter in letters:
            with t.lock:
                count = t.received
            sent = t.send(bytes([letter]))
            t.settle(sent)
            with t.lock:
                sizes.append(t.received - count)
                durations.append(t.last_output - sent)
        with t.lock:
            result["breakdown"] = {k: v / len(letters) for k, v in breakdown(t.recording).items()}
            t.recording = None
        result["bytes"] = statistics.mean(sizes)
        result["animation_ms"] = 1000 * statistics.mean(durations)
        result["animation_min_ms"] = 1000 * min(durations)
        result["animation_max_ms"] = 1000 * max(durations)
    finally:
        t.close()
    caps = terminal_strings(term)
    keys = "<Enter>" + "".join("<Down>" if n % 2 == 0 else "<Up>" for n in range(LATENCY_KEYS)) + "<Enter>"
    ideal = ideal_bytes_per_key(args.headless, work, keys + letters.decode(), caps, [bytes([b]) for b in letters])
    result["ideal"] = statistics.mean(ideal) if ideal else float("nan")
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--talav", default=os.path.join(HERE, "..", "build", "default", "bin", "talav"))
    parser.add_argument("--headless", default=os.path.join(HERE, "..", "build", "default", "bin", "talav-headless"))
    parser.add_argument("--term", action="append", help="a TERM to measure (repeatable); default: " + ", ".join(TERMS))
    parser.add_argument("--idle-seconds", type=float, default=10.0)
    parser.add_argument("--keys", type=int, default=12)
    parser.add_argument("--breakdown", action="store_true", help="also say where the bytes of a keystroke went")
    args = parser.parse_args()

    print(f"talav on a {COLUMNS}x{ROWS} pseudo-terminal; {args.keys} animated keys into field 1 "
          f"(lengths 1-{args.keys}); idle over {args.idle_seconds:.0f} s; latency over {LATENCY_KEYS} arrow keys")
    print(f"{'TERM':16} {'wakeups/s':>17} {'key to first byte':>20} {'bytes per animated key':>30} "
          f"{'animation per key':>24}")
    print(f"{'':16} {'title':>8} {'form':>8} {'median':>10} {'max':>9} {'talav':>9} {'ideal':>9} {'ratio':>10} "
          f"{'mean':>8} {'min-max':>15}")
    with tempfile.TemporaryDirectory(prefix="talav-bench-") as work:
        screens.provide_images(os.path.abspath(args.talav), work)
        for term in args.term or TERMS:
            r = measure(args, term, work)
            print(f"{term:16} {r['title_wakeups']:8.1f} {r['form_wakeups']:8.1f} {r['latency_ms']:8.2f}ms "
                  f"{r['latency_max_ms']:7.2f}ms {r['bytes']:9.0f} {r['ideal']:9.0f} {r['bytes'] / r['ideal']:9.2f}x "
                  f"{r['animation_ms']:6.0f}ms {r['animation_min_ms']:6.0f}-{r['animation_max_ms']:.0f}ms", flush=True)
            if args.breakdown:
                print(f"{'':16} bytes per key: " + ", ".join(f"{k} {v:.0f}" for k, v in r["breakdown"].items()))


if __name__ == "__main__":
    main()

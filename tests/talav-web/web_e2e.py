#!/usr/bin/env python3
"""talav-web served to Debian's headless Chromium, checked cell by cell.

Each scenario starts talav-web (lighttpd, and one talav --door per
WebSocket started by systemd-socket-activate) on a free loopback port, over http or over https with a
self-signed certificate made here by openssl, and drives the page through
Chromium's DevTools protocol: keys as Chromium types them, taps in a phone's
viewport, screenshots. What xterm.js holds (window.term.buffer: the glyph and
the colour of every cell) is compared with talav-headless for the same keys.

usage: web_e2e.py --web PATH --headless PATH SCENARIO
Exits 77 (skipped) when chromium, lighttpd, systemd-socket-activate, openssl
or python3-websocket is missing.
"""

import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "lib"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "web"))
sys.path.append("/usr/lib/python3/dist-packages")  # Debian's modules, beside another Python
import screens as common  # noqa: E402  the screens and talav-headless's snapshots

SKIP = 77
try:
    import cdp  # noqa: E402  needs python3-websocket
    import make_font  # noqa: E402  needs python3-fonttools
    import websocket  # noqa: E402
except ImportError as missing:
    cdp = None
    MISSING = str(missing)

PSF = "/usr/share/consolefonts/default8x16.psf.gz"
ROLES = {
    "programmer": ("", "PROGRAMMER", ["JANE", "JANE DOE", "555-0199", "C AND ASM", "3 DEMOS", "GOOD"]),
    "artist": ("<Down>", "ARTIST", ["XYZ", "ABC DEF", "555-0100", "VGA", "12", "2 YEARS"]),
    "distsite": ("<Down><Down>", "DIST SITE", ["SYSOP", "MAX", "555-0123", "THE BOARD", "+1 555 0124", "SECRET7"]),
}
PASSWORD = "SECRET7"


class Failure(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# ---------------------------------------------------------------- the service

class Service:
    """talav-web on a free port in a scratch directory, with its own spool."""

    def __init__(self, args, scratch, https=False, extra=()):
        self.args, self.scratch = args, scratch
        self.work = os.path.join(scratch, "work")
        self.spool = os.path.join(scratch, "spool")
        os.makedirs(self.work)  # and the scratch directory above it
        self.port = free_port()
        self.scheme = "https" if https else "http"
        options = ["--listen", f"127.0.0.1:{self.port}", *extra]
        if https:
            cert, key = os.path.join(scratch, "cert.pem"), os.path.join(scratch, "key.pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                            "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                            "-keyout", key, "-out", cert], check=True, capture_output=True)
            options += ["--cert", cert, "--key", key]
        if sanitized(args.web):
            options += ["--memory", "0"]  # the sanitizers' shadow memory is not the session's
        self.log = os.path.join(scratch, "web.log")
        self.process = subprocess.Popen([args.web, *options, "--", "--spool", self.spool],
                                        cwd=self.work, stdout=open(self.log, "wb"), stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    raise Failure(f"talav-web did not listen: {self.log_text()}")
                time.sleep(0.05)

    @property
    def url(self):
        return f"{self.scheme}://127.0.0.1:{self.port}/"

    def log_text(self):
        with open(self.log, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def doors(self):
        """The pids of the talav door sessions below talav-web."""
        children = {}
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open(f"/proc/{entry}/stat") as f:
                        ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                    with open(f"/proc/{entry}/cmdline", "rb") as f:
                        command = f.read().split(b"\0")
                except (OSError, IndexError, ValueError):
                    continue
                children.setdefault(ppid, []).append((int(entry), command))
        found, todo = [], [self.process.pid]
        while todo:
            for pid, command in children.get(todo.pop(), []):
                todo.append(pid)
                if command[0].endswith(b"/talav") and b"--door" in command:
                    found.append(pid)
        return found

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def sanitized(web):
    return common.sanitized(os.path.join(os.path.dirname(os.path.abspath(web)), "talav"))


# ---------------------------------------------------------------- the page's cells

READ_CELLS = """(() => {
  const b = term.buffer.active, rows = [];
  for (let y = 0; y < term.rows; y++) {
    const line = b.getLine(y), glyphs = [], colours = [];
    for (let x = 0; x < term.cols; x++) {
      const c = line.getCell(x);
      glyphs.push(c.getChars() || ' ');
      colours.push([c.isFgDefault() ? -1 : (c.isFgPalette() ? c.getFgColor() : -2),
                    c.isBgDefault() ? -1 : (c.isBgPalette() ? c.getBgColor() : -2),
                    c.isBold() ? 1 : 0, c.isBlink() ? 1 : 0, c.isInverse() ? 1 : 0]);
    }
    rows.push([glyphs, colours]);
  }
  return rows;
})()"""


def pc_colours(fg, bg, bold):
    """(PC foreground, PC background) of an xterm.js cell, or None when a
    colour is not one of the 16."""
    if fg == -2 or bg == -2 or bg > 7:
        return None
    fg = 7 if fg == -1 else fg
    bg = 0 if bg == -1 else bg
    if bold and fg < 8:
        fg += 8
    return common.ANSI[fg], common.ANSI[bg]


def cells_problem(rows, snapshot):
    """Why the page's cells are not the snapshot's (glyph and colour); None
    when they are."""
    for r in range(snapshot.rows):
        glyphs, colours = rows[r]
        for c in range(80):
            want = snapshot.glyphs[r][c] if c < len(snapshot.glyphs[r]) else " "
            fg, bg, blink = snapshot.cell_colours(r, c)
            shown = glyphs[c].replace("\u00a0", " ")
            xfg, xbg, bold, xblink, inverse = colours[c]
            got = pc_colours(xfg, xbg, bold)
            if got is None or inverse:
                return f"cell {r + 1},{c + 1}: colours {colours[c]} are not the PC's"
            blank = want == " " or (snapshot.mode == 12 and fg == 0)
            if got[1] != bg:
                return f"cell {r + 1},{c + 1} ({want!r}): background {got[1]}, should be {bg}"
            if blank:
                if shown != " " and got[0] != bg:
                    return f"cell {r + 1},{c + 1} shows {shown!r}, should be blank"
                continue
            if shown != want:
                return f"cell {r + 1},{c + 1} shows {shown!r}, should show {want!r}"
            if got[0] != fg:
                return f"cell {r + 1},{c + 1} ({want!r}): foreground {got[0]}, should be {fg}"
            if bool(xblink) != blink:
                return f"cell {r + 1},{c + 1} ({want!r}): blink {bool(xblink)}, should be {blink}"
    for r in range(snapshot.rows, len(rows)):
        if "".join(rows[r][0]).strip():
            return f"row {r + 1} below the screen is not blank"
    return None


class Caller:
    """One page in Chromium, and the key script that mirrors what it typed."""

    def __init__(self, browser, service, scratch, width=800, height=700, mobile=False):
        self.service, self.scratch = service, scratch
        self.page = browser.new_page()
        self.page.send("Emulation.setDeviceMetricsOverride", width=width, height=height,
                       deviceScaleFactor=1, mobile=mobile)
        if mobile:
            self.page.send("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
        self.page.navigate(service.url)
        self.script = ""
        self.seen_password = False

    def images(self):
        images = os.path.join(self.scratch, "caller-images")
        if not os.path.isdir(images):
            os.makedirs(images)
            bin_dir = os.path.dirname(os.path.abspath(self.service.args.web))
            for name in common.IMAGES:
                for directory in (os.path.join(bin_dir, "door"), bin_dir):
                    if os.path.isfile(os.path.join(directory, name)):
                        shutil.copy(os.path.join(directory, name), images)
                        break
        return images

    def rows(self):
        rows = self.page.evaluate(READ_CELLS)
        if PASSWORD in "\n".join("".join(glyphs) for glyphs, _ in rows or []):
            self.seen_password = True
        return rows

    def wait_for_screen(self, timeout=60.0):
        snapshot = common.headless_snapshot(self.service.args.headless, self.images(), self.script, self.scratch)
        deadline = time.monotonic() + timeout
        problem = "the page has no terminal"
        while time.monotonic() < deadline:
            if self.page.evaluate("!!(window.term && term.element)"):
                problem = cells_problem(self.rows(), snapshot)
                if problem is None:
                    return
            time.sleep(0.1)
        raise Failure(f"after {self.script!r}: {problem}")

    def press(self, key, script):
        self.page.press(key)
        self.script += script

    def type(self, text):
        for char in text:
            self.page.type_char(char)
        self.script += text.replace("<", "<lt>")

    def paste(self, text):
        self.page.insert_text(text)
        self.script += text.replace("<", "<lt>")


# ---------------------------------------------------------------- scenarios

def file_application(service, browser, scratch, role, caller=None):
    """A whole application for the role: the title, the form, each field
    as it is typed and after it, the closing screen, and the spool."""
    moves, line, answers = ROLES[role]
    if caller is None:
        caller = Caller(browser, service, scratch)
        caller.wait_for_screen()
    for move in filter(None, moves.replace(">", ">\n").split("\n")):
        caller.press("ArrowDown", move)
    caller.press("Enter", "<Enter>")
    caller.wait_for_screen()
    for number, answer in enumerate(answers):
        caller.press("Enter", "<Enter>")
        if number == 1:
            caller.paste(answer)  # as a paste or a phone's keyboard gives it
        else:
            caller.type(answer)
        caller.wait_for_screen()  # the field being typed, the comets done
        caller.press("Enter", "<Enter>")
        caller.press("ArrowDown", "<Down>")
    caller.press("Escape", "<Esc>")
    caller.wait_for_screen()
    if "REACHED" not in "\n".join("".join(g) for g, _ in caller.rows()):
        raise Failure("the caller does not see the door's closing screen")
    wanted = b"".join(x.encode() + b"\r\n" for x in [line] + answers)
    files = sorted(os.listdir(service.spool)) if os.path.isdir(service.spool) else []
    callers = [n for n in files if n.endswith(".CALLER")]
    files = [n for n in files if n not in callers]
    if len(files) != 1 or callers != [files[0][:-4] + ".CALLER"]:
        raise Failure(f"the spool holds {files} and {callers}, should hold one application and its caller file")
    if "-web-" not in files[0]:
        raise Failure(f"the spool's {files[0]} is not named after the web, the way its caller came")
    with open(os.path.join(service.spool, callers[0]), "rb") as f:
        if f.read() != b"TALAV CALLER 1\r\nWay: web\r\nAddress: 127.0.0.1\r\n":
            raise Failure(f"the caller file {callers[0]} does not say the caller came by the web from 127.0.0.1")

    with open(os.path.join(service.spool, files[0]), "rb") as f:
        filed = f.read()
    if filed != wanted:
        raise Failure(f"the spool's {files[0]} holds {filed!r}, should hold {wanted!r}")
    if caller.seen_password:
        raise Failure("the new-user password was shown on the screen")
    caller.type(" ")
    caller.wait_for_screen()
    caller.press("Escape", "<Esc>")
    deadline = time.monotonic() + 5
    while "the call has ended: you left the board" not in status_text(caller).lower():
        if time.monotonic() > deadline:
            raise Failure(f"the page does not say that the caller left: {status_text(caller)!r}")
        time.sleep(0.05)
    if caller.page.evaluate("document.getElementById('again-line').hidden"):
        raise Failure("the page offers no call again")
    caller.page.close()
    session = [line for line in service.log_text().splitlines() if "1 application(s) saved" in line]
    if not session:
        raise Failure(f"the door's log line does not tell of the application: {service.log_text()!r}")
    if "ERROR" in session[0].upper():
        raise Failure(f"an ordinary session is logged as an error: {session[0]!r}")
    # It names the caller's own address, which lighttpd handed the door
    # from HAProxy's PROXY header.
    if ", from 127.0.0.1, " not in session[0]:
        raise Failure(f"the door's log line names no caller's address 127.0.0.1: {session[0]!r}")


OPEN_LINES = """window.extra = [0, 1, 2, 3].map(() => {
  const line = new WebSocket(location.href.replace(/^http/, "ws"), ["binary"]);
  line.binaryType = "arraybuffer";
  line.got = "";
  line.onmessage = (e) => { line.got += new TextDecoder().decode(e.data); };
  return line;
}); true"""


def scenario_https_idle(service, browser, scratch):
    """Over https Chromium speaks HTTP/2 and opens its WebSockets over it:
    four more lines from the page's address make five, and the fifth is
    told the lines are busy; the caller then types nothing for more than
    a minute, is still called, and files an application."""
    caller = Caller(browser, service, scratch)
    caller.wait_for_screen()
    protocol = caller.page.evaluate("performance.getEntriesByType('navigation')[0].nextHopProtocol")
    if protocol != "h2":
        raise Failure(f"the page came over {protocol!r}, not HTTP/2")
    caller.page.evaluate(OPEN_LINES)
    if not caller.page.wait_for("window.extra.filter(l => l.got.length > 0).length == 4", 10):
        raise Failure("four more lines from the page's address were not all answered")
    busy = caller.page.evaluate("window.extra.filter(l => l.got.includes('Every line of the board is busy')).length")
    if busy != 1 or len(service.doors()) != 4:
        raise Failure(f"five lines from one address: {len(service.doors())} doors and {busy} busy lines, "
                      "should be 4 and 1")
    caller.page.evaluate("window.extra.forEach(l => l.close()); true")
    time.sleep(70)
    if not status_text(caller).startswith("Connected"):
        raise Failure(f"after 70 s without a key the page says {status_text(caller)!r}")
    file_application(service, browser, scratch, "programmer", caller)


def scenario_close_mid_animation(service, browser, scratch):
    """The page closed while the comets run: the door ends within 2 s."""
    caller = Caller(browser, service, scratch)
    caller.wait_for_screen()
    caller.press("Enter", "<Enter>")
    caller.wait_for_screen()
    caller.press("Enter", "<Enter>")
    caller.page.type_char("Q")
    time.sleep(0.1)
    doors = service.doors()
    if len(doors) != 1:
        raise Failure(f"{len(doors)} door sessions run, should be 1")
    caller.page.close()
    closed = time.monotonic()
    while service.doors():
        if time.monotonic() - closed > 2.0:
            raise Failure("the door still runs 2 s after the page was closed")
        time.sleep(0.02)
    print(f"the door ended {time.monotonic() - closed:.2f} s after the page was closed")
    deadline = time.monotonic() + 5
    while "carrier lost" not in service.log_text():
        if time.monotonic() > deadline:
            raise Failure(f"the door's log does not tell of the lost caller: {service.log_text()!r}")
        time.sleep(0.05)


def scenario_leave_page(service, browser, scratch):
    """The caller goes to another page while the comets run: the door ends
    within 2 s. Back again, the page is either restored from the
    back/forward cache and says the call ended, or loaded anew and calls
    again; never a page that shows a call that is gone."""
    caller = Caller(browser, service, scratch)
    caller.wait_for_screen()
    caller.press("Enter", "<Enter>")
    caller.wait_for_screen()
    caller.press("Enter", "<Enter>")
    caller.page.type_char("Q")
    time.sleep(0.1)
    if len(service.doors()) != 1:
        raise Failure(f"{len(service.doors())} door sessions run, should be 1")
    caller.page.go_to("Page.navigate", url=service.url + "xterm/LICENSE")
    left = time.monotonic()
    while service.doors():
        if time.monotonic() - left > 2.0:
            raise Failure("the door still runs 2 s after the caller left the page")
        time.sleep(0.02)
    print(f"the door ended {time.monotonic() - left:.2f} s after the caller left the page")
    history = caller.page.send("Page.getNavigationHistory")
    entry = history["entries"][history["currentIndex"] - 1]
    caller.page.go_to("Page.navigateToHistoryEntry", entryId=entry["id"])
    back = ("(() => { const s = document.getElementById('status');"
            " return s && (s.textContent.includes('when you left the page')"
            " || s.textContent.startsWith('Connected')) ? s.textContent : ''; })()")
    said = caller.page.wait_for(back, 10)
    if not said:
        raise Failure(f"back on the page, it says {status_text(caller)!r}")
    print(f"back on the page: {said!r}")
    caller.page.close()


def scenario_touch(service, browser, scratch):
    """A 390x844 phone: the screen fits the width, the on-screen keys are
    there, and tapping them (and typing in the field) opens and fills a form."""
    caller = Caller(browser, service, scratch, width=390, height=844, mobile=True)
    caller.wait_for_screen()
    layout = caller.page.evaluate("""(() => {
      const f = document.getElementById('frame').getBoundingClientRect();
      const keys = {};
      for (const b of document.querySelectorAll('#keys button[data-key]')) {
        const r = b.getBoundingClientRect();
        keys[b.dataset.key] = [r.left + r.width / 2, r.top + r.height / 2, r.width > 0 && r.height > 0];
      }
      const t = document.getElementById('typing').getBoundingClientRect();
      return {width: f.width, right: f.right, keys, typing: [t.left + t.width / 2, t.top + t.height / 2],
              hidden: document.getElementById('keys').hidden, page: document.documentElement.scrollWidth};
    })()""")
    if layout["hidden"] or sorted(layout["keys"]) != sorted(["ArrowUp", "ArrowDown", "Enter", "Backspace", "Escape"]):
        raise Failure(f"the on-screen keys are not shown: {layout}")
    if not all(v[2] for v in layout["keys"].values()):
        raise Failure(f"an on-screen key has no size: {layout}")
    if layout["right"] > 390 or layout["page"] > 390 or layout["width"] < 300:
        raise Failure(f"the screen is not scaled to the 390 px width: {layout}")

    def tap(key, script):
        x, y, _ = layout["keys"][key]
        caller.page.tap(x, y)
        caller.script += script

    tap("ArrowDown", "<Down>")
    tap("ArrowDown", "<Down>")
    tap("ArrowUp", "<Up>")
    caller.wait_for_screen()
    tap("Enter", "<Enter>")
    caller.wait_for_screen()  # the artist's form
    tap("Enter", "<Enter>")
    caller.page.tap(*layout["typing"])
    if not caller.page.evaluate("document.activeElement === document.getElementById('typing')"):
        raise Failure("tapping the text field does not focus it")
    caller.paste("ZQX")
    tap("Backspace", "<BS>")
    caller.wait_for_screen()
    tap("Enter", "<Enter>")
    tap("Escape", "<Esc>")
    caller.wait_for_screen()  # the form refused: incomplete
    caller.page.close()


def png_pixels(data):
    """(width, height, rows of (r, g, b)) of an 8-bit RGB or RGBA PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, chunks, header = 8, [], None
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            chunks.append(body)
        at += 12 + length
    width, height = int.from_bytes(header[0:4], "big"), int.from_bytes(header[4:8], "big")
    depth, colour_type, interlace = header[8], header[9], header[12]
    if depth != 8 or colour_type not in (2, 6) or interlace:
        raise Failure(f"unexpected PNG: depth {depth}, colour type {colour_type}, interlace {interlace}")
    bpp = 3 if colour_type == 2 else 4
    raw, stride = zlib.decompress(b"".join(chunks)), width * bpp
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = previous[i], previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def scenario_pixels(service, browser, scratch):
    """The title at a device pixel ratio of 1, scroll bars drawn as a desktop
    browser draws them: only the 16 VGA colours in its cells, and every
    cell's pixels those of the 8x16 font's glyph; no scroll bar over them,
    during the call or after it."""
    caller = Caller(browser, service, scratch)
    caller.wait_for_screen()
    box = caller.page.evaluate("""(() => {
      const r = term.element.querySelector('.xterm-screen').getBoundingClientRect();
      return {x: r.left, y: r.top, width: r.width, height: r.height};
    })()""")
    if (box["width"], box["height"]) != (640, 480) or box["x"] != int(box["x"]) or box["y"] != int(box["y"]):
        raise Failure(f"the screen is {box}, not 640x480 on whole pixels")
    time.sleep(0.3)
    rows = caller.rows()
    width, height, pixels = png_pixels(caller.page.screenshot(clip=box))
    if (width, height) != (640, 480):
        raise Failure(f"the screenshot is {width}x{height}")
    palette = {c: i for i, c in enumerate(common.VGA)}
    strangers = {p for line in pixels for p in line if p not in palette}
    if strangers:
        raise Failure(f"{len(strangers)} colours in the cells are not VGA colours, e.g. {sorted(strangers)[:5]}")
    glyphs = make_font.read_psf(PSF)
    to_byte = {u: b for b, u in reversed(list(enumerate(make_font.read_cp437_table(
        os.path.join(HERE, "..", "..", "src", "console", "cp437.cpp")))))}
    checked = 0
    for r in range(25):
        for c in range(80):
            char = rows[r][0][c]
            fg, bg, bold, blink, _ = rows[r][1][c]
            if blink:
                continue  # drawn or not, as the blink goes
            pc_fg, pc_bg = pc_colours(fg, bg, bold)
            bitmap = glyphs[to_byte.get(ord(char), 0x20)]
            for y in range(16):
                for x in range(8):
                    lit = bitmap[y] & (0x80 >> x)
                    want = common.VGA[pc_fg if lit else pc_bg]
                    got = pixels[r * 16 + y][c * 8 + x]
                    if got != want:
                        for yy in range(16):
                            print("".join("#" if pixels[r * 16 + yy][c * 8 + xx] != common.VGA[pc_bg] else "." for xx in range(-8, 16)),
                                  "".join("#" if bitmap[yy] & (0x80 >> xx) else "." for xx in range(8)))
                        raise Failure(f"cell {r + 1},{c + 1} ({char!r}) pixel {x},{y} is {got}, should be {want}")
            checked += 1
    print(f"{checked} cells of the title match the 8x16 font pixel for pixel")
    caller.press("Escape", "<Esc>")
    if not caller.page.wait_for("document.getElementById('status').textContent.includes('has ended')", 10):
        raise Failure(f"after Esc the page says {status_text(caller)!r}")
    bar = caller.page.evaluate("(() => { const v = term.element.querySelector('.xterm-viewport');"
                               " return v.offsetWidth - v.clientWidth; })()")
    if bar:
        raise Failure(f"after the call a scroll bar {bar} px wide covers the screen's right edge")


def status_text(caller):
    return caller.page.evaluate("document.getElementById('status').textContent") or ""


def scenario_hang_up(service, browser, scratch):
    """A line that drops (the door killed) is told apart from a caller who
    left: the page says the connection dropped. talav-web stopped by
    SIGTERM: the page says the call has ended and offers to call again;
    calling again with nobody there is told plainly."""
    caller = Caller(browser, service, scratch)
    caller.wait_for_screen()
    for door in service.doors():
        os.kill(door, 9)
    if not caller.page.wait_for("document.getElementById('status').textContent.includes('connection dropped')", 5):
        raise Failure(f"after the line dropped the page says {status_text(caller)!r}")
    caller.page.evaluate("document.getElementById('again').click()")
    if not caller.page.wait_for("document.getElementById('status').textContent.startsWith('Connected')", 10):
        raise Failure(f"calling again, the page says {status_text(caller)!r}")
    service.process.terminate()
    service.process.wait(10)
    if not caller.page.wait_for("document.getElementById('status').textContent.includes('has ended')", 5):
        raise Failure(f"after SIGTERM the page says {status_text(caller)!r}")
    caller.page.evaluate("document.getElementById('again').click()")
    if not caller.page.wait_for("document.getElementById('status').textContent.includes('could not be reached')", 5):
        raise Failure(f"calling nobody, the page says {status_text(caller)!r}")
    if caller.page.evaluate("document.getElementById('again-line').hidden"):
        raise Failure("the page offers no call again")
    caller.page.close()


PAGE_STATE = """(() => {
  const root = document.documentElement;
  return {bar: window.innerWidth - root.clientWidth, tall: root.scrollHeight - root.clientHeight,
          wide: root.scrollWidth - root.clientWidth, scheme: getComputedStyle(root).colorScheme,
          cursor: !!document.querySelector('#screen .xterm-cursor'),
          keys: !document.getElementById('keys').hidden,
          status: document.getElementById('status').textContent};
})()"""


def scenario_end_state(service, browser, scratch):
    """The page in a browser that draws scroll bars, during a call and after
    it: at 1280x600 and 800x560 nothing scrolls, the page is dark, and after
    the call no cursor is left on the screen; on a phone the on-screen keys
    go with the call. talav-web stopped mid-call: the caller's screen says
    goodbye."""
    for width, height, mobile in ((1280, 600, False), (800, 560, False), (390, 844, True)):
        what = f"{width}x{height}"
        caller = Caller(browser, service, scratch, width=width, height=height, mobile=mobile)
        caller.wait_for_screen()
        during = caller.page.evaluate(PAGE_STATE)
        caller.press("Escape", "<Esc>")
        if not caller.page.wait_for("document.getElementById('status').textContent.includes('has ended')", 10):
            raise Failure(f"{what}: after Esc the page says {status_text(caller)!r}")
        # The terminal draws what it was last sent on its next frame.
        caller.page.wait_for("!document.querySelector('#screen .xterm-cursor')", 2)
        after = caller.page.evaluate(PAGE_STATE)
        for when, state in (("during the call", during), ("after the call", after)):
            if state["scheme"] != "dark":
                raise Failure(f"{what} {when}: the page's color-scheme is {state['scheme']!r}, should be dark")
            if not mobile and (state["bar"] or state["tall"] > 0 or state["wide"] > 0):
                raise Failure(f"{what} {when}: the page scrolls: {state}")
        if after["cursor"]:
            raise Failure(f"{what}: a cursor is left on the screen after the call")
        if mobile and not during["keys"]:
            raise Failure(f"{what}: the on-screen keys are not shown during the call")
        if after["keys"]:
            raise Failure(f"{what}: the on-screen keys are still shown after the call, doing nothing")
        caller.page.close()
    caller = Caller(browser, service, scratch, width=1280, height=600)
    caller.wait_for_screen()
    service.process.terminate()
    service.process.wait(10)
    if not caller.page.wait_for("document.getElementById('status').textContent.includes('has ended')", 5):
        raise Failure(f"after talav-web was stopped the page says {status_text(caller)!r}")
    shown = "\n".join("".join(glyphs) for glyphs, _ in caller.rows())
    if "THE BOARD IS CLOSING. GOODBYE!" not in shown:
        raise Failure(f"talav-web stopped mid-call, and the caller's screen says no goodbye:\n{shown}")
    if "closed the line" not in status_text(caller):
        raise Failure(f"talav-web stopped mid-call, and the page says {status_text(caller)!r}")
    caller.page.close()


def upgrade(service, origin=True):
    """A WebSocket to talav-web as a browser on its own page opens one."""
    return websocket.create_connection(f"ws://127.0.0.1:{service.port}/", timeout=5,
                                       origin=f"http://127.0.0.1:{service.port}" if origin else "http://elsewhere.example")


BUSY = b"Every line of the board is busy"


def turned_away(service):
    """A WebSocket beyond --callers: the plain line that the lines are busy,
    then the end of the call; None while a door answers instead."""
    line, got = upgrade(service), b""
    try:
        while True:
            got += line.recv() or b""
    except websocket.WebSocketException:
        pass
    finally:
        line.close()
    return BUSY in got and b"\x1b[6n" not in got


def scenario_limits(args, scratch):
    """--callers: one more is told the lines are busy and no second door
    starts; another site's page, or the page under another host name or
    scheme, gets no socket; an upgrade the door cannot serve gets 400 and
    a log line; bad command lines are refused with a message and status 2."""
    service = Service(args, os.path.join(scratch, "one"), extra=["--callers", "1"])
    try:
        first = upgrade(service)
        first.recv()  # the door's probe: the session runs
        if not turned_away(service):
            raise Failure("a second caller was let in beyond --callers 1")
        if len(service.doors()) != 1:
            raise Failure(f"{len(service.doors())} doors run beyond --callers 1")
        for origin, host in (("http://elsewhere.example", None),
                             (f"https://127.0.0.1:{service.port}", None),
                             (f"http://rebound.example:{service.port}", f"rebound.example:{service.port}")):
            try:
                websocket.create_connection(f"ws://127.0.0.1:{service.port}/", timeout=5, origin=origin,
                                            host=host).close()
                raise Failure(f"a page of {origin} was given a socket")
            except websocket.WebSocketBadStatusException as refused:
                if refused.status_code not in (400, 403):
                    raise Failure(f"a page of {origin} got status {refused.status_code}, not 403")
        with socket.create_connection(("127.0.0.1", service.port), timeout=5) as plain:
            plain.sendall(f"GET /xterm/ HTTP/1.1\r\nHost: 127.0.0.1:{service.port}\r\nConnection: close\r\n\r\n".encode())
            answer = b""
            while chunk := plain.recv(65536):
                answer += chunk
        if not answer.startswith((b"HTTP/1.1 403", b"HTTP/1.1 404")):
            raise Failure(f"a folder of the page is listed: {answer[:200]!r}")
        first.close()
        deadline = time.monotonic() + 5
        while service.doors():
            if time.monotonic() > deadline:
                raise Failure("the door runs on after its caller left")
            time.sleep(0.05)
        # An upgrade the door cannot serve (a WebSocket version it does not
        # speak) is answered with a plain 400 by the door, which says why.
        with socket.create_connection(("127.0.0.1", service.port), timeout=5) as plain:
            plain.sendall(f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{service.port}\r\n"
                          f"Origin: http://127.0.0.1:{service.port}\r\nUpgrade: websocket\r\n"
                          "Connection: Upgrade\r\nSec-WebSocket-Version: 8\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n".encode())
            answer = b""
            while b"\r\n\r\n" not in answer and (chunk := plain.recv(65536)):
                answer += chunk
        if not answer.startswith(b"HTTP/1.1 400"):
            raise Failure(f"an upgrade to WebSocket version 8 got {answer[:100]!r}, not 400")
        deadline = time.monotonic() + 5
        while "a bad WebSocket request: a WebSocket version other than 13" not in service.log_text():
            if time.monotonic() > deadline:
                raise Failure(f"the door does not say why it refused an upgrade: {service.log_text()[-1500:]}")
            time.sleep(0.05)
    finally:
        service.close()
    for bad, says in ((["--listen", "8023"], "ADDR:PORT"), (["--listen", "127.0.0.1:99999"], "port"),
                      (["--cert", "/etc/hostname"], "go together"), (["--callers", "0"], "--callers"),
                      (["--minutes", "x"], "number"), (["--minutes", "0"], "from 1 to 1440"),
                      (["--per-address", "0"], "--per-address"),
                      (["--cert", "/nonexistent", "--key", "/nonexistent"], "cannot read"),
                      (["--bogus"], "unknown option"), (["--listen"], "needs a value"),
                      (["--origin", "board.example"], "scheme://host"),
                      (["--origin", "http://board.example/talav\"x"], "scheme://host"),
                      (["--doors", "/nonexistent"], "no socket"),
                      (["--doors", "/nonexistent", "--minutes", "3"], "doors' unit"),
                      # Nothing but an address, a port and plain paths reach an
                      # engine's configuration.
                      (["--listen", '127.0.0.1"\ninclude_shell "id:8023'], "IPv4 address"),
                      (["--listen", '1.2.3.256:8023'], "IPv4 address"),
                      (["--listen", '1.2.3:8023'], "numeric address"),
                      (["--listen", 'board.example:8023'], "numeric address"),
                      (["--listen", '[::1"]:8023'], "IPv6 address"),
                      (["--listen", '[::1\n]:8023'], "IPv6 address"),
                      (["--doors", '/tmp/x"\nserver.document-root = "/etc'], "quote, backslash"),
                      (["--doors", 'relative.sock'], "not a path from /"),
                      (["--origin", "http://board.example\n:80"], "scheme://host"),
                      (["--", "--bogus"], "after --: talav: unknown option --bogus"),
                      (["--", "--idle", "0"], "after --: talav: --idle"),
                      (["--", "--cp437"], "after --: talav: --utf8 and --cp437")):
        run = subprocess.run([args.web, *bad], capture_output=True, text=True, timeout=10)
        if run.returncode != 2 or says not in run.stderr:
            raise Failure(f"talav-web {' '.join(bad)}: status {run.returncode}, {run.stderr!r}")
    # The run folder goes into the configurations as a path too.
    run = subprocess.run([args.web], capture_output=True, text=True, timeout=10,
                         env={**os.environ, "TMPDIR": '/tmp/a"b'})
    if run.returncode != 2 or "the run folder" not in run.stderr:
        raise Failure(f"talav-web with TMPDIR holding a quote: status {run.returncode}, {run.stderr!r}")


SCENARIOS = {
    **{f"{scheme}-{role}": (scheme == "https", lambda s, b, d, role=role: file_application(s, b, d, role))
       for scheme in ("http", "https") for role in ROLES},
    "close-mid-animation": (False, scenario_close_mid_animation),
    "leave-page": (False, scenario_leave_page),
    "touch": (False, scenario_touch),
    "pixels": (False, scenario_pixels),  # in a browser that draws scroll bars
    "hang-up": (False, scenario_hang_up),
    "https-idle": (True, scenario_https_idle),
    "end-state": (False, scenario_end_state),  # in a browser that draws scroll bars
}
# Scenarios with no browser and services of their own.
PLAIN = {"limits": scenario_limits}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--web", required=True)
    parser.add_argument("--headless", required=True)
    parser.add_argument("scenario", choices=sorted([*SCENARIOS, *PLAIN]))
    args = parser.parse_args()
    if cdp is None:
        print(f"skipped: {MISSING} (install python3-websocket, python3-fonttools)")
        return SKIP
    for tool in (cdp.CHROMIUM, "lighttpd", "systemd-socket-activate", "openssl"):
        if not shutil.which(tool, path=os.environ.get("PATH", "") + ":/usr/sbin"):
            print(f"skipped: {tool} is not installed")
            return SKIP
    scratch = tempfile.mkdtemp(prefix="talav-web-")
    service = browser = None
    try:
        if args.scenario in PLAIN:
            PLAIN[args.scenario](args, scratch)
            print(f"ok: {args.scenario}")
            return 0
        https, run = SCENARIOS[args.scenario]
        service = Service(args, scratch, https=https)
        browser = cdp.Browser(["--ignore-certificate-errors"] if https else [],
                              scroll_bars=args.scenario in ("pixels", "end-state"))
        run(service, browser, scratch)
        print(f"ok: {args.scenario}")
        return 0
    except Failure as failure:
        print(f"FAILED: {args.scenario}: {failure}")
        if service:
            print(service.log_text()[-3000:])
        return 1
    finally:
        if browser:
            browser.close()
        if service:
            service.close()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

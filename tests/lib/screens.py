"""What every end-to-end test of talav shares: the screen images it runs
with, talav-headless's snapshot of the same keys (the screen every caller
must end on), the PC's colours, and the keys as a terminal sends them."""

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

import failure_report  # noqa: E402,F401  a failure says which program failed, and how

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


def sanitized(talav):
    """Whether the talav at this path is built with AddressSanitizer, whose
    shadow memory no session's memory limit can hold."""
    with open(talav, "rb") as f:
        return b"__asan_init" in f.read()

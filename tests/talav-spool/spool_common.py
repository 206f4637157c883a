"""What the talav-spool tests share: a spool filled by real runs of
talav-headless --spool, files planted beside them by hand, and what
talav-spool must print for each, worked out here from the bytes with
Python's own code page 437 codec."""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import screens as common  # noqa: E402  the screen images

SKIP = 77

# The glyphs a PC shows for the bytes 00-1F; talav-spool shows 00 as the
# control picture for NUL, since it has no glyph of its own.
LOW_GLYPHS = "\u2400☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


class Failure(Exception):
    pass


def shown(cp437):
    """The UTF-8 text talav-spool prints for CP437 bytes."""
    out = []
    for b in cp437:
        if b < 0x20:
            out.append(LOW_GLYPHS[b])
        elif b == 0x7F:
            out.append("⌂")
        else:
            out.append(bytes([b]).decode("cp437"))
    return "".join(out)


# Real runs: each role, CP437 letters, commas, quotes, a 24-character
# answer (and a 25th character that the form refuses).
RUNS = [
    ("PROGRAMMER", ["CODER", "ÅSA NYSTRÖM", "555-0100", "C, ASM", "12", "SINCE '91"]),
    ("ARTIST", ["PIXÉL", 'SAY "HI"', "½ OF 555", "ANSI", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "2 YEARS"]),
    ("DIST SITE", ["SYSOP■", "REAL NAME", "555-0199", "THE BOARD", "+1 555 0123", "S3CR3T PASS"]),
]
MENU_DOWNS = {"PROGRAMMER": 0, "ARTIST": 1, "DIST SITE": 2}


def key_script(runs):
    keys = []
    for role, answers in runs:
        keys.append("<Down>" * MENU_DOWNS[role] + "<Enter>")
        for answer in answers:
            keys.append(f"<Enter>{answer}<Enter><Down>")
        keys.append("<Esc> ")
    keys.append("<Esc>")
    return "\n".join(keys) + "\n"


def file_by_headless(headless, work, spool, runs, node="7"):
    """Files the applications through talav-headless --spool, as a caller would."""
    os.makedirs(work, exist_ok=True)
    common.provide_images(headless, work)
    with open(os.path.join(work, "keys.txt"), "w", encoding="utf-8") as f:
        f.write(key_script(runs))
    done = subprocess.run([headless, "--spool", spool, "--node", node, "keys.txt"], cwd=work,
                          capture_output=True, timeout=120)
    if done.returncode != 0:
        raise Failure(f"talav-headless ended with {done.returncode}: {done.stderr!r}")


def application_bytes(role, answers):
    return b"".join(line + b"\r\n" for line in [role] + answers)


# Planted by hand: escape sequences, a bell, NUL and DEL, commas and quotes,
# a lone LF inside an answer, a file cut short, a file that is no
# application, and a name that is not UTF-8.
PLANTED = {
    "20250101T000000Z-ARTIST-node1-bbs1-1.APP":
        application_bytes(b"ARTIST", [b"\x1b[2J\x1b]0;OWNED\x07", b"A,B\"C\"", b"\x00\x7f\x9b31m",
                                      b"X\nBcc: evil@example.org", b"\x8f\x94\x81\xe1", b"Z" * 24]),
    "20250101T000001Z-DISTSITE-node2-1.APP":
        application_bytes(b"DIST SITE", [b"OLD NAME", b"NO HOST", b"1", b"BOARD", b"2", b""]),
}
CUT_SHORT = ("20250101T000002Z-PROGRAMMER-node3-bbs1-1.APP", b"PROGRAMMER\r\nHALF\r\nA")
FOREIGN = ("NOTES.txt", b"#!/bin/sh\nrm -rf /\n")
ODD_NAME = (b"\x1b[31mRED\xff.APP", b"ARTIST\r\n")
FIFO = "20250101T000003Z-ARTIST-node4-1.APP"   # would hang a reader that waits for a writer
LINK = "20250101T000004Z-ARTIST-node5-1.APP"   # points out of the spool
OTHERS = {FOREIGN[0], FIFO, LINK}


def plant(spool):
    os.makedirs(spool, exist_ok=True)
    for name, contents in [*PLANTED.items(), CUT_SHORT, FOREIGN]:
        with open(os.path.join(spool, name), "wb") as f:
            f.write(contents)
    with open(os.path.join(os.fsencode(spool), ODD_NAME[0]), "wb") as f:
        f.write(ODD_NAME[1])
    os.mkfifo(os.path.join(spool, FIFO))
    os.symlink("/etc/passwd", os.path.join(spool, LINK))


def spool_files(spool):
    """name -> bytes of every application file in the spool and its done/."""
    found = {}
    for folder in (spool, os.path.join(spool, "done")):
        if not os.path.isdir(folder):
            continue
        for name in os.listdir(os.fsencode(folder)):
            path = os.path.join(os.fsencode(folder), name)
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    found.setdefault(name, []).append(f.read())
    return found


def run_spool(tool, *args, check=True, timeout=120):
    done = subprocess.run([tool, *args], capture_output=True, timeout=timeout)
    if check and done.returncode != 0:
        raise Failure(f"talav-spool {' '.join(args)} ended with {done.returncode}: {done.stderr.decode(errors='replace')}")
    return done


CONTROL = re.compile("[\x00-\x09\x0b-\x1f\x7f-\x9f]")


def no_control_characters(what, output, allow_cr=False):
    """The output is UTF-8 and holds no control character but LF (and CR
    before LF where CSV asks for it)."""
    text = output.decode("utf-8")
    if allow_cr:
        text = text.replace("\r\n", "\n")
    bad = CONTROL.search(text)
    if bad:
        raise Failure(f"{what} holds the control character {bad.group()!r}: {text[max(0, bad.start() - 40):bad.end() + 40]!r}")
    return text

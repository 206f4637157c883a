#!/usr/bin/env python3
"""The door's bytes on a recorded session: a check, not a test.

Plays one fixed session against talav --door (raw on a socket pair, and
telnet with NAWS) and writes every byte the door sent to a file, so that
two builds can be compared byte for byte: a change meant to leave the
door's output as it was must give identical files. Each key waits until
the door has been quiet for a while, so the frames are the same however
fast the machine is. The caller answers the size and encoding probe (and,
with --answer-requests, every later cursor position request, as a
terminal does).

usage: bench/door-bytes.py --talav PATH --out FILE [--telnet] [--too-small]
"""

import argparse
import os
import select
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "lib"))
import screens as common  # noqa: E402  the images

IAC, DO, WILL, SB, SE, NAWS = 255, 253, 251, 250, 240, 31
KEYS = [b"\x1b[B", b"\r", b"\r", b"A", b"B", b"CDEFGHIJ", b"\x7f", b"\t", b"XY", b"\x1b[A", b"\x1b"]


def quiet(sock, received, seconds, answer):
    """Reads until nothing came for `seconds`; answers cursor requests."""
    last = time.monotonic()
    while time.monotonic() - last < seconds:
        ready, _, _ = select.select([sock], [], [], 0.05)
        if not ready:
            continue
        data = sock.recv(65536)
        if not data:
            return False
        last = time.monotonic()
        before = received.count(b"\x1b[6n")
        received += data
        answer(received.count(b"\x1b[6n") - before)
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--talav", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--telnet", action="store_true")
    parser.add_argument("--too-small", action="store_true", help="a 70-column caller who then grows to 80")
    parser.add_argument("--answer-requests", action="store_true")
    args = parser.parse_args()
    ours, theirs = socket.socketpair()
    with tempfile.TemporaryDirectory(prefix="talav-door-bytes-") as work:
        common.provide_images(os.path.abspath(args.talav), work)
        door = subprocess.Popen([os.path.abspath(args.talav), "--door"] + (["--telnet"] if args.telnet else []),
                                stdin=theirs, stdout=theirs, stderr=subprocess.DEVNULL, cwd=work)
        theirs.close()
        received = bytearray()
        reports = [0]
        columns = 70 if args.too_small else 80

        def answer(requests):
            for _ in range(requests):
                reports[0] += 1
                if reports[0] == 1:
                    ours.sendall(b"\x1b[2;2R")  # the probe's character took one column: UTF-8
                elif reports[0] == 2:
                    ours.sendall(b"\x1b[30;%dR" % columns)
                elif args.answer_requests:
                    ours.sendall(b"\x1b[30;%dR" % columns)

        if args.telnet:
            ours.sendall(bytes([IAC, WILL, NAWS, IAC, SB, NAWS, 0, columns, 0, 30, IAC, SE]))
        quiet(ours, received, 1.0, answer)
        if args.too_small:
            columns = 80
            if args.telnet:
                ours.sendall(bytes([IAC, SB, NAWS, 0, 80, 0, 30, IAC, SE]))
            else:
                ours.sendall(b"\x1b[30;80R")
            quiet(ours, received, 1.0, answer)
        for key in KEYS:
            ours.sendall(key)
            if not quiet(ours, received, 1.0, answer):
                break
        ours.close()
        door.wait(10)
        with open(args.out, "wb") as out:
            out.write(received)
    print(f"{len(received)} bytes to {args.out}")


if __name__ == "__main__":
    main()

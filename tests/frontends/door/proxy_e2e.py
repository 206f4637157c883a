#!/usr/bin/env python3
"""talav --door --proxy-from on a real TCP line from 127.0.0.1, raw and
telnet, as a balancer hands a caller over: the header in two pieces with a
pause between, then the caller's own first bytes right behind it.

  raw-v2-ipv6   a version 2 header naming 2001:db8::5; the caller, on a raw
                line, gets the title and leaves with Esc; the log line says
                from 2001:db8::5 via 127.0.0.1
  telnet-v1     a version 1 header naming 203.0.113.5, and the telnet
                client's first commands in the same write: the title, and the
                log line's address
  refusals      an untrusted sender's header (--proxy-from 10.0.0.1), a
                malformed one, an oversized one, a trusted sender without
                one: each ends the connection with no byte sent, status 4,
                and a log line saying why

usage: proxy_e2e.py --talav PATH --headless PATH SCENARIO
"""

import os
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "lib"))
import door_caller as dc  # noqa: E402
import screens as common  # noqa: E402

Failure = dc.Failure
V2_IPV6 = (b"\r\n\r\n\x00\r\nQUIT\n\x21\x21\x00\x24" + b"\x20\x01\x0d\xb8" + b"\x00" * 11 + b"\x05" +
           b"\x00" * 15 + b"\x01" + b"\xc3\x50\x09\x13")
V1_IPV4 = b"PROXY TCP4 203.0.113.5 127.0.0.1 50000 2323\r\n"


def call(args, scratch, trusted, pieces, telnet=False):
    """A door on an accepted TCP connection; `pieces` sent with 50 ms between,
    the first before the door starts: an untrusted sender's header is
    refused only when it has come by the door's first look (a caller who
    sends nothing first is served at once), so a first piece sent after
    the start could come too late on a busy machine."""
    work = os.path.join(scratch, "work")
    os.makedirs(work, exist_ok=True)
    common.provide_images(args.talav, work)
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        line = socket.create_connection(listener.getsockname())
        accepted, _ = listener.accept()
    command = [args.talav, "--door", "--proxy-from", trusted] + (["--telnet"] if telnet else [])
    log = os.path.join(scratch, "door.log")
    line.sendall(pieces[0])
    with open(log, "wb") as stderr:
        door = subprocess.Popen(command, stdin=accepted, stdout=accepted, stderr=stderr, cwd=work)
    accepted.close()
    for piece in pieces[1:]:
        time.sleep(0.05)
        line.sendall(piece)
    return door, line, log


def read_log(log):
    with open(log, "rb") as f:
        return f.read().decode("utf-8", "replace")


def served(args, scratch, trusted, pieces, telnet, address):
    door, line, log = call(args, scratch, trusted, pieces, telnet)
    try:
        caller = dc.Caller(line.fileno(), telnet=telnet)
        caller.wait_for_text("CHOOSE")
        caller.press(dc.ESC)
        caller.drain()
        status = door.wait(10)
    finally:
        if door.poll() is None:
            door.kill()
        line.close()
    text = read_log(log)
    if status != 0 or f", from {address} via 127.0.0.1, " not in text:
        raise Failure(f"status {status}, log {text!r}")
    print(text.strip())


def scenario_raw_v2_ipv6(args, scratch):
    served(args, scratch, "127.0.0.0/8", [V2_IPV6[:9], V2_IPV6[9:]], False, "2001:db8::5")


def scenario_telnet_v1(args, scratch):
    opening_answers = b"\xff\xfd\x01\xff\xfd\x03\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x1e\xff\xf0\xff\xfb\x18"
    served(args, scratch, "127.0.0.1", [V1_IPV4[:20], V1_IPV4[20:] + opening_answers], True, "203.0.113.5")


REFUSALS = [
    ("untrusted sender", "10.0.0.1", [V1_IPV4], "a PROXY header from 127.0.0.1, which is not a sender named"),
    ("malformed", "127.0.0.1", [b"PROXY TCP4 203.0.113.5 127.0.0.1 50000\r\n"], "not well formed"),
    ("oversized", "127.0.0.1", [b"PROXY UNKNOWN " + b"x" * 200], "longer than 107 bytes"),
    ("missing", "127.0.0.1", [b"\xff\xfd\x01hello"], "no PROXY header"),
    ("binary oversized", "127.0.0.1", [V2_IPV6[:14] + b"\xff\xff"], "more than 1040"),
]


def scenario_refusals(args, scratch):
    for what, trusted, pieces, reason in REFUSALS:
        door, line, log = call(args, os.path.join(scratch, what.replace(" ", "-")), trusted, pieces, telnet=True)
        line.settimeout(10)
        try:
            got = line.recv(100)
        except ConnectionResetError:  # closed with bytes unread
            got = b""
        status = door.wait(10)
        line.close()
        text = read_log(log)
        if got or status != 4 or "refused before its title" not in text or reason not in text:
            raise Failure(f"{what}: the caller got {got!r}, status {status}, log {text!r}")
        print(f"{what}: {text.strip()}")


SCENARIOS = {"raw-v2-ipv6": scenario_raw_v2_ipv6, "telnet-v1": scenario_telnet_v1, "refusals": scenario_refusals}

if __name__ == "__main__":
    sys.exit(dc.run_scenarios(SCENARIOS, __doc__, "talav-proxy-"))

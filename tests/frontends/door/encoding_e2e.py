#!/usr/bin/env python3
"""talav --door finds its caller's encoding by itself, checked in pyte.

Each scenario calls the door with no --utf8 or --cp437 as a real caller
would: a UTF-8 or a CP437 terminal over telnet, with or without a TTYPE
answer, one that answers no cursor report, one whose client speaks
CHARSET, and a BBS caller with a drop file. What the caller's terminal
shows, decoded as that terminal decodes, must equal talav-headless cell
for cell, and the log line must name the encoding and how it was found.

usage: encoding_e2e.py --talav PATH --headless PATH SCENARIO
Exits 77 (skipped) when pyte (python3-pyte) is missing.
"""

import codecs
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "lib"))
import door_caller as door  # noqa: E402  the caller, the session and the screen check

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
TTYPE, NAWS, CHARSET = 24, 31, 42
Failure = door.Failure


class SpeakingClient(door.TelnetClient):
    """A telnet client that names its terminal (TTYPE, a list it cycles
    through) and, if asked to, its character set (CHARSET)."""

    def __init__(self, send, size, types=(), charset=None):
        super().__init__(send, size)
        self.types, self.charset, self.asked = list(types), charset, 0
        self.charset_requests = 0
        if charset:
            send(bytes([IAC, WILL, CHARSET]))

    def option(self, command, b):
        if command == DO and b == NAWS:
            self.send(bytes([IAC, WILL, NAWS]) + self.naws())
        elif command == DO and b == TTYPE:
            self.send(bytes([IAC, WILL if self.types else WONT, TTYPE]))
        elif command == DO and b == CHARSET and self.charset:
            self.send(bytes([IAC, WILL, CHARSET]))
        elif command == DO:
            self.send(bytes([IAC, WONT, b]))
        elif command == WILL and b not in (1, 3, CHARSET):
            self.send(bytes([IAC, DONT, b]))

    def subnegotiation(self, sub):
        if sub[:2] == bytes([TTYPE, 1]):
            # RFC 1091: each name in turn, the last one again at the end.
            name = self.types[min(self.asked, len(self.types) - 1)]
            self.asked += 1
            self.send(bytes([IAC, SB, TTYPE, 0]) + name.encode() + bytes([IAC, SE]))
        elif sub[:2] == bytes([CHARSET, 1]) and self.charset:
            self.charset_requests += 1
            self.send(bytes([IAC, SB, CHARSET, 2]) + self.charset.encode() + bytes([IAC, SE]))


def session(args, scratch, utf8, cpr=True, types=(), charset=None, how="stdio-socket", drop_file=None):
    telnet = how == "stdio-socket"
    s = door.Session(args, scratch, how=how, telnet=telnet, answer_probe=cpr, drop_file=drop_file)
    s.caller.decoder = codecs.getincrementaldecoder("utf-8")("replace") if utf8 else door.Cp437Decoder()
    if telnet:
        s.caller.telnet = SpeakingClient(s.caller.send, (80, 30), types, charset)
    return s


def whole_form(s):
    """The title, the artist's form with comets, saved; then leave."""
    door.artist(s)
    door.finish_normally(s)


def check_log(s, wanted):
    log = s.log_text()
    if wanted not in log:
        raise Failure(f"the log line does not say {wanted!r}: {log!r}")


def run(args, scratch, wanted_log, utf8, **how):
    s = session(args, scratch, utf8, **how)
    try:
        whole_form(s)
        check_log(s, wanted_log)
        return s
    finally:
        s.close()


def scenario_utf8_ttype(args, scratch):
    """A UTF-8 terminal (xterm, tmux) whose client names it."""
    s = run(args, scratch, "UTF-8 from the terminal's cursor report", True, types=("XTERM-256COLOR", "XTERM"))
    if s.caller.telnet.asked != 3:
        raise Failure(f"the door asked for the terminal type {s.caller.telnet.asked} times, should be 3")


def scenario_utf8_plain(args, scratch):
    """A UTF-8 terminal whose client refuses TTYPE."""
    run(args, scratch, "UTF-8 from the terminal's cursor report, paced by the terminal's answers", True)


def scenario_cp437_ttype(args, scratch):
    """A BBS terminal (SyncTERM) that names itself."""
    run(args, scratch, "CP437 from the terminal's cursor report", False, types=("SYNCTERM",))


def scenario_cp437_plain(args, scratch):
    """A CP437 terminal whose client refuses TTYPE."""
    run(args, scratch, "CP437 from the terminal's cursor report", False)


def scenario_no_cpr(args, scratch):
    """A CP437 terminal that answers no cursor report: its TTYPE tells."""
    run(args, scratch, 'CP437 from the terminal type "ANSI", paced by the kernel (no answers)', False, cpr=False,
        types=("ANSI",))


def scenario_charset(args, scratch):
    """A client that speaks CHARSET, in front of a terminal that answers no
    cursor report."""
    s = session(args, scratch, True, cpr=False, charset="UTF-8")
    try:
        whole_form(s)
        check_log(s, "UTF-8 from telnet CHARSET")
        if s.caller.telnet.charset_requests != 1:
            raise Failure(f"{s.caller.telnet.charset_requests} CHARSET requests, should be 1")
    finally:
        s.close()


def scenario_drop_file(args, scratch):
    """A BBS caller on a socket named in door32.sys whose terminal answers
    nothing: CP437, the BBS world's own."""
    s = session(args, scratch, False, cpr=False, how="handle")
    try:
        whole_form(s)
        check_log(s, "node 4")
        check_log(s, "CP437 as no answer came (a drop file)")
    finally:
        s.close()


def scenario_node_without_drop_file(args, scratch):
    """Without a drop file the log and the spool name the way in, not
    "node 0" and "local"."""
    spool = os.path.join(scratch, "spool")
    s = door.Session(args, scratch, telnet=True, door_args=("--spool", spool))
    try:
        whole_form(s)
        check_log(s, "node telnet")
        names = sorted(os.listdir(spool))
        if len(names) != 2 or "telnet" not in names[0] or "local" in names[0]:
            raise Failure(f"the spool holds {names}, should name the application after telnet")
        with open(os.path.join(spool, names[1]), "rb") as f:
            if f.read() != b"TALAV CALLER 1\r\nWay: telnet\r\n":
                raise Failure(f"the caller file {names[1]} does not say the caller came by telnet")
    finally:
        s.close()


def scenario_late_cpr(args, scratch):
    """A UTF-8 terminal behind a board whose cursor reports come after the
    1.5 s wait: the title is drawn in CP437 first, and again whole in
    UTF-8 once the reports arrive; from then on the terminal answers at
    once, and the door is paced by its answers."""
    s = session(args, scratch, True, how="handle")
    held = []
    s.caller.screen.answer = held.append
    try:
        door.pause(s.caller, 2.0)
        s.caller.screen.answer = s.caller.send
        for report in held:
            s.caller.send(report)
        whole_form(s)
        check_log(s, "UTF-8 from the terminal's cursor report, paced by the terminal's answers")
    finally:
        s.close()


def scenario_mixes(args, scratch):
    """Every mix of a terminal type and a cursor report, the report one
    that tells (the terminal's own), one that settles nothing (always
    "30;80", as a terminal that clamps the cursor gives) or none: the title
    goes in the encoding the log line names, and in no other where nothing
    could come after the terminal type; a report that tells and comes after
    it has the screen drawn again in its encoding."""
    half_block = {"UTF-8": "\u2584".encode(), "CP437": b"\xdc"}
    mixes = [(("ANSI",), "30;80", "CP437"), (("XTERM",), "30;80", "UTF-8"), ((), "30;80", "UTF-8"),
             (("ANSI",), None, "CP437"), (("ANSI",), "UTF-8", "UTF-8"), (("XTERM",), "CP437", "CP437")]
    for number, (types, report, wanted) in enumerate(mixes):
        what = f"terminal type {types or 'none'}, cursor report {report or 'none'}"
        here = os.path.join(scratch, str(number))
        os.mkdir(here)
        s = session(args, here, report == "UTF-8", cpr=report is not None, types=types)
        if report == "30;80":
            s.caller.screen.answer = lambda data, caller=s.caller: caller.send(b"\x1b[30;80R")
        try:
            s.caller.wait_until(lambda: None if any(s.caller.received.count(b) >= 49 for b in half_block.values())
                                else "no title", f"{what}: waiting for the title")
            door.pause(s.caller, 0.3)
            s.hang_up()
            s.wait_for_exit()
            log = s.log_text()
            if f"{wanted} from" not in log and f"{wanted} as" not in log:
                raise Failure(f"{what}: the log line does not say {wanted}: {log!r}")
            other = "CP437" if wanted == "UTF-8" else "UTF-8"
            received = bytes(s.caller.received)
            if report in (None, "30;80") and half_block[other] in received:
                # Nothing stronger can come after the terminal type: the
                # title must have gone in its encoding from the first byte.
                raise Failure(f"{what}: the log says {wanted}, yet the caller got the title in {other}")
            if received.rfind(half_block[other]) > received.rfind(half_block[wanted]):
                # A report that tells may come after the type (a busy line):
                # the screen is then drawn again, whole, in what it tells.
                raise Failure(f"{what}: the log says {wanted}, yet the caller's screen was left in {other}")
        finally:
            s.close()


SCENARIOS = {
    "mixes": scenario_mixes,
    "late-cpr": scenario_late_cpr,
    "utf8-ttype": scenario_utf8_ttype,
    "utf8-plain": scenario_utf8_plain,
    "cp437-ttype": scenario_cp437_ttype,
    "cp437-plain": scenario_cp437_plain,
    "no-cpr": scenario_no_cpr,
    "charset": scenario_charset,
    "drop-file": scenario_drop_file,
    "node": scenario_node_without_drop_file,
}


if __name__ == "__main__":
    sys.exit(door.run_scenarios(SCENARIOS, __doc__, "talav-encoding-"))

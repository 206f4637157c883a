"""The client half of telnet, as the door's tests and benches play it: the
one parser of what the door sends (commands and subnegotiations taken out,
however the stream is split), with the answers a client gives in methods a
caller of its own can change.

TelnetClient answers as a plain client: its window size through NAWS,
every other request refused, every offer taken; with `marks`, it counts
the timing marks the door asks for, to be returned once everything before
them is on the screen.
"""
import struct

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
ECHO, SGA, TIMING_MARK, TTYPE, NAWS, CHARSET = 1, 3, 6, 24, 31, 42


class TelnetClient:
    def __init__(self, send, size, marks=False):
        self.send, self.size, self.marks = send, size, marks
        self.state, self.command = "data", 0
        self.sub = bytearray()
        self.negotiated = set()
        self.pending_marks = 0  # returned once the data before them is shown

    def naws(self):
        columns, rows = self.size
        values = struct.pack(">HH", columns, rows).replace(b"\xff", b"\xff\xff")
        return bytes([IAC, SB, NAWS]) + values + bytes([IAC, SE])

    def feed(self, data):
        """The data bytes of `data`; each command is answered as it ends."""
        out = bytearray()
        for b in data:
            if self.state == "data":
                if b == IAC:
                    self.state = "iac"
                else:
                    out.append(b)
            elif self.state == "iac":
                if b == IAC:
                    out.append(b)
                    self.state = "data"
                elif b in (DO, DONT, WILL, WONT):
                    self.command, self.state = b, "option"
                elif b == SB:
                    self.state, self.sub = "sb", bytearray()
                else:
                    self.state = "data"
            elif self.state == "option":
                self.state = "data"
                self.negotiated.add((self.command, b))
                self.option(self.command, b)
            elif self.state == "sb":
                if b == IAC:
                    self.state = "sb-iac"
                else:
                    self.sub.append(b)
            elif self.state == "sb-iac":
                if b == SE:
                    self.state = "data"
                    self.subnegotiation(bytes(self.sub))
                else:
                    self.sub.append(b)
                    self.state = "sb"
        return bytes(out)

    def option(self, command, option):
        """The answer to IAC `command` `option`."""
        if command == DO and option == NAWS:
            self.send(bytes([IAC, WILL, NAWS]) + self.naws())
        elif command == DO and option == TIMING_MARK and self.marks:
            self.pending_marks += 1
        elif command == DO:
            self.send(bytes([IAC, WONT, option]))
        elif command == WILL:
            self.send(bytes([IAC, DO, option]))

    def subnegotiation(self, body):
        """The answer to IAC SB `body` IAC SE: none."""

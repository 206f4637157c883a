"""A slow line between talav --door and its caller, for the slow-line test
and its benchmark.

The door gets one end of a loopback TCP connection as its standard streams,
as inetd gives it. The relay holds the other end with a small receive
buffer (about 2 KB, as a modem bridge or a thin link holds) and reads from
it at most `rate` bytes a second, handing what it reads at once to the
caller's end of a local socket pair; what the caller sends goes to the door
unhindered. So the door's own pace of output is all that decides how old
the caller's screen is.
"""

import select
import socket
import threading
import time

# The relay's receive buffer towards the door; the kernel doubles it.
RELAY_BUFFER = 1024
TICK = 0.01


class SlowRelay:
    def __init__(self, rate=None, buffer=RELAY_BUFFER):
        """`rate`: bytes a second towards the caller, None for a free line
        (with the kernel's own buffers unless `buffer` is given)."""
        self.rate = rate
        self.paused = False  # set: nothing more is read of what the door sends
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        self.far = socket.socket()
        if rate is not None or buffer != RELAY_BUFFER:
            self.far.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, buffer)
        self.far.connect(listener.getsockname())
        self.door_end, _ = listener.accept()  # for the door's standard streams
        listener.close()
        self.caller_end, self.ours = socket.socketpair()
        self.towards_caller = 0
        self.stopped = False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        allowance, last = 0.0, time.monotonic()
        try:
            while not self.stopped:
                now = time.monotonic()
                if self.rate is not None:
                    allowance = min(allowance + self.rate * (now - last), max(self.rate * TICK, 1.0))
                last = now
                may_read = not self.paused and (self.rate is None or allowance >= 1.0)
                wanted = [self.ours] + ([self.far] if may_read else [])
                ready, _, _ = select.select(wanted, [], [], TICK)
                if self.ours in ready:
                    data = self.ours.recv(65536)
                    if not data:
                        break
                    self.far.sendall(data)
                if self.far in ready:
                    data = self.far.recv(65536 if self.rate is None else int(allowance))
                    if not data:
                        break
                    allowance -= len(data)
                    self.towards_caller += len(data)
                    self.ours.sendall(data)
        except OSError:
            pass
        finally:
            for s in (self.ours, self.far):
                try:
                    s.close()
                except OSError:
                    pass

    def stop(self):
        self.stopped = True
        self.thread.join(2)
        for s in (self.caller_end, self.door_end):
            try:
                s.close()
            except OSError:
                pass


class SlowProxy(SlowRelay):
    """The same slow line in front of a server that listens for its callers
    (sshd, the web engine): the caller's client connects to `port`, and the
    relay connects on to the server at `upstream`, reading what the server
    sends through the small buffer at most `rate` bytes a second. One
    caller only."""

    def __init__(self, upstream, rate=None, buffer=RELAY_BUFFER):
        self.rate, self.buffer, self.upstream = rate, buffer, upstream
        self.paused = False
        self.towards_caller = 0
        self.stopped = False
        self.caller_end = self.door_end = None
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        try:
            self.ours, _ = self.listener.accept()
        except OSError:
            return
        finally:
            self.listener.close()
        self.far = socket.socket()
        if self.rate is not None or self.buffer != RELAY_BUFFER:
            self.far.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, self.buffer)
        self.far.connect(self.upstream)
        self._run()

    def stop(self):
        self.stopped = True
        try:
            self.listener.close()
        except OSError:
            pass
        self.thread.join(2)

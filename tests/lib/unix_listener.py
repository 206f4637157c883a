"""Connecting to a local socket that a starter such as
systemd-socket-activate is about to listen on. The socket's file appears
when it is bound, a moment before it listens, so a caller who connects in
between is refused: the caller tries again until the socket listens."""

import os
import socket
import time


def connect_when_listening(path, seconds=10, gone=lambda: False):
    """A stream socket connected to the local socket at `path` once it
    listens; raises TimeoutError after `seconds`, or at once when `gone()`
    says the starter has ended."""
    deadline = time.monotonic() + seconds
    while True:
        if os.path.exists(path):
            line = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                line.connect(path)
                return line
            except ConnectionRefusedError:
                line.close()
        if time.monotonic() > deadline or gone():
            raise TimeoutError(f"nothing listened at {path}")
        time.sleep(0.02)

"""The ways in to the door through a slow line, for the slow-line tests
and their benchmark: sshd with the test's own configuration (as
tests/ssh/ssh_e2e.py runs it; needs root, for a throwaway account),
called by `ssh -tt` through the relay; and talav-web, called through the
relay by a WebSocket client that acts as the page's terminal. Each way
makes one session a call, with a relay of its own in front of the server.
"""

import os
import select
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.append("/usr/lib/python3/dist-packages")  # Debian's python3-websocket
import door_caller as door  # noqa: E402
from slow_relay import SlowProxy  # noqa: E402

CONTRIB = os.path.join(HERE, "..", "..", "contrib")


class SshWay:
    """sshd for the whole run, one ssh -tt caller a measurement."""

    def __init__(self, args, scratch):
        import ssh_server as ssh_e2e
        self.ssh = ssh_e2e
        args.contrib = getattr(args, "contrib", None) or CONTRIB
        os.chmod(scratch, 0o755)
        self.work = os.path.join(scratch, "work")
        os.makedirs(self.work)
        door.common.provide_images(args.talav, self.work)
        shell = os.path.join(scratch, "talav-ssh-shell")
        ssh_e2e.installed_copy(os.path.join(args.contrib, "ssh", "talav-ssh-shell"), shell,
                               [("/var/lib/talav", self.work), ("/usr/bin/talav", args.talav)], 0o755)
        self.account = ssh_e2e.Account(shell, self.work)
        for root, dirs, files in os.walk(self.work):
            for name in dirs + files + ["."]:
                os.chown(os.path.join(root, name), self.account.uid, self.account.gid)
        self.server = ssh_e2e.SshServer(args, scratch, self.account, shell)

    def session(self, args, scratch, rate, buffer=2048):
        relay = SlowProxy(("127.0.0.1", self.server.port), rate, buffer if rate else 1024)

        class Through:
            port = relay.port
        s = self.ssh.SshSession(args, scratch, self.work, Through, self.account, True)
        s.relay = relay
        close = s.close

        def close_both():
            close()
            relay.stop()
        s.close = close_both
        return s

    def close(self):
        self.server.close()
        self.account.remove()


class WebCaller(door.Caller):
    """The page's terminal on a WebSocket: binary frames in and out."""

    def __init__(self, port, board_port):
        """port: where to connect (the slow relay); board_port: talav-web's
        own, whose Host and Origin the page would send, as a proxy passes them on."""
        import websocket
        self.websocket = websocket
        self.ws = websocket.create_connection(f"ws://127.0.0.1:{port}/", host=f"127.0.0.1:{board_port}",
                                              origin=f"http://127.0.0.1:{board_port}", subprotocols=["binary"],
                                              timeout=600)
        super().__init__(self.ws.sock.fileno(), size=(80, 30), utf8=True)

    def send(self, data):
        if not self.closed:
            try:
                self.ws.send_binary(data)
            except OSError:
                self.closed = True

    def pump(self, timeout=0.05):
        if self.closed:
            return False
        if not select.select([self.ws.sock], [], [], timeout)[0]:
            return True
        try:
            opcode, frame = self.ws.recv_data_frame(True)
        except Exception:  # the engine closed the connection
            opcode = self.websocket.ABNF.OPCODE_CLOSE
        if opcode == self.websocket.ABNF.OPCODE_CLOSE:
            self.closed = True
            return False
        if opcode in (self.websocket.ABNF.OPCODE_PING, self.websocket.ABNF.OPCODE_PONG):
            return True  # the engine's keep-alive (answered by the client), nothing for the screen
        self.received += frame.data
        self.stream.feed(self.decoder.decode(frame.data))
        return True


class WebWay:
    """talav-web for the whole run, one WebSocket caller a measurement."""

    def __init__(self, args, scratch):
        self.work = os.path.join(scratch, "work")
        os.makedirs(self.work)
        door.common.provide_images(args.talav, self.work)
        self.port = free_port()
        web = os.path.join(os.path.dirname(args.talav), "talav-web")
        options = ["--memory", "0"] if door.common.sanitized(args.talav) else []  # the sanitizers' shadow memory
        self.web = subprocess.Popen([web, "--listen", f"127.0.0.1:{self.port}", "--callers", "4", *options],
                                    cwd=self.work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while True:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    break
            except OSError:
                if time.monotonic() > deadline:
                    raise door.Failure("talav-web did not listen")
                time.sleep(0.05)

    def session(self, args, scratch, rate, buffer=2048):
        relay = SlowProxy(("127.0.0.1", self.port), rate, buffer if rate else 1024)
        s = door.Session.__new__(door.Session)
        s.args, s.scratch, s.work, s.script = args, scratch, self.work, ""
        s.log, s.pty_slave, s.line, s.process = os.devnull, None, None, None
        s.caller = WebCaller(relay.port, self.port)
        s.fd = s.caller.fd
        s.relay = relay

        def close():
            s.caller.ws.close()
            relay.stop()
        s.close = close
        return s

    def close(self):
        self.web.terminate()
        self.web.wait(10)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]

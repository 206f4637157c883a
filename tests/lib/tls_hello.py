"""A ClientHello as Python's own TLS sends it, caught off a local socket:
what a TLS caller's first bytes look like, for the scripts that trickle
them to the edge a byte at a time."""

import socket
import ssl


def client_hello(seconds=5):
    """The bytes of one ClientHello; waits at most `seconds` for them."""
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen()
        out = socket.create_connection(listener.getsockname())
        inside, _ = listener.accept()
        context = ssl.create_default_context()
        context.check_hostname, context.verify_mode = False, ssl.CERT_NONE
        tls = context.wrap_socket(out, do_handshake_on_connect=False)
        tls.setblocking(False)
        try:
            tls.do_handshake()
        except ssl.SSLWantReadError:
            pass
        inside.settimeout(seconds)
        hello = inside.recv(65536)
        inside.close()
        tls.close()
        return hello

#!/usr/bin/env python3
"""talav-web starts with no error logged, under the memory rule of its
unit (MemoryDenyWriteExecute=: no memory both writable and executable,
set here with the kernel's own switch for it, PR_SET_MDWE), serves its
page, and ends with status 0 when stopped.

usage: clean_start.py --web PATH
Exits 77 (skipped) when the kernel has no PR_SET_MDWE (before Linux 6.3)
or lighttpd is missing.
"""

import argparse
import ctypes
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import failure_report  # noqa: E402,F401  a failure says which program failed, and how

SKIP = 77
PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN = 65, 1


def refuse_writable_code():
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN, 0, 0, 0) != 0:
        os._exit(SKIP)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--web", required=True)
    args = parser.parse_args()
    if shutil.which("lighttpd") is None and not os.path.exists("/usr/sbin/lighttpd"):
        print("lighttpd is not installed: skipped")
        return SKIP
    probe = subprocess.run([sys.executable, "-c", "import ctypes, sys; sys.exit(ctypes.CDLL(None).prctl(65, 1, 0, 0, 0) != 0)"])
    if probe.returncode != 0:
        print("the kernel has no PR_SET_MDWE: skipped")
        return SKIP
    with tempfile.TemporaryDirectory(prefix="talav-web-start-") as scratch:
        port = free_port()
        log = open(os.path.join(scratch, "talav-web.log"), "wb+")
        web = subprocess.Popen([os.path.abspath(args.web), "--listen", f"127.0.0.1:{port}", "--", "--spool",
                                os.path.join(scratch, "spool")], stderr=log, cwd=scratch,
                               preexec_fn=refuse_writable_code)
        try:
            deadline, page = time.monotonic() + 20, None
            while page is None:
                if web.poll() is not None or time.monotonic() > deadline:
                    print(f"FAIL: talav-web did not serve its page (status {web.poll()})")
                    return 1
                try:
                    page = urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=2).read()
                except OSError:
                    time.sleep(0.1)
            web.send_signal(signal.SIGTERM)
            status = web.wait(10)
        finally:
            if web.poll() is None:
                web.kill()
                web.wait()
        said = open(log.name, "rb").read().decode("utf-8", "replace")
        noise = [line for line in said.splitlines()
                 if "server started" not in line and "server stopped" not in line]
        if noise:
            print("FAIL: talav-web logged at its start:\n" + "\n".join(noise))
            return 1
        if status != 0:
            print(f"FAIL: talav-web ended with status {status} when stopped, should be 0")
            return 1
    print("ok clean start")
    return 0


if __name__ == "__main__":
    sys.exit(main())

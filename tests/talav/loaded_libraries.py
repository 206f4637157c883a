#!/usr/bin/env python3
"""What talav's processes load: a door maps none of the window's libraries,
and --window hands over to the window program, which does.

  door TALAV WINDOW        a door on a socket pair, on its title screen: no
                           library in its /proc/PID/maps that only the
                           window program needs (ldd of both), and no SDL
  window TALAV             talav --window on an X server (run it under
                           tests/frontends/window/on_xvfb.sh): the process
                           becomes the window program, maps SDL, and ends
                           with status 0 on SIGTERM, as a closed window does
                           (a screen it could not find would end it with 53)
  no-display TALAV         talav --window with SDL's dummy driver only: the
                           window program refuses with status 1 and says why

Used on the built tree and on the installed package. Exits 0 when all is
as said, 1 with the reason otherwise, 77 when WINDOW is not there.
"""

import os
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time


def fail(why):
    print("FAILED: " + why)
    sys.exit(1)


def needed_libraries(program):
    """The files of the shared libraries the dynamic loader would map for
    `program`, as the kernel names them in /proc/PID/maps."""
    out = subprocess.run(["ldd", program], capture_output=True, text=True, check=True).stdout
    return {os.path.basename(os.path.realpath(m.group(1))) for m in re.finditer(r"(/\S+\.so\S*) \(0x", out)}


def mapped_libraries(pid):
    with open(f"/proc/{pid}/maps") as maps:
        return {os.path.basename(line.split()[-1]) for line in maps if ".so" in line.split()[-1]}


def door(talav, window):
    if not os.access(window, os.X_OK):
        print(f"{window} is not built: skipped")
        sys.exit(77)
    window_only = needed_libraries(window) - needed_libraries(talav)
    if not any(name.startswith("libSDL2") for name in window_only):
        fail(f"{talav} itself links SDL: {sorted(needed_libraries(talav))}")
    ours, theirs = socket.socketpair()
    with tempfile.TemporaryDirectory() as work:
        process = subprocess.Popen([talav, "--door", "--cp437"], stdin=theirs, stdout=theirs,
                                   stderr=subprocess.PIPE, cwd=work)
        theirs.close()
        try:
            seen = b""
            deadline = time.monotonic() + 20
            while b"\x1b[6n" not in seen or len(seen) < 2000:
                if time.monotonic() > deadline or process.poll() is not None:
                    fail(f"the door showed no title (exit {process.poll()}): {process.stderr.read()!r}")
                if select.select([ours], [], [], 0.2)[0]:
                    data = ours.recv(1 << 16)
                    if b"\x1b[6n" in data:
                        ours.sendall(b"\x1b[30;80R")
                    seen += data
            mapped = mapped_libraries(process.pid)
        finally:
            process.kill()
            process.wait()
    loaded = sorted(mapped & window_only)
    if loaded or any(name.startswith("libSDL") for name in mapped):
        fail(f"the door maps the window's libraries: {loaded}")
    print(f"ok: the door maps {len(mapped)} libraries ({', '.join(sorted(mapped))}), none of the "
          f"{len(window_only)} that only the window needs")


def window(talav):
    with tempfile.TemporaryDirectory() as work:
        process = subprocess.Popen([talav, "--window"], cwd=work, stderr=subprocess.PIPE)
        try:
            deadline = time.monotonic() + 20
            while True:
                if process.poll() is not None:
                    fail(f"talav --window ended with {process.returncode}: {process.stderr.read()!r}")
                try:
                    exe = os.readlink(f"/proc/{process.pid}/exe")
                    mapped = mapped_libraries(process.pid)
                except OSError:
                    exe, mapped = "", set()
                if os.path.basename(exe) == "talav-window" and any(n.startswith("libSDL2") for n in mapped):
                    break
                if time.monotonic() > deadline:
                    fail(f"talav --window did not become the window program (it runs {exe})")
                time.sleep(0.1)
            time.sleep(0.5)  # the window opened, the title on it
            process.send_signal(signal.SIGTERM)
            status = process.wait(timeout=10)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
    if status != 0:
        fail(f"the window ended with {status} on SIGTERM, not 0: {process.stderr.read()!r}")
    print("ok: talav --window became talav-window, mapped SDL, and ended with 0 when closed")


def no_display(talav):
    environment = dict(os.environ, SDL_VIDEODRIVER="dummy")
    environment.pop("DISPLAY", None)
    environment.pop("WAYLAND_DISPLAY", None)
    with tempfile.TemporaryDirectory() as work:
        done = subprocess.run([talav, "--window"], cwd=work, env=environment, capture_output=True, text=True,
                              timeout=20)
    if done.returncode != 1 or "no display" not in done.stderr:
        fail(f"talav --window without a display: exit {done.returncode}, {done.stderr!r}")
    print("ok: talav --window without a display exits 1: " + done.stderr.strip())


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("door", "window", "no-display"):
        print(__doc__)
        sys.exit(2)
    programs = [os.path.abspath(program) for program in sys.argv[2:]]
    if sys.argv[1] == "door":
        door(*programs[:2])
    elif sys.argv[1] == "window":
        window(programs[0])
    else:
        no_display(programs[0])


if __name__ == "__main__":
    main()

"""What a failed end-to-end test says, however early it fails: the error
(or the traceback of an unexpected one), then each program the test
started, with its command line, its status and the last of its output.

Importing it is enough: every subprocess.Popen (and so subprocess.run) is
noted as it starts, with where its output goes, and a failure reports them
from sys.excepthook, from a sys.exit with a failing status, and from
report() for a script that catches its own failures. Output that went to
a file is read back from the file; output a pipe carried, from what
communicate() returned."""

import atexit
import os
import shlex
import subprocess
import sys
import traceback

SKIP = 77
_started = []
_reported = []
_real_exit = sys.exit
_real_init = subprocess.Popen.__init__
_real_communicate = subprocess.Popen.communicate
_TAIL_LINES = 15


def _noting_init(self, args, *rest, **options):
    self._report_files = [getattr(options.get(name), "name", None) for name in ("stdout", "stderr")]
    self._report_output = b""
    _real_init(self, args, *rest, **options)
    _started.append(self)


def _noting_communicate(self, *rest, **options):
    try:
        out, err = _real_communicate(self, *rest, **options)
    except subprocess.TimeoutExpired as timeout:
        self._report_output = _as_bytes(timeout.stdout) + _as_bytes(timeout.stderr)
        raise
    self._report_output = _as_bytes(out) + _as_bytes(err)
    return out, err


def _as_bytes(data):
    if data is None:
        return b""
    return data if isinstance(data, bytes) else data.encode("utf-8", "replace")


def _tail(data):
    lines = data.decode("utf-8", "replace").rstrip("\n").splitlines()
    return "\n".join("    " + line for line in lines[-_TAIL_LINES:])


def _status(process):
    code = process.poll()
    if code is None:
        return "still running"
    return f"killed by signal {-code}" if code < 0 else f"status {code}"


def report(stream=None):
    """Prints each program started so far, last one last; once only."""
    if _reported:
        return
    _reported.append(True)
    stream = stream or sys.stdout
    if not _started:
        print("--- no program was started", file=stream, flush=True)
        return
    print(f"--- the programs this test started ({len(_started)}; the last {min(len(_started), 6)} shown):",
          file=stream)
    for process in _started[-6:]:
        command = process.args if isinstance(process.args, (list, tuple)) else [process.args]
        print(f"  $ {shlex.join(str(a) for a in command)}\n    -> {_status(process)}", file=stream)
        output = process._report_output
        for name in process._report_files:
            if isinstance(name, str) and os.path.isfile(name):
                try:
                    with open(name, "rb") as f:
                        output += f.read()[-8192:]
                except OSError:
                    pass
        if output.strip():
            print("    last output:\n" + _tail(output), file=stream)
    stream.flush()


def _excepthook(kind, value, trace):
    print("FAIL: " + "".join(traceback.format_exception(kind, value, trace)), flush=True)
    report()


def _exit(code=0):
    if code not in (0, None, SKIP, False):
        if isinstance(code, str):
            print(code, flush=True)
        report()
    _real_exit(code)


subprocess.Popen.__init__ = _noting_init
subprocess.Popen.communicate = _noting_communicate
sys.excepthook = _excepthook
sys.exit = _exit
atexit.register(lambda: sys.stdout.flush())

#!/usr/bin/env python3
"""Runs a program and writes how it ended ("exit N" or "signal N") to a
file. It ignores the hang-up itself, so it outlives the terminal that the
hang-up test closes; the program gets the hang-up as it normally would.

usage: record_end.py OUTPUT PROGRAM [ARGUMENT...]
"""

import os
import signal
import subprocess
import sys


def main():
    output, program = sys.argv[1], sys.argv[2:]
    signal.signal(signal.SIGHUP, signal.SIG_IGN)
    child = subprocess.Popen(program, preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_DFL))
    code = child.wait()
    with open(output + ".new", "w") as f:
        f.write(f"signal {-code}" if code < 0 else f"exit {code}")
    os.rename(output + ".new", output)


if __name__ == "__main__":
    main()

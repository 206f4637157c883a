#!/usr/bin/env python3
"""What reading a big spool costs: a measurement, not a test.

Fills a scratch spool with N applications (10,000 by default) of every
role, with CP437 letters and answers of every length, a tenth of them
already done, and reports for talav-spool list, list --all, export --csv,
export --json and show of one application: the wall time (the best of
several runs), the CPU time and the peak resident memory of the process,
and the bytes it printed. With --callers, every application has a caller
file beside it, as a door files them.

usage: bench/spool-bench.py [--spool-tool build/default/bin/talav-spool]
                            [--count 10000] [--runs 5] [--callers]
"""

import argparse
import os
import random
import subprocess
import sys
import tempfile
import time

ROLES = [(b"PROGRAMMER", "PROGRAMMER"), (b"ARTIST", "ARTIST"), (b"DIST SITE", "DISTSITE")]
LETTERS = bytes(range(0x20, 0x7F)) + bytes(range(0x80, 0xFF))


CALLER = b"TALAV CALLER 1\r\nWay: socket\r\nAlias: J\x8fNE\r\nName: Jane Doe\r\nNode: 4\r\nBoard: TEST BBS\r\n"


def fill(spool, count, callers):
    rng = random.Random(21)
    os.makedirs(os.path.join(spool, "done"))
    base = 1735689600
    ids = []
    for i in range(count):
        header, token = ROLES[i % 3]
        stamp = time.strftime("%Y%m%dT%H%M%SZ", time.gmtime(base + i * 13))
        ident = f"{stamp}-{token}-node{i % 32}-bbs{i % 4}-1"
        answers = [bytes(rng.choice(LETTERS) for _ in range(rng.randint(1, 24))) for _ in range(6)]
        folder = os.path.join(spool, "done") if i % 10 == 9 else spool
        with open(os.path.join(folder, ident + ".APP"), "wb") as f:
            f.write(b"".join(line + b"\r\n" for line in [header] + answers))
        if callers:
            with open(os.path.join(folder, ident + ".CALLER"), "wb") as f:
                f.write(CALLER)
        ids.append(ident)
    return ids


def measure(argv, runs):
    best, cpu, peak, size = None, None, 0, 0
    for _ in range(runs):
        start = time.perf_counter()
        child = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        out = child.stdout.read()
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
        if status != 0:
            sys.exit(f"{' '.join(argv)} ended with status {status}")
        if best is None or wall < best:
            best, cpu = wall, usage.ru_utime + usage.ru_stime
        peak = max(peak, usage.ru_maxrss)
        size = len(out)
    return best, cpu, peak, size


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--spool-tool", default="build/default/bin/talav-spool")
    parser.add_argument("--count", type=int, default=10000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--callers", action="store_true")
    args = parser.parse_args()
    tool = os.path.abspath(args.spool_tool)
    with tempfile.TemporaryDirectory(prefix="talav-spool-bench-") as scratch:
        spool = os.path.join(scratch, "spool")
        ids = fill(spool, args.count, args.callers)
        print(f"{args.count} applications ({args.count // 10} of them done"
              f"{', each with a caller file' if args.callers else ''}), best of {args.runs} runs")
        print(f"{'command':34} {'wall ms':>8} {'cpu ms':>8} {'peak RSS MB':>12} {'output kB':>10}")
        for words in (["list"], ["list", "--all"], ["export", "--csv", "--all"], ["export", "--json", "--all"],
                      ["show", ids[len(ids) // 2]]):
            wall, cpu, peak, size = measure([tool, *words, "--spool", spool], args.runs)
            print(f"{' '.join(words[:3]) if words[0] != 'show' else 'show ID':34} {wall * 1000:8.1f} {cpu * 1000:8.1f} "
                  f"{peak / 1024:12.1f} {size / 1024:10.1f}")


if __name__ == "__main__":
    main()

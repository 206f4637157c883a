#!/usr/bin/env python3
"""How the applications of several hosts reach the group: a measurement.

Three hosts (host names of their own, by unshare --uts) each file --count
applications (100) with talav-headless --spool, all at once. Then each of
the engines that exist brings them to the group, and the group's view is
read with talav-spool:
  shared   one spool directory all hosts file into (a shared file system
           whose renames and links are atomic, as maildir needs): nothing
           to move; the hosts' names keep every file name apart;
  rsync    the group's host pulls each host's spool into one of its own
           (rsync -a --remove-source-files, so each file lives in one place),
           run twice, and once more after the group has answered
           (talav-spool done) some of them; without --remove-source-files
           the answered ones come back;
  notify   each host tells the group of its own (talav-spool notify --exec,
           standing for --mail), run twice.
For each: the seconds it takes, the applications the group's view lists,
and how many are listed or told of twice or not at all.

usage: bench/group-view-bench.py [--build build/default] [--count 100]
Root only (unshare --uts); rsync must be installed.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "lib"))
import screens  # noqa: E402

HOSTS = ("host1", "host2", "host3")


def keys(count, host):
    lines = []
    for n in range(count):
        lines.append("<Down><Enter>")
        for answer in (f"{host.upper()}{n:03d}", "NAME", "555", "VGA", str(n), "2Y"):
            lines.append(f"<Enter>{answer}<Enter><Down>")
        lines.append("<Esc> ")
    return "\n".join(lines + ["<Esc>"]) + "\n"


def file_all(headless, scratch, count, spool_of):
    """Every host files `count` applications at once; returns the seconds."""
    runs = []
    started = time.monotonic()
    for host in HOSTS:
        work = os.path.join(scratch, "work", host)
        os.makedirs(work, exist_ok=True)
        screens.provide_images(headless, work)
        with open(os.path.join(work, "keys.txt"), "w") as f:
            f.write(keys(count, host))
        inner = f'hostname {host} && exec "$@"'
        runs.append(subprocess.Popen(["unshare", "--uts", "sh", "-c", inner, "sh", headless, "--spool",
                                      spool_of(host), "keys.txt"], cwd=work, stdout=subprocess.DEVNULL))
    for run in runs:
        if run.wait() != 0:
            sys.exit("talav-headless failed")
    return time.monotonic() - started


def listed(tool, spools, every=False):
    args = [a for s in spools for a in ("--spool", s)]
    out = subprocess.run([tool, "list", *(["--all"] if every else []), *args], capture_output=True, text=True,
                         check=True).stdout
    ids = [line.split()[0] for line in out.splitlines()[1:]]
    return ids


def report(engine, seconds, ids, count):
    twice = len(ids) - len(set(ids))
    print(f"{engine}: {seconds:.2f} s; the group's view lists {len(set(ids))} of {count * len(HOSTS)}, "
          f"{twice} twice")


def timed(command):
    started = time.monotonic()
    subprocess.run(command, check=True, capture_output=True)
    return time.monotonic() - started


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "default"))
    parser.add_argument("--count", type=int, default=100)
    args = parser.parse_args()
    headless = os.path.abspath(os.path.join(args.build, "bin", "talav-headless"))
    tool = os.path.abspath(os.path.join(args.build, "bin", "talav-spool"))
    if shutil.which("rsync") is None or os.geteuid() != 0:
        sys.exit("group-view-bench: needs root and rsync")
    scratch = tempfile.mkdtemp(prefix="talav-group-view-")
    count = args.count

    shared = os.path.join(scratch, "shared")
    seconds = file_all(headless, scratch, count, lambda host: shared)
    started = time.monotonic()
    ids = listed(tool, [shared])
    report("shared spool", time.monotonic() - started, ids, count)
    print(f"  (filing {count * 3} at once took {seconds:.1f} s, 3 hosts into one directory)")

    own = {host: os.path.join(scratch, "hosts", host, "applications") for host in HOSTS}
    for path in own.values():
        os.makedirs(os.path.dirname(path), exist_ok=True)
    file_all(headless, scratch, count, lambda host: own[host])
    group = {host: os.path.join(scratch, "group", host) for host in HOSTS}
    for directory in ("group", "plain"):
        os.makedirs(os.path.join(scratch, directory), exist_ok=True)
    copy = {host: os.path.join(scratch, "copy", host) for host in HOSTS}
    for host in HOSTS:
        shutil.copytree(own[host], copy[host])  # the same spools, for rsync without removal
    pulls = []
    for _ in range(2):
        pulls.append(sum(timed(["rsync", "-a", "--remove-source-files", "--exclude", ".*", "--exclude", "done/", "--exclude",
                                "notified/", own[h] + "/", group[h] + "/"]) for h in HOSTS))
    answered = listed(tool, group.values())[:30]
    subprocess.run([tool, "done", *[a for h in HOSTS for a in ("--spool", group[h])], *answered], check=True,
                   capture_output=True)
    pulls.append(sum(timed(["rsync", "-a", "--remove-source-files", "--exclude", ".*", "--exclude", "done/", "--exclude",
                            "notified/", own[h] + "/", group[h] + "/"]) for h in HOSTS))
    ids = listed(tool, group.values(), every=True)
    report("rsync --remove-source-files", pulls[0], ids, count)
    print(f"  pulls: {', '.join(f'{p:.2f} s' for p in pulls)}; after 30 answered and a third pull "
          f"{len(listed(tool, group.values()))} wait, {len(ids)} in all")
    plain = {host: os.path.join(scratch, "plain", host) for host in HOSTS}
    for h in HOSTS:
        subprocess.run(["rsync", "-a", copy[h] + "/", plain[h] + "/"], check=True)
    answered = listed(tool, plain.values())[:30]
    subprocess.run([tool, "done", *[a for h in HOSTS for a in ("--spool", plain[h])], *answered], check=True,
                   capture_output=True)
    for h in HOSTS:
        subprocess.run(["rsync", "-a", "--exclude", "done/", copy[h] + "/", plain[h] + "/"], check=True)
    ids = listed(tool, plain.values(), every=True)
    print(f"rsync -a without removal: after 30 answered and a second pull, {len(ids)} listed, "
          f"{len(ids) - len(set(ids))} twice (answered ones back as new)")

    told = os.path.join(scratch, "told")
    recorder = os.path.join(scratch, "record")
    with open(recorder, "w") as f:
        f.write(f'#!/bin/sh\necho "$1" >>{told}\n')
    os.chmod(recorder, 0o755)
    mailed = {host: os.path.join(scratch, "mailed", host) for host in HOSTS}
    for h in HOSTS:
        shutil.copytree(copy[h], mailed[h])
    runs = [sum(timed([tool, "notify", "--exec", recorder, "--spool", mailed[h]]) for h in HOSTS) for _ in range(2)]
    with open(told) as f:
        names = [os.path.basename(line.strip()) for line in f]
    print(f"notify --exec on each host: {runs[0]:.2f} s for {len(names)} told "
          f"({1000 * runs[0] / max(1, len(set(names))):.1f} ms each), again {runs[1]:.2f} s; "
          f"{len(set(names))} told of, {len(names) - len(set(names))} twice")
    shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()

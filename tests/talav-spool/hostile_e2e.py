#!/usr/bin/env python3
"""talav-spool against what the spool's own account, or a caller, could put
in a spool, with root running the tool as the README has the sysop do.

  owner     root's done and notify make done/ and notified/ (and the marks)
            for the spool's owner, with the spool's mode, and hand back a
            done/ that an earlier root run left as root's; the account
            itself can still file and notify afterwards
  links     done/ and notified/ planted as links, and FIFOs, a link to
            /dev/zero and a directory planted in done/: root follows none,
            reads through none, never hangs, and leaves every file in place
  names     file names with every invisible and bidirectional character
            are shown without them; "-rf" and "--reveal" are shown and
            filed after "--"
  formulas  answers and names that a spreadsheet would run (=, +, -, @)
            reach the CSV as text, as OWASP advises; JSON keeps them as typed

The account is a user id of the test's own with no name, taken on with
setpriv; needs root and skips otherwise.

    hostile_e2e.py --spool-tool TALAV-SPOOL --headless TALAV-HEADLESS SCENARIO
"""
import argparse
import csv
import io
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unicodedata

from spool_common import RUNS, SKIP, Failure, application_bytes, file_by_headless, run_spool

ACCOUNT = 47000 + os.getpid() % 1000  # a user id of this run's own, with no name


def as_account(*command, timeout=60):
    return subprocess.run(["setpriv", f"--reuid={ACCOUNT}", f"--regid={ACCOUNT}", "--clear-groups", *command],
                          capture_output=True, timeout=timeout)


def account_spool(headless, scratch, runs=RUNS):
    """A spool filled by real saves and then given to the account, as the
    service's own spool is; returns its path and the ids in it."""
    os.chmod(scratch, 0o755)
    spool = os.path.join(scratch, "spool")
    file_by_headless(headless, os.path.join(scratch, "work"), spool, runs)
    for folder, _, files in os.walk(spool):
        os.chown(folder, ACCOUNT, ACCOUNT)
        for name in files:
            os.chown(os.path.join(folder, name), ACCOUNT, ACCOUNT)
    return spool, sorted(n[:-4] for n in os.listdir(spool) if n.endswith(".APP"))


def owned_as_spool(path, spool, what):
    want, got = os.stat(spool), os.lstat(path)
    mode = stat.S_IMODE(want.st_mode) & (0o777 if stat.S_ISDIR(got.st_mode) else 0o666)
    if (got.st_uid, got.st_gid, stat.S_IMODE(got.st_mode)) != (want.st_uid, want.st_gid, mode):
        raise Failure(f"{what} is {got.st_uid}:{got.st_gid} {oct(got.st_mode)}, not the spool's "
                      f"{want.st_uid}:{want.st_gid} {oct(mode)}")


def scenario_owner(tool, headless, scratch):
    spool, ids = account_spool(headless, scratch, RUNS * 2)
    run_spool(tool, "done", "--spool", spool, ids[0])
    run_spool(tool, "notify", "--exec", "/bin/true", "--spool", spool)
    owned_as_spool(os.path.join(spool, "done"), spool, "done/ made by root")
    owned_as_spool(os.path.join(spool, "notified"), spool, "notified/ made by root")
    for mark in os.listdir(os.path.join(spool, "notified")):
        owned_as_spool(os.path.join(spool, "notified", mark), spool, f"root's mark {mark}")
    # The account goes on with its own spool: new applications, done, notify.
    with open(os.path.join(spool, "20990101T000000Z-ARTIST-node1-1.APP"), "wb") as f:
        f.write(application_bytes(b"ARTIST", [b"LATER", b"B", b"C", b"D", b"E", b"F"]))
    os.chown(os.path.join(spool, "20990101T000000Z-ARTIST-node1-1.APP"), ACCOUNT, ACCOUNT)
    for command in (["done", "--spool", spool, ids[1]], ["notify", "--exec", "/bin/true", "--spool", spool]):
        done = as_account(tool, *command)
        if done.returncode != 0:
            raise Failure(f"after root, the account's {command[0]} ended with {done.returncode}: {done.stderr!r}")

    # A file the account cannot read is named each time, and never marked.
    unreadable = os.path.join(spool, "20990101T000001Z-ARTIST-node1-1.APP")
    with open(unreadable, "wb") as f:
        f.write(application_bytes(b"ARTIST", [b"ROOT'S", b"B", b"C", b"D", b"E", b"F"]))
    os.chmod(unreadable, 0o600)
    for _ in range(2):
        told = as_account(tool, "notify", "--exec", "/bin/true", "--spool", spool)
        if told.returncode != 1 or b"not notified: unreadable" not in told.stderr:
            raise Failure(f"a file the account cannot read: {told.returncode} {told.stderr!r}")

    # A done/ that an earlier root run left as root's, 0700, is handed back.
    os.mkdir(os.path.join(scratch, "old"))
    other, others = account_spool(headless, os.path.join(scratch, "old"))
    os.mkdir(os.path.join(other, "done"), 0o700)
    run_spool(tool, "done", "--spool", other, others[0])
    if os.lstat(os.path.join(other, "done")).st_uid != ACCOUNT:
        raise Failure("root left the done/ of an earlier root run as its own")
    done = as_account(tool, "done", "--spool", other, others[1])
    if done.returncode != 0:
        raise Failure(f"the account cannot file into the handed-back done/: {done.stderr!r}")
    print("ok: what root makes in a spool is the spool owner's, with the spool's mode; the account goes on")


def scenario_links(tool, headless, scratch):
    spool, ids = account_spool(headless, scratch, RUNS * 2)
    hideout = os.path.join(scratch, "root-only")
    etc = os.path.join(scratch, "etc")
    os.mkdir(hideout, 0o700)
    os.mkdir(etc, 0o700)
    # The account plants: done/ and notified/ as links into root's folders,
    # and an application named like a file that root must never make.
    as_account("ln", "-s", hideout, os.path.join(spool, "done"))
    as_account("ln", "-s", etc, os.path.join(spool, "notified"))
    with open(os.path.join(spool, "nologin"), "wb") as f:
        f.write(application_bytes(b"ARTIST", [b"A", b"B", b"C", b"D", b"E", b"F"]))
    done = run_spool(tool, "done", "--spool", spool, ids[0], check=False)
    told = run_spool(tool, "notify", "--exec", "/bin/true", "--spool", spool, check=False)
    listed = run_spool(tool, "list", "--all", "--spool", spool, check=False)
    for what, result in (("done", done), ("notify", told), ("list --all", listed)):
        if result.returncode != 1 or b"a symbolic link, not followed" not in result.stderr:
            raise Failure(f"{what} through a planted link: {result.returncode} {result.stderr!r}")
    if os.listdir(hideout) or os.listdir(etc) or not os.path.exists(os.path.join(spool, ids[0] + ".APP")):
        raise Failure(f"root followed a planted link: {os.listdir(hideout)} {os.listdir(etc)}")

    # In a real done/: a FIFO, a link to /dev/zero, a directory and a large
    # file under the names of applications still waiting.
    for name in ("done", "notified"):
        os.unlink(os.path.join(spool, name))
    os.mkdir(os.path.join(spool, "done"), 0o700)
    planted = {ids[1]: lambda p: os.mkfifo(p), ids[2]: lambda p: os.symlink("/dev/zero", p),
               ids[3]: lambda p: os.mkdir(p), ids[4]: lambda p: open(p, "wb").write(b"X" * 10_000_000)}
    for ident, make in planted.items():
        make(os.path.join(spool, "done", ident + ".APP"))
    try:
        done = run_spool(tool, "done", "--spool", spool, *planted, check=False, timeout=30)
    except subprocess.TimeoutExpired:
        raise Failure("done hung on what was planted in done/")
    if done.returncode != 1 or done.stderr.count(b"already holds another file") != len(planted):
        raise Failure(f"done beside planted files: {done.returncode} {done.stderr!r}")
    if any(not os.path.exists(os.path.join(spool, ident + ".APP")) for ident in planted):
        raise Failure("done moved or lost an application beside a planted file")
    print("ok: no planted link is followed, no FIFO or device read, and nothing is lost")


# Every character that shows as nothing or turns a line round: Unicode's
# format controls and separators, and what it marks as ignorable by default.
def invisible_characters():
    chars = {c for c in range(0x80, 0x110000) if unicodedata.category(chr(c)) in ("Cf", "Zl", "Zp")}
    derived = "/usr/share/unicode/DerivedCoreProperties.txt"
    if os.path.exists(derived):
        with open(derived) as f:
            for line in f:
                fields = line.split("#")[0].split(";")
                if len(fields) == 2 and fields[1].strip() == "Default_Ignorable_Code_Point":
                    first, _, last = fields[0].strip().partition("..")
                    chars.update(range(int(first, 16), int(last or first, 16) + 1))
    # Of the 4,000 unassigned tags beyond E01EF, a few stand for all.
    return sorted(c for c in chars if unicodedata.category(chr(c)) != "Cn" or c < 0xE0200 or c % 512 == 0)


def scenario_names(tool, headless, scratch):
    spool = os.path.join(scratch, "spool")
    os.makedirs(spool)
    whole = application_bytes(b"ARTIST", [b"A", b"B", b"C", b"D", b"E", b"F"])
    hidden = invisible_characters()
    hidden_set = set(hidden)
    for n, c in enumerate(hidden):
        with open(os.path.join(spool, f"N{n:04d}{chr(c)}X.APP"), "wb") as f:
            f.write(whole)
    outputs = [run_spool(tool, "list", "--spool", spool).stdout,
               run_spool(tool, "export", "--csv", "--spool", spool).stdout,
               run_spool(tool, "export", "--json", "--spool", spool).stdout]
    for output in outputs:
        text = output.decode("utf-8")
        left = sorted({f"U+{ord(ch):04X}" for ch in text if ord(ch) in hidden_set})
        if left:
            raise Failure(f"{len(left)} invisible characters reach the output: {left[:20]}")
        if text.count("\ufffdX") < len(hidden):
            raise Failure(f"not every invisible character shows as \ufffd: {text.count(chr(0xfffd) + 'X')} of {len(hidden)}")

    # Names that look like options, shown and filed after "--".
    for name in ("-rf", "--reveal"):
        with open(os.path.join(spool, name + ".APP"), "wb") as f:
            f.write(whole)
    refused = run_spool(tool, "show", "--spool", spool, "-rf", check=False)
    shown = run_spool(tool, "show", "--spool", spool, "--", "-rf", "--reveal")
    if refused.returncode != 2 or shown.stdout.count(b"\nARTIST\n") != 2:
        raise Failure(f"show of -rf and --reveal: {refused.returncode}, {shown.stdout!r}")
    run_spool(tool, "done", "--spool", spool, "--", "-rf", "--reveal")
    if sorted(n for n in os.listdir(os.path.join(spool, "done"))) != ["--reveal.APP", "-rf.APP"]:
        raise Failure(f"done -- -rf --reveal filed {os.listdir(os.path.join(spool, 'done'))}")
    print(f"ok: {len(hidden)} invisible characters never reach the output; -rf and --reveal after --")


FORMULAS = [b"=cmd|'/C calc'!A0", b'=HYPERLINK("x")', b"+1+1", b"-1+1", b"@SUM(1)", b"1+1"]


def scenario_formulas(tool, headless, scratch):
    spool = os.path.join(scratch, "spool")
    os.makedirs(spool)
    with open(os.path.join(spool, "20250101T000000Z-ARTIST-node1-1.APP"), "wb") as f:
        f.write(application_bytes(b"ARTIST", FORMULAS))
    with open(os.path.join(spool, "=1+2.APP"), "wb") as f:
        f.write(application_bytes(b"ARTIST", [b"@A", b"B", b"C", b"D", b"E", b"-F"]))
    raw = run_spool(tool, "export", "--csv", "--spool", spool).stdout.decode("utf-8")
    rows = list(csv.DictReader(io.StringIO(raw, newline="")))
    records = json.loads(run_spool(tool, "export", "--json", "--spool", spool).stdout)
    records = {r["id"]: r for r in records}
    for row in rows:
        record = records[row["id"].removeprefix("'")]
        for key, value in row.items():
            if value[:1] in ("=", "+", "-", "@", "\t", "\r"):
                raise Failure(f"the CSV field {key} is a formula: {value!r}")
        answers = [row[f"answer{n}"] for n in range(1, 7)]
        want = ["'" + a if a[:1] in "=+-@" else a for a in record["answers"]]
        if answers != want or row["id"] != "'" * (record["id"][0] == "=") + record["id"]:
            raise Failure(f"the CSV holds {row['id']} {answers}, not {want} as text")
    if records["20250101T000000Z-ARTIST-node1-1"]["answers"] != [a.decode() for a in FORMULAS]:
        raise Failure(f"JSON changed the answers: {records}")
    print("ok: formulas reach the CSV as text, and JSON as typed")


SCENARIOS = {"owner": scenario_owner, "links": scenario_links, "names": scenario_names,
             "formulas": scenario_formulas}
NEEDS_ROOT = {"owner", "links"}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--spool-tool", required=True)
    parser.add_argument("--headless", required=True)
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    args = parser.parse_args()
    if args.scenario in NEEDS_ROOT and (os.geteuid() != 0 or shutil.which("setpriv") is None):
        print("skipped: needs root and setpriv, to play the spool's account beside root")
        return SKIP
    with tempfile.TemporaryDirectory(prefix="talav-hostile-") as scratch:
        try:
            SCENARIOS[args.scenario](os.path.abspath(args.spool_tool), os.path.abspath(args.headless), scratch)
        except Failure as failure:
            print(f"FAILED: {failure}")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""talav-spool on a spool filled by real runs of talav-headless --spool and
files planted by hand.

  read   list, show and export print exact UTF-8 with no control character;
         the CSV reads back through Python's csv module and the JSON
         through json, field for field; the damaged, cut-short and foreign
         files are listed as such beside the others
  many   1,000 applications: every one listed and exported, oldest first
  done   done moves into done/ and never replaces or loses a file: done
         twice, two dones at once, an unknown id
  exec   notify --exec runs the command once for each application, with
         its absolute path as the only argument, and waits while another
         notifier holds the spool; a damaged file is named once as one,
         a note never
  gone   applications filed as done while notify runs are not told of
  callers  the caller file beside an application in list, show, export
         and done; applications without one as before

    spool_e2e.py --spool-tool TALAV-SPOOL --headless TALAV-HEADLESS SCENARIO
"""
import argparse
import csv
import fcntl
import io
import json
import stat
import os
import subprocess
import sys
import tempfile
import time

from spool_common import (CUT_SHORT, FIFO, FOREIGN, LINK, ODD_NAME, OTHERS, RUNS, Failure, file_by_headless, no_control_characters,
                          plant, run_spool, shown, spool_files)


def spreadsheet_text(text):
    """A CSV field as a spreadsheet must take it: text, never a formula
    (OWASP: a quote before a leading =, +, -, @, tab or CR)."""
    return "'" + text if text[:1] in ("=", "+", "-", "@", "\t", "\r") else text


def expected_applications(spool):
    """id -> (role, answers as talav-spool must print them, masked field
    or None) for the whole applications in the spool."""
    expected = {}
    for name, contents in spool_files(spool).items():
        name = name.decode("utf-8", "replace")
        lines = contents[0].split(b"\r\n")
        if len(lines) != 8 or lines[0] not in (b"PROGRAMMER", b"ARTIST", b"DIST SITE"):
            continue
        expected[name[:-4]] = (lines[0].decode(), [shown(line) for line in lines[1:7]])
    return expected


def check_real_runs_landed(spool):
    apps = expected_applications(spool)
    for role, answers in RUNS:
        want = [shown(a.encode("cp437")[:24]) for a in answers]
        if not any(r == role and a == want for r, a in apps.values()):
            raise Failure(f"no {role} application with {want} in the spool: {apps}")


def scenario_read(tool, headless, scratch):
    spool = os.path.join(scratch, "spool")
    file_by_headless(headless, os.path.join(scratch, "work"), spool, RUNS)
    plant(spool)
    check_real_runs_landed(spool)
    apps = expected_applications(spool)

    listed = no_control_characters("list", run_spool(tool, "list", "--spool", spool).stdout)
    rows = listed.splitlines()
    if len(rows) != 1 + len(apps) + 5:
        raise Failure(f"list printed {len(rows) - 1} applications, not {len(apps) + 5}:\n{listed}")
    alias_column = rows[0].index("ALIAS")
    for ident, (role, answers) in apps.items():
        row = next((r for r in rows if r.startswith(ident + " ")), None)
        if row is None or row[alias_column:] != answers[0] or f"  {role}  " not in row:
            raise Failure(f"list shows {ident} as {row!r}, not role {role} and alias {answers[0]!r}")
    for name, why in ((CUT_SHORT[0][:-4], "! cut short"), (FOREIGN[0], "! not an application"),
                      ("\u241b[31mRED\ufffd", "! cut short"), (FIFO[:-4], "! not an application"),
                      (LINK[:-4], "! not an application")):
        row = next((r for r in rows if r.startswith(name + " ")), None)
        if row is None or row[alias_column:].split(":")[0] != why:
            raise Failure(f"list shows {name!r} as {row!r}, not {why!r}")
    widths = {len(r[:alias_column]) for r in rows}
    if len(widths) != 1 or any(r[alias_column - 2:alias_column] != "  " for r in rows):
        raise Failure(f"the columns do not line up:\n{listed}")

    # show: the role, then each answer under the form's own question.
    questions = {
        "PROGRAMMER": ["USER ALAIS", "REAL NAME", "VOICE NUMBER", "PROGRAMMING LANGUAGE USED",
                       "HOW MANY PROGS HAVE YOU MADE?", "HOW LONG HAVE YOU PROGRAMMED?"],
        "ARTIST": ["USER ALAIS", "REAL NAME", "VOICE NUMBER", "DO YOU MAKE VGA, OR ANSI?",
                   "HOW MANY PICS HAVE YOU MADE??", "HOW LONG HAVE YOU DONE IT????"],
        "DIST SITE": ["SYSOP ALAIS", "REAL NAME", "VOICE NUMBER", "WHAT'S YOUR BOARDS NAME?",
                      "WHAT'S YOUR BOARDS#?", "NEW USER PASSWORD (IF USED)"],
    }
    for reveal in (False, True):
        for ident, (role, answers) in apps.items():
            out = run_spool(tool, "show", "--spool", spool, *(["--reveal"] if reveal else []), ident).stdout
            text = no_control_characters("show", out)
            body = text.split("\n\n", 1)[1].splitlines()
            want = [role]
            for n, (question, answer) in enumerate(zip(questions[role], answers)):
                masked = role == "DIST SITE" and n == 5 and not reveal
                want += [question, "    " + ("*" * len(answer) if masked else answer)]
            if body != want:
                raise Failure(f"show {ident} (reveal {reveal}) printed\n{body}\nnot\n{want}")
    bad = run_spool(tool, "show", "--spool", spool, CUT_SHORT[0][:-4], "NO-SUCH-ID", check=False)
    if bad.returncode != 1 or b"cut short" not in bad.stdout or b"no application NO-SUCH-ID" not in bad.stderr:
        raise Failure(f"show of a cut-short file and an unknown id: {bad.returncode} {bad.stdout!r} {bad.stderr!r}")

    # export: read back field for field.
    for reveal in (False, True):
        flag = ["--reveal"] if reveal else []
        csv_text = no_control_characters("export --csv", run_spool(tool, "export", "--csv", *flag, "--spool", spool).stdout,
                                         allow_cr=True)
        raw = run_spool(tool, "export", "--csv", *flag, "--spool", spool).stdout.decode("utf-8")
        if not raw.endswith("\r\n") or raw.replace("\r\n", "").count("\n") != sum(
                a.count("\n") for _, ans in apps.values() for a in ans):
            raise Failure("the CSV's records do not end with CR LF")
        csv_rows = list(csv.DictReader(io.StringIO(raw, newline="")))
        json_rows = json.loads(no_control_characters("export --json", run_spool(
            tool, "export", "--json", *flag, "--spool", spool).stdout))
        line_rows = [json.loads(line) for line in run_spool(
            tool, "export", "--json", "--lines", *flag, "--spool", spool).stdout.decode("utf-8").splitlines()]
        if json_rows != line_rows or len(csv_rows) != len(json_rows) or len(csv_rows) != len(apps) + 5:
            raise Failure(f"CSV {len(csv_rows)}, JSON {len(json_rows)}, JSON lines {len(line_rows)} records")
        for row, obj in zip(csv_rows, json_rows):
            ident = row["id"]
            if obj["id"] != ident:
                raise Failure(f"CSV and JSON differ in order: {ident} and {obj['id']}")
            if ident not in apps:
                if not row["problem"] or obj["problem"] != row["problem"] or obj["answers"] is not None:
                    raise Failure(f"the damaged {ident!r} is exported as {row} / {obj}")
                continue
            role, answers = apps[ident]
            want = list(answers)
            if role == "DIST SITE" and not reveal:
                want[5] = None
            got_csv = [row[f"answer{n}"] for n in range(1, 7)]
            csv_want = ["" if a is None else spreadsheet_text(a) for a in want]
            if obj["role"] != role or row["role"] != role or obj["answers"] != want or got_csv != csv_want:
                raise Failure(f"{ident}: CSV {row['role']} {got_csv}, JSON {obj['role']} {obj['answers']}, not {role} {want}")
            if obj["problem"] is not None or row["problem"] != "" or obj["done"] or row["done"] != "no":
                raise Failure(f"{ident}: a whole application is exported as {obj}")
    print("ok: list, show and export print exact UTF-8; CSV and JSON read back field for field")


def scenario_many(tool, headless, scratch):
    spool = os.path.join(scratch, "spool")
    file_by_headless(headless, os.path.join(scratch, "work"), spool, RUNS[:1])
    base = 1735689600  # 2025-01-01T00:00:00Z
    import time as _time
    for i in range(1000):
        stamp = _time.strftime("%Y%m%dT%H%M%SZ", _time.gmtime(base + i * 37))
        name = f"{stamp}-ARTIST-node{i % 16}-host{i % 3}-1.APP"
        with open(os.path.join(spool, name), "wb") as f:
            f.write(b"ARTIST\r\n" + f"CALLER {i:04d}\r\n".encode() + b"R\r\nV\r\nANSI\r\n9\r\n1 YEAR\r\n")
    rows = run_spool(tool, "list", "--spool", spool).stdout.decode("utf-8").splitlines()[1:]
    aliases = [r.rsplit("  ", 1)[1] for r in rows]
    want = [f"CALLER {i:04d}" for i in range(1000)]
    if len(rows) != 1001 or aliases[:1000] != want:
        raise Failure(f"list of 1,001 applications gave {len(rows)} rows, first {aliases[:3]}")
    records = json.loads(run_spool(tool, "export", "--json", "--spool", spool).stdout)
    csv_rows = list(csv.DictReader(io.StringIO(run_spool(tool, "export", "--csv", "--spool", spool).stdout.decode(),
                                               newline="")))
    if [r["answers"][0] for r in records][:1000] != want or [r["answer1"] for r in csv_rows][:1000] != want:
        raise Failure("export of 1,001 applications is not whole or not oldest first")
    print("ok: 1,001 applications listed and exported, oldest first")


def scenario_done(tool, headless, scratch):
    spool = os.path.join(scratch, "spool")
    file_by_headless(headless, os.path.join(scratch, "work"), spool, RUNS * 10)
    plant(spool)
    before = spool_files(spool)
    ids = sorted(n.decode()[:-4] for n in before if n.endswith(b".APP") and b"\x1b" not in n)
    ids += [FIFO[:-4], LINK[:-4]]  # filed as done like any other file, and kept as they are

    first = run_spool(tool, "done", "--spool", spool, ids[0])
    again = run_spool(tool, "done", "--spool", spool, ids[0])
    if b": done" not in first.stdout or b"already done" not in again.stdout:
        raise Failure(f"done twice said {first.stdout!r} then {again.stdout!r}")
    unknown = run_spool(tool, "done", "--spool", spool, "20990101T000000Z-ARTIST-x-1", ids[1], check=False)
    if unknown.returncode == 0 or b"no application 20990101T000000Z-ARTIST-x-1" not in unknown.stderr:
        raise Failure(f"done of an unknown id ended with {unknown.returncode}: {unknown.stderr!r}")
    # Two dones at once over the same applications, several times over.
    rest = ids[2:]
    runs = [subprocess.Popen([tool, "done", "--spool", spool, *rest], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            for _ in range(4)]
    results = [(r.wait(timeout=120), *r.communicate()) for r in runs]
    for status, out, err in results:
        if status != 0:
            raise Failure(f"a done beside another ended with {status}: {err!r}")
    moved = sum(out.count(b": done\n") for _, out, _ in results)
    if moved != len(rest):
        raise Failure(f"the dones at once moved {moved} applications, not {len(rest)}")

    after = spool_files(spool)
    if not os.path.islink(os.path.join(spool, "done", LINK)) or not stat.S_ISFIFO(
            os.lstat(os.path.join(spool, "done", FIFO)).st_mode):
        raise Failure("the link and the FIFO were not filed as they were")
    if after != before:
        lost = set(before) - set(after)
        raise Failure(f"done lost or doubled files: lost {lost}, now {[(n, len(v)) for n, v in after.items() if len(v) != 1]}")
    left = sorted(os.listdir(spool))
    if set(left) - {"done", os.fsdecode(ODD_NAME[0]), FOREIGN[0]}:
        raise Failure(f"the spool still holds {left}")
    if run_spool(tool, "list", "--spool", spool).stdout.count(b"\n") != 3:  # a header, the note, the odd name
        raise Failure("list still shows applications that are done")
    if run_spool(tool, "list", "--all", "--spool", spool).stdout.count(b"  done  ") != len(ids):
        raise Failure("list --all does not mark every done application")
    print(f"ok: done twice, {len(runs)} dones at once and an unknown id: all {len(before)} files kept once")


RECORDER = """#!/bin/sh
printf '%s\\n' "$#" "$@" >>"{log}"
"""


def scenario_exec(tool, headless, scratch):
    spool = os.path.join(scratch, "spool")
    file_by_headless(headless, os.path.join(scratch, "work"), spool, RUNS)
    plant(spool)
    log = os.path.join(scratch, "told")
    recorder = os.path.join(scratch, "record")
    with open(recorder, "w") as f:
        f.write(RECORDER.format(log=log))
    os.chmod(recorder, 0o755)
    os.mkdir(os.path.join(spool, "notified"))
    holder = os.open(os.path.join(spool, "notified"), os.O_RDONLY)
    fcntl.flock(holder, fcntl.LOCK_EX)
    notifier = subprocess.Popen([tool, "notify", "--exec", recorder, "--spool", spool],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    time.sleep(0.5)
    if os.path.exists(log) or notifier.poll() is not None:
        raise Failure("notify went on while another notifier held the spool")
    os.close(holder)
    status = notifier.wait(timeout=60)
    if status != 0:
        raise Failure(f"notify --exec ended with {status}: {notifier.stderr.read()!r}")
    with open(log, "rb") as f:
        words = f.read().split(b"\n")[:-1]
    paths = []
    while words:
        if words[0] != b"1":
            raise Failure(f"the command was given {words[0]!r} arguments")
        paths.append(words[1])
        words = words[2:]
    # Only whole applications: no note, no file cut short, no link or FIFO.
    want = sorted(os.path.join(os.fsencode(os.path.abspath(spool)), (ident + ".APP").encode())
                  for ident in expected_applications(spool))
    if sorted(paths) != want:
        raise Failure(f"the command was run for {sorted(paths)}, not {want}")
    damaged = notifier.stderr.read().decode("utf-8")
    for ident in (CUT_SHORT[0][:-4], "\u241b[31mRED\ufffd"):
        if damaged.count(f"{ident} is a damaged file (cut short") != 1:
            raise Failure(f"notify did not name {ident!r} once as a damaged file: {damaged!r}")
    if FOREIGN[0] in damaged:
        raise Failure(f"notify took the note for a damaged application: {damaged!r}")
    again = run_spool(tool, "notify", "--exec", recorder, "--spool", spool)
    with open(log, "rb") as f:
        if f.read().count(b"\n") != 2 * len(want) or again.stdout or again.stderr:
            raise Failure(f"a second notify told of something again: {again.stdout!r} {again.stderr!r}")
    print(f"ok: --exec ran once for each of {len(want)} files, with its path alone, after the other notifier")


# A command that, the first time it runs, files every other application
# of the spool as done, as the group might while the notifier works.
FILER = """#!/bin/sh
printf '%s\\n' "$1" >>"{log}"
[ -e "{log}.filed" ] && exit 0
touch "{log}.filed"
for f in "{spool}"/*.APP; do
  [ "$f" = "$1" ] || "{tool}" done --spool "{spool}" "$(basename "$f" .APP)" >/dev/null
done
"""


def scenario_gone(tool, headless, scratch):
    spool = os.path.abspath(os.path.join(scratch, "spool"))
    file_by_headless(headless, os.path.join(scratch, "work"), spool, RUNS)
    log = os.path.join(scratch, "told")
    filer = os.path.join(scratch, "filer")
    with open(filer, "w") as f:
        f.write(FILER.format(log=log, spool=spool, tool=tool))
    os.chmod(filer, 0o755)
    run_spool(tool, "notify", "--exec", filer, "--spool", spool)
    run_spool(tool, "notify", "--exec", filer, "--spool", spool)
    with open(log) as f:
        told = f.read().splitlines()
    left = [n for n in os.listdir(spool) if n.endswith(".APP")]
    if len(told) != 1 or len(left) != 1 or told[0] != os.path.join(spool, left[0]):
        raise Failure(f"notify told of {told}; the spool holds {left}, the rest is done")
    print("ok: applications filed as done while notify ran are not told of")


PLANTED_CALLER = b"TALAV CALLER 1\r\nWay: telnet\r\nAlias: \x1b[31mB\x8fD\r\nNode: 9\r\nBoard: =HYPERLINK(1)\r\nX: y\r\n" \
    b"Address: 203.0.113.7\x07\r\n"


def scenario_callers(tool, headless, scratch):
    """Applications of before (no caller file) beside one with a caller
    file the account planted: list, show and export show the one, cleaned,
    and "-", nothing or null for the others; done takes the caller file
    along; notify never tells of a caller file."""
    spool = os.path.join(scratch, "spool")
    file_by_headless(headless, os.path.join(scratch, "work"), spool, RUNS)
    ids = sorted(n[:-4] for n in os.listdir(spool) if n.endswith(".APP"))
    with open(os.path.join(spool, ids[0] + ".CALLER"), "wb") as f:
        f.write(PLANTED_CALLER)
    with open(os.path.join(spool, ids[1] + ".CALLER"), "wb") as f:
        f.write(b"ROOT\r\n")
    if "  caller ! its caller file: not a caller file" not in run_spool(tool, "show", "--spool", spool,
                                                                         ids[1]).stdout.decode():
        raise Failure("show does not name a damaged caller file")
    os.unlink(os.path.join(spool, ids[1] + ".CALLER"))
    rows = run_spool(tool, "list", "--spool", spool).stdout.decode().splitlines()
    header = rows[0].split()
    if header[5:9] != ["WAY", "CALLER", "BOARD", "ALIAS"] or len(rows) != 4:
        raise Failure(f"list prints {rows}")
    for row in rows[1:]:
        cells = [c.strip() for c in row.split("  ") if c.strip()]
        want = ["telnet", "[31mBÅD", "=HYPERLINK(1)"] if row.startswith(ids[0]) else ["-", "-", "-"]
        if cells[5:8] != want:
            raise Failure(f"list shows {cells[5:8]} for {row!r}, not {want}")
    shown = run_spool(tool, "show", "--spool", spool, *ids).stdout.decode()
    if shown.count("  caller ") != 1 or \
            '  caller alias "[31mBÅD", node 9, board "=HYPERLINK(1)", came in by telnet, from 203.0.113.7\n' \
            not in shown:
        raise Failure(f"show prints {shown!r}")
    records = {r["id"]: r for r in json.loads(run_spool(tool, "export", "--json", "--spool", spool).stdout)}
    csv_rows = {r["id"]: r for r in csv.DictReader(io.StringIO(
        run_spool(tool, "export", "--csv", "--spool", spool).stdout.decode(), newline=""))}
    want = {"way": "telnet", "alias": "[31mBÅD", "name": None, "node": "9", "board": "=HYPERLINK(1)",
            "address": "203.0.113.7"}
    if records[ids[0]]["caller"] != want or any(records[i]["caller"] is not None for i in ids[1:]):
        raise Failure(f"export --json gives the callers as {[r['caller'] for r in records.values()]}")
    got = [csv_rows[ids[0]][k] for k in ("way", "caller_alias", "caller_name", "caller_node", "board", "caller_address")]
    if got != ["telnet", "[31mBÅD", "", "9", "'=HYPERLINK(1)", "203.0.113.7"] or csv_rows[ids[1]]["way"] != "":
        raise Failure(f"export --csv gives the caller as {got}")
    log = os.path.join(scratch, "told")
    recorder = os.path.join(scratch, "record")
    with open(recorder, "w") as f:
        f.write(RECORDER.format(log=log))
    os.chmod(recorder, 0o755)
    run_spool(tool, "notify", "--exec", recorder, "--spool", spool)
    with open(log, "rb") as f:
        if b".CALLER" in f.read():
            raise Failure("notify told of a caller file")
    run_spool(tool, "done", "--spool", spool, ids[0])
    if sorted(os.listdir(os.path.join(spool, "done"))) != [ids[0] + ".APP", ids[0] + ".CALLER"]:
        raise Failure(f"done/ holds {os.listdir(os.path.join(spool, 'done'))}")
    if "came in by telnet" not in run_spool(tool, "show", "--spool", spool, ids[0]).stdout.decode():
        raise Failure("the caller is lost once the application is done")
    print("ok: the caller beside an application in list, show and export; none beside those of before")


SCENARIOS = {"callers": scenario_callers, "gone": scenario_gone, "read": scenario_read, "many": scenario_many, "done": scenario_done, "exec": scenario_exec}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--spool-tool", required=True)
    parser.add_argument("--headless", required=True)
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="talav-spool-") as scratch:
        try:
            SCENARIOS[args.scenario](os.path.abspath(args.spool_tool), os.path.abspath(args.headless), scratch)
        except Failure as failure:
            print(f"FAILED: {failure}")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

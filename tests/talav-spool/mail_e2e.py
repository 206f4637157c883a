#!/usr/bin/env python3
"""talav-spool notify --mail end to end through exim4, Debian's MTA, which
this test starts on a configuration and spool of its own and which
delivers every mail to one local mailbox.

  mail          callers file 20 applications and 20 mails arrive, each
                with its application in the body as UTF-8 and the masked
                answer masked; a planted alias that tries to add a header
                adds none
  mail-restart  the notifier is stopped half-way (SIGTERM between two
                mails, then SIGKILL while one is waiting to go) and started
                again: still 20 mails, none missing, none twice
  mail-smtp     as in the systemd unit's sandbox (an unprivileged user, no
                new privileges): exim's set-user-id sendmail cannot take a
                mail there, which notify reports and marks nothing; msmtp
                handing the mails to exim listening on loopback brings all 20

Needs exim4 and root (exim takes a configuration of the caller's own only
from root without giving up the rights to deliver); skips otherwise.

    mail_e2e.py --spool-tool TALAV-SPOOL --headless TALAV-HEADLESS SCENARIO
"""
import argparse
import email
import email.policy
import mailbox
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from spool_common import CUT_SHORT, FOREIGN, RUNS, SKIP, Failure, application_bytes, file_by_headless, run_spool, shown

EXIM = shutil.which("exim4") or shutil.which("exim", path="/usr/sbin:/usr/bin")

CONFIG = """\
primary_hostname = talav.test
qualify_domain = talav.test
spool_directory = {scratch}/exim
log_file_path = {scratch}/exim/log/%slog
exim_user = nobody
exim_group = nogroup
never_users =
keep_environment =
{listener}
begin routers
everyone:
  driver = accept
  transport = mailbox
begin transports
mailbox:
  driver = appendfile
  file = {scratch}/mail/mailbox
  user = nobody
  group = nogroup
  mode = 0600
"""

# A sendmail for talav-spool --sendmail: exim on the test's configuration,
# delivering at once. With the file "hold" present, the mail after the
# tenth waits instead, so the notifier can be killed while it does.
SENDMAIL = """\
#!/bin/sh
count=$(wc -l <"{scratch}/sent" 2>/dev/null || echo 0)
if [ -e "{scratch}/hold" ] && [ "$count" -ge 10 ]; then
  touch "{scratch}/held"
  exec sleep 600
fi
[ -e "{scratch}/slow" ] && sleep 0.3
{exim} -C "{scratch}/exim.conf" -odi "$@" || exit $?
echo sent >>"{scratch}/sent"
"""


class Mta:
    def __init__(self, scratch):
        self.scratch = scratch
        os.chmod(scratch, 0o755)
        for folder in ("exim", "exim/log", "mail"):
            os.makedirs(os.path.join(scratch, folder), exist_ok=True)
        shutil.chown(os.path.join(scratch, "exim"), "nobody", "nogroup")
        shutil.chown(os.path.join(scratch, "exim/log"), "nobody", "nogroup")
        os.chmod(os.path.join(scratch, "mail"), 0o1777)
        self.configure("")
        self.sendmail = os.path.join(scratch, "sendmail")
        with open(self.sendmail, "w") as f:
            f.write(SENDMAIL.format(scratch=scratch, exim=EXIM))
        os.chmod(self.sendmail, 0o755)

    def configure(self, listener):
        with open(os.path.join(self.scratch, "exim.conf"), "w") as f:
            f.write(CONFIG.format(scratch=self.scratch, listener=listener))

    def mails(self):
        path = os.path.join(self.scratch, "mail", "mailbox")
        if not os.path.exists(path):
            return []
        box = mailbox.mbox(path, factory=lambda f: email.message_from_binary_file(f, policy=email.policy.default),
                           create=False)
        return list(box)

    def log(self):
        try:
            with open(os.path.join(self.scratch, "exim", "log", "mainlog"), errors="replace") as f:
                return f.read()
        except OSError:
            return "(no log)"


def probe(mta):
    """Whether exim can deliver here at all; a reason to skip if not."""
    if EXIM is None:
        return "exim4 is not installed (exim4-daemon-light)"
    if mta is None:
        return "not root: exim gives up its rights for a configuration of the caller's own"
    done = subprocess.run([EXIM, "-C", os.path.join(mta.scratch, "exim.conf"), "-odi", "-t", "-oi"],
                          input=b"To: probe\nSubject: probe\n\nprobe\n", capture_output=True, timeout=60)
    if done.returncode != 0 or len(mta.mails()) != 1:
        return f"exim cannot deliver here ({done.returncode}): {done.stderr.decode(errors='replace')} {mta.log()}"
    os.unlink(os.path.join(mta.scratch, "mail", "mailbox"))
    return None


def twenty_applications(headless, scratch, spool):
    runs = (RUNS * 7)[:20]
    file_by_headless(headless, os.path.join(scratch, "work"), spool, runs)
    return runs


def notify_args(tool, mta, spool):
    return [tool, "notify", "--mail", "group", "--sendmail", mta.sendmail, "--spool", spool]


def message_id_owner(message_id):
    """The application id in a Message-ID "<ID.talav-spool.SPOOL@HOST>",
    its bytes beyond letters, digits and '-' written as =XX."""
    encoded = message_id.strip("<>").split(".talav-spool.")[0]
    return re.sub(r"=([0-9A-F]{2})", lambda m: chr(int(m.group(1), 16)), encoded)


def whole(path):
    with open(path, "rb") as f:
        return len(f.read().split(b"\r\n")) == 8


def check_once_each(mta, spool):
    """Every application in the spool mailed exactly once; returns the mails
    by application id."""
    ids = sorted(n[:-4] for n in os.listdir(spool) if n.endswith(".APP") and whole(os.path.join(spool, n)))
    by_id = {}
    for mail in mta.mails():
        ident = message_id_owner(mail["Message-ID"])
        if ident in by_id:
            raise Failure(f"{ident} was mailed twice")
        by_id[ident] = mail
    if sorted(by_id) != ids:
        raise Failure(f"mails for {len(by_id)} applications, the spool holds {len(ids)}: "
                      f"missing {sorted(set(ids) - set(by_id))}, extra {sorted(set(by_id) - set(ids))}")
    return by_id


def check_contents(by_id, spool):
    for ident, mail in by_id.items():
        with open(os.path.join(spool, ident + ".APP"), "rb") as f:
            lines = f.read().split(b"\r\n")[:7]
        role, answers = lines[0].decode(), [shown(a) for a in lines[1:]]
        if mail.get_content_type() != "text/plain" or mail.get_content_charset() != "utf-8":
            raise Failure(f"{ident}: {mail['Content-Type']}")
        subject = str(mail["Subject"])
        if subject != f"TÅLÅV application: {role}, {answers[0]}":
            raise Failure(f"{ident}: the subject is {subject!r}")
        body = mail.get_content()
        for n, answer in enumerate(answers):
            want = "*" * len(answer) if role == "DIST SITE" and n == 5 else answer
            if f"\n    {want}\n" not in body:
                raise Failure(f"{ident}: answer {n + 1} {want!r} is not in the body:\n{body}")
        if role == "DIST SITE" and answers[5] in body:
            raise Failure(f"{ident}: the password is in the mail in the clear")


def scenario_mail(tool, headless, mta, scratch):
    spool = os.path.join(scratch, "spool")
    twenty_applications(headless, scratch, spool)
    first = sorted(n for n in os.listdir(spool) if n.endswith(".APP"))[0][:-4]
    with open(os.path.join(spool, first + ".CALLER"), "wb") as f:
        f.write(b"TALAV CALLER 1\r\nWay: socket\r\nAlias: J\x8fNE\r\nName: Jane Doe\r\nNode: 4\r\nBoard: TEST BBS\r\n")
    run_spool(tool, *notify_args(tool, mta, spool)[1:])
    by_id = check_once_each(mta, spool)
    if len(by_id) != 20:
        raise Failure(f"{len(by_id)} mails arrived, not 20")
    check_contents(by_id, spool)
    caller = '\n  caller alias "JÅNE", real name "Jane Doe", node 4, board "TEST BBS", came in by socket\n'
    if caller not in by_id[first].get_content() or any("  caller " in m.get_content() for i, m in by_id.items()
                                                       if i != first):
        raise Failure(f"the board's caller is not in {first}'s mail alone:\n{by_id[first].get_content()}")

    planted = "20250101T000000Z-ARTIST-node1-bbs1-1"
    with open(os.path.join(spool, planted + ".APP"), "wb") as f:
        f.write(application_bytes(b"ARTIST", [b"EVIL\nBcc: victim@x.org", b"\rTo: x", b"3", b"4", b"5", b"6"]))
    run_spool(tool, *notify_args(tool, mta, spool)[1:])
    run_spool(tool, *notify_args(tool, mta, spool)[1:])
    by_id = check_once_each(mta, spool)
    mail = by_id[planted]
    if mail["Bcc"] is not None or len(mta.mails()) != 21 or "victim" in mta.log():
        raise Failure(f"the planted alias added a header: {mail.items()}")
    if str(mail["Subject"]) != "TÅLÅV application: ARTIST, EVIL◙Bcc: victim@x.org":
        raise Failure(f"the planted alias's subject is {mail['Subject']!r}")
    # Names that differ only where a message id cannot hold them, and what
    # is no application: a note and a file cut short are never mailed.
    for name, contents in (("TWIN.1.APP", application_bytes(b"ARTIST", [b"T"] * 6)),
                           ("TWIN1.APP", application_bytes(b"ARTIST", [b"U"] * 6)),
                           (CUT_SHORT[0], CUT_SHORT[1]), FOREIGN):
        with open(os.path.join(spool, name), "wb") as f:
            f.write(contents)
    run_spool(tool, *notify_args(tool, mta, spool)[1:])
    run_spool(tool, *notify_args(tool, mta, spool)[1:])
    by_id = check_once_each(mta, spool)
    if len(mta.mails()) != 23 or len({m["Message-ID"] for m in mta.mails()}) != 23:
        raise Failure(f"{len(mta.mails())} mails for 23 applications, with "
                      f"{len({m['Message-ID'] for m in mta.mails()})} message ids")
    if any("damaged" in str(m["Subject"]) for m in mta.mails()):
        raise Failure("a damaged file was mailed")
    print("ok: 20 applications, 20 mails, each once with its application; no header from a caller's text; "
          "a message id of each application's own; no note or damaged file mailed")


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise Failure(f"timed out waiting for {what}")


def scenario_mail_restart(tool, headless, mta, scratch):
    spool = os.path.join(scratch, "spool")
    twenty_applications(headless, scratch, spool)
    marks = os.path.join(spool, "notified")

    # Stopped as systemd stops a service, after its fifth mail.
    open(os.path.join(scratch, "slow"), "w").close()
    notifier = subprocess.Popen(notify_args(tool, mta, spool), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    told = 0
    while told < 5:
        if not notifier.stdout.readline():
            raise Failure("the notifier ended early")
        told += 1
    notifier.send_signal(signal.SIGTERM)
    status = notifier.wait(timeout=60)
    rest = notifier.stdout.read().count(b": notified\n")
    if status != 128 + signal.SIGTERM or len(mta.mails()) != told + rest or len(os.listdir(marks)) != told + rest:
        raise Failure(f"after SIGTERM: status {status}, {len(mta.mails())} mails, {len(os.listdir(marks))} marked")
    os.unlink(os.path.join(scratch, "slow"))

    # Killed outright while the eleventh mail waits to go.
    open(os.path.join(scratch, "hold"), "w").close()
    notifier = subprocess.Popen(notify_args(tool, mta, spool), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
    wait_for(lambda: os.path.exists(os.path.join(scratch, "held")), 60, "the held mail")
    os.killpg(notifier.pid, signal.SIGKILL)
    notifier.wait(timeout=60)
    if len(mta.mails()) != 10:
        raise Failure(f"{len(mta.mails())} mails before the kill, not 10")
    os.unlink(os.path.join(scratch, "hold"))

    run_spool(tool, *notify_args(tool, mta, spool)[1:])
    run_spool(tool, *notify_args(tool, mta, spool)[1:])
    by_id = check_once_each(mta, spool)
    if len(by_id) != 20:
        raise Failure(f"{len(by_id)} mails in all, not 20")
    check_contents(by_id, spool)
    print("ok: stopped after 5, killed at 10, started again: 20 mails, none missing, none twice")


SANDBOXED = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--no-new-privs"]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def scenario_mail_smtp(tool, headless, mta, scratch):
    msmtp = shutil.which("msmtp")
    if msmtp is None or shutil.which("setpriv") is None:
        raise Skipped("msmtp or setpriv is not installed")
    spool = os.path.join(scratch, "spool")
    twenty_applications(headless, scratch, spool)
    for folder, _, files in os.walk(spool):
        shutil.chown(folder, "nobody", "nogroup")
        for name in files:
            shutil.chown(os.path.join(folder, name), "nobody", "nogroup")
    args = ["notify", "--mail", "group@talav.test", "--spool", spool]

    refused = subprocess.run([*SANDBOXED, tool, *args, "--sendmail", EXIM], capture_output=True, timeout=120)
    if refused.returncode != 1 or b"not notified" not in refused.stderr or os.listdir(os.path.join(spool, "notified")):
        raise Failure(f"a sendmail that fails in the sandbox: status {refused.returncode}, {refused.stderr!r}")

    port = free_port()
    mta.configure(SMTP_CONFIG.format(port=port))
    daemon = subprocess.Popen([EXIM, "-C", os.path.join(scratch, "exim.conf"), "-bdf", "-odi"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: socket.socket().connect_ex(("127.0.0.1", port)) == 0, 30, "exim to listen")
        smtp = os.path.join(scratch, "msmtp")
        with open(smtp, "w") as f:
            f.write(f'#!/bin/sh\nexec {msmtp} --host=127.0.0.1 --port={port} --from=talav@talav.test "$@"\n')
        os.chmod(smtp, 0o755)
        done = subprocess.run([*SANDBOXED, tool, *args, "--sendmail", smtp], capture_output=True, timeout=120)
        if done.returncode != 0:
            raise Failure(f"notify through msmtp ended with {done.returncode}: {done.stderr!r}")
        wait_for(lambda: len(mta.mails()) >= 20, 60, "20 mails")
    finally:
        daemon.terminate()
        daemon.wait(timeout=30)
    by_id = check_once_each(mta, spool)
    check_contents(by_id, spool)
    print("ok: in a sandbox, exim's sendmail fails and is reported; msmtp to exim on loopback brings 20 mails")


class Skipped(Exception):
    pass


# Added to the test's exim configuration for the SMTP scenario: a listener
# on loopback that takes mail for anyone.
SMTP_CONFIG = """\
daemon_smtp_ports = {port}
local_interfaces = 127.0.0.1
acl_smtp_rcpt = acl_check_rcpt
begin acl
acl_check_rcpt:
  accept
"""

SCENARIOS = {"mail": scenario_mail, "mail-restart": scenario_mail_restart, "mail-smtp": scenario_mail_smtp}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--spool-tool", required=True)
    parser.add_argument("--headless", required=True)
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="talav-mail-") as scratch:
        mta = Mta(scratch) if EXIM is not None and os.geteuid() == 0 else None
        reason = probe(mta)
        if reason:
            print(f"skipped: {reason}")
            return SKIP
        try:
            SCENARIOS[args.scenario](os.path.abspath(args.spool_tool), os.path.abspath(args.headless), mta, scratch)
        except Skipped as why:
            print(f"skipped: {why}")
            return SKIP
        except Failure as failure:
            print(f"FAILED: {failure}\nexim's log:\n{mta.log()}")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

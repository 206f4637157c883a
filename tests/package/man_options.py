#!/usr/bin/env python3
"""A manual page and its program's --help name the same options.

Every option (-x, --word) and command word that `PROGRAM --help` shows must
have an entry of its own in the page's OPTIONS or COMMANDS section; with
--both-ways every such entry must also be in --help. Every entry must appear
in the page's SYNOPSIS, and the page must have the sections a reader looks
for. Reads the page's scdoc source.

    man_options.py [--both-ways] PROGRAM PAGE.scd SECTION...
"""
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])--?[A-Za-z][\w-]*")
ENTRY_SECTIONS = ("OPTIONS", "COMMANDS")


def sections(page):
    """The page's sections: heading -> lines."""
    found, current = {}, None
    for line in page.splitlines():
        if line.startswith("# "):
            current = line[2:].strip()
            found[current] = []
        elif current is not None:
            found[current].append(line)
    return found


def entries(page_sections):
    """Options and command words that head an entry (an unindented line in
    bold, its description indented below it)."""
    names = set()
    for heading in ENTRY_SECTIONS:
        for line in page_sections.get(heading, []):
            if not line.startswith("*"):
                continue
            names.update(OPTION.findall(line))
            first = re.match(r"\*([a-z][\w-]*)", line)
            if first:
                names.add(first.group(1))
    return names


def help_names(program, help_text):
    """Options anywhere in --help, and the command words of its usage lines
    (the line "usage: PROGRAM ..." and the indented "PROGRAM ..." lines right
    after it)."""
    names = set(OPTION.findall(help_text))
    name = re.escape(program.rsplit("/", 1)[-1])
    in_usage = False
    for line in help_text.splitlines():
        usage = re.match(r"usage:\s+" + name + r"\b(.*)", line)
        more = re.match(r"\s+" + name + r"\b(.*)", line) if in_usage else None
        in_usage = bool(usage or more)
        if not in_usage:
            continue
        command = re.match(r"\s+([a-z][\w-]*)", (usage or more).group(1))
        if command:
            names.add(command.group(1))
    return names


def main(argv):
    both_ways = argv[:1] == ["--both-ways"]
    if both_ways:
        argv = argv[1:]
    program, page_file, *wanted_sections = argv
    help_text = subprocess.run([program, "--help"], capture_output=True, text=True, check=True).stdout
    with open(page_file, encoding="utf-8") as f:
        page_sections = sections(f.read())

    problems = []
    missing_sections = [s for s in wanted_sections if s not in page_sections]
    if missing_sections:
        problems.append("the page has no section " + ", ".join(missing_sections))
    in_help = help_names(program, help_text)
    in_page = entries(page_sections)
    synopsis = "\n".join(page_sections.get("SYNOPSIS", []))
    for name in sorted(in_help - in_page):
        problems.append(f"{name} is in --help but has no entry in the page")
    if both_ways:
        for name in sorted(in_page - in_help):
            problems.append(f"{name} has an entry in the page but is not in --help")
    for name in sorted(in_page):
        if not re.search(r"(?<![\w-])" + re.escape(name) + r"(?![\w-])", synopsis):
            problems.append(f"{name} has an entry in the page but is not in its SYNOPSIS")

    for problem in problems:
        print(f"{page_file}: {problem}")
    if not problems:
        print(f"{page_file}: agrees with {program} --help: {' '.join(sorted(in_help))}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

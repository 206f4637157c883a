#!/usr/bin/env python3
"""The house's floors, held: each library is a folder of src/, the folder
tells its floor, and no file or library reaches a floor above its own.

  includes SRC            every #include under SRC, "..." and <...>, keeps to its floor
  links LINK_LINES        every target's folder, sources and link line keep to it
  self-test               both checks catch each kind of breach

The floors, from the bottom: the console (console/); the kit every front
end shares (kit/); the application record (application/); the program
(program/); the front ends (frontends/<name>/), over the console and the
kit alone and never one another; and the mains, each executable and each
library only mains use in a folder of its own. A folder that is no floor
of the house is a breach too. Exits 1 with one line per breach.
"""
import pathlib
import posixpath
import re
import sys
import tempfile

# The folders of src/ and their floors.
FLOORS = {
    "console": "console",
    "kit": "kit",
    "application": "application",
    "program": "program",
    "frontends": "frontend",
    "image-directories": "main",
    "options": "main",
    "door-session": "main",
    "spool-commands": "main",
    "talav": "main",
    "talav-headless": "main",
    "talav-spool": "main",
    "talav-web": "main",
    "talav-window": "main",
}

# What each floor may include and link, besides its own room.
BELOW = {
    "console": set(),
    "kit": {"console"},
    "application": {"console"},
    "program": {"console", "application"},
    "frontend": {"console", "kit"},
}

# Headers of the platform's libraries, and the one room that may use each.
PLATFORM_HEADERS = {
    "SDL.h": "frontends/window",
    "png.h": "frontends/window",
    "zlib.h": "frontends/window",
    "ncursesw/term.h": "frontends/terminal",
    "ncursesw/curses.h": "frontends/terminal",
}

INCLUDE = re.compile(r'^\s*#\s*include\s+([<"])([^>"]+)[>"]', re.M)


def room(path):
    """The floor and room of a file or folder under src/, by its folder:
    ("frontend", "frontends/door"), ("kit", "kit"), or ("unknown", name)."""
    parts = pathlib.PurePosixPath(path).parts
    floor = FLOORS.get(parts[0], "unknown")
    if floor == "frontend":
        return (floor, "/".join(parts[:2]))
    return (floor, parts[0])


def may_reach(source_room, target_room):
    floor, name = source_room
    target_floor, target_name = target_room
    if name == target_name or floor == "main":
        return True
    return target_floor in BELOW.get(floor, set())


def project_header(src, source, bracket, included):
    """The path under src/ that an include names, or None for a header of
    the system or a library."""
    candidates = [included]
    if bracket == '"' and not included.startswith("/"):
        candidates.insert(0, posixpath.normpath(posixpath.join(posixpath.dirname(source), included)))
    for candidate in candidates:
        if (src / candidate).is_file():
            return candidate
    if bracket == '"':
        return candidates[-1]  # a quoted include names the project, found or not
    return None


def check_includes(src):
    src = pathlib.Path(src)
    breaches = []
    for folder in sorted(p for p in src.iterdir() if p.is_dir()):
        if folder.name not in FLOORS:
            breaches.append(f"{folder.name}/ is no floor of the house")
    for file in sorted(src.rglob("*")):
        if file.suffix not in (".cpp", ".hpp") or not file.is_file():
            continue
        source = file.relative_to(src).as_posix()
        here = room(source)
        if "/" not in source:
            breaches.append(f"{source} lies in src/ itself, on no floor")
            continue
        for bracket, included in INCLUDE.findall(file.read_text(encoding="utf-8", errors="replace")):
            header = project_header(src, source, bracket, included)
            if header is None:
                owner = PLATFORM_HEADERS.get(included)
                if owner and here[1] != owner and here[0] != "main":
                    breaches.append(f"{source} includes <{included}>: only {owner} may use that library")
                continue
            if not may_reach(here, room(header)):
                breaches.append(f"{source} includes {header}: {here[1]} may not reach {room(header)[1]}")
    return breaches


def read_link_lines(path):
    targets = {}
    for line in pathlib.Path(path).read_text().splitlines():
        name, kind, folder, sources, links = (line.split("\t") + ["", "", "", ""])[:5]
        targets[name] = (kind, folder, [s for s in sources.split(";") if s], [l for l in links.split(";") if l])
    return targets


def inside(path, folder):
    return path == folder or path.startswith(folder + "/")


def check_links(path):
    targets = read_link_lines(path)
    breaches = []
    for name, (kind, folder, sources, links) in sorted(targets.items()):
        here = room(folder)
        if here[0] == "unknown":
            breaches.append(f"{name} lives in {folder}/, which is no floor of the house")
            continue
        for source in sources:
            if not inside(source, folder):
                breaches.append(f"{name} ({folder}) builds {source}, from outside its folder")
        for other, (_, other_folder, other_sources, _) in sorted(targets.items()):
            if other != name and inside(other_folder, folder) and other_sources:
                breaches.append(f"{folder}/ holds the sources of {name} and of {other}")
        for link in links:
            if link not in targets:
                if link.startswith("talav"):
                    breaches.append(f"{name} links {link}, which is no library of the build")
                elif here[0] not in ("frontend", "main"):
                    breaches.append(f"{name} ({here[1]}) links the platform's {link}: only a front end may")
                continue
            there = room(targets[link][1])
            if not may_reach(here, there):
                breaches.append(f"{name} ({here[1]}) links {link} ({there[1]}): it is not below it")
    return breaches


def self_test():
    """Each kind of breach caught, and a sound house passes."""
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        src = pathlib.Path(scratch) / "src"
        files = {
            "console/console.hpp": '#include "console/screen.hpp"\n#include <vector>\n',
            "console/screen.hpp": '#include <kit/clock.hpp>\n',
            "kit/clock.hpp": '#include "console/screen.hpp"\n',
            "application/spool.hpp": '#include "program/app/program.hpp"\n',
            "frontends/door/door.cpp": '#include "program/app/program.hpp"\n#include "frontends/door/telnet.hpp"\n',
            "frontends/door/telnet.hpp": '#include <SDL.h>\n',
            "frontends/terminal/terminal.cpp": '#include "frontends/door/telnet.hpp"\n#include "grid.hpp"\n',
            "frontends/terminal/grid.hpp": '#include "../../program/form/layout.hpp"\n',
            "program/app/program.hpp": '#include "kit/clock.hpp"\n#include "application/spool.hpp"\n',
            "program/form/layout.hpp": "",
            "talav/main.cpp": '#include "program/app/program.hpp"\n#include "frontends/door/telnet.hpp"\n',
            "gadgets/thing.cpp": "",
        }
        for name, text in files.items():
            (src / name).parent.mkdir(parents=True, exist_ok=True)
            (src / name).write_text(text)
        expected = (
            "console/screen.hpp includes kit/clock.hpp",
            "application/spool.hpp includes program/app/program.hpp",
            "frontends/door/door.cpp includes program/app/program.hpp",
            "frontends/door/telnet.hpp includes <SDL.h>",
            "frontends/terminal/terminal.cpp includes frontends/door/telnet.hpp",
            "frontends/terminal/grid.hpp includes program/form/layout.hpp",
            "program/app/program.hpp includes kit/clock.hpp",
            "gadgets/ is no floor of the house",
        )
        found = check_includes(src)
        for breach in expected:
            if not any(line.startswith(breach) for line in found):
                failures.append("not caught: " + breach)
        if len(found) != len(expected):
            failures.append("includes: expected %d breaches, found:\n%s" % (len(expected), "\n".join(found)))
        lines = pathlib.Path(scratch) / "link-lines.txt"
        lines.write_text(
            "talav_console\tSTATIC_LIBRARY\tconsole\tconsole/console.cpp\t\n"
            "talav_kit\tSTATIC_LIBRARY\tkit\tkit/k.cpp\ttalav_console\n"
            "talav_program\tSTATIC_LIBRARY\tprogram\tprogram/app/program.cpp\ttalav_console;talav_kit\n"
            "talav_door_frontend\tSTATIC_LIBRARY\tfrontends/door\tfrontends/door/door.cpp\ttalav_kit;talav_program\n"
            "talav_window_frontend\tSTATIC_LIBRARY\tfrontends/window\tfrontends/window/w.cpp;program/x.cpp\ttalav_kit;SDL2::SDL2\n"
            "talav_encoder\tSTATIC_LIBRARY\tkit/ansi\tkit/ansi/e.cpp\ttalav_core\n"
            "talav_gadget\tSTATIC_LIBRARY\tgadgets\tgadgets/g.cpp\ttalav_console\n"
            "talav\tEXECUTABLE\ttalav\ttalav/talav.cpp\ttalav_door_frontend;talav_program;pthread\n")
        expected = (
            "talav_program (program) links talav_kit (kit)",
            "talav_door_frontend (frontends/door) links talav_program (program)",
            "talav_window_frontend (frontends/window) builds program/x.cpp",
            "talav_encoder links talav_core, which is no library",
            "kit/ holds the sources of talav_kit and of talav_encoder",
            "talav_gadget lives in gadgets/",
        )
        found = check_links(lines)
        for breach in expected:
            if not any(line.startswith(breach) for line in found):
                failures.append("not caught: " + breach)
        if len(found) != len(expected):
            failures.append("links: expected %d breaches, found:\n%s" % (len(expected), "\n".join(found)))
    return failures


def main(argv):
    if len(argv) == 3 and argv[1] == "includes":
        breaches = check_includes(argv[2])
    elif len(argv) == 3 and argv[1] == "links":
        breaches = check_links(argv[2])
    elif len(argv) == 2 and argv[1] == "self-test":
        breaches = self_test()
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for breach in breaches:
        print(breach)
    if not breaches:
        print("the floors hold")
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

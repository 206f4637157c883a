#!/usr/bin/env python3
"""The house's floors, held: which folder of src/ may include which, and
which library may link which.

  includes SRC            every #include "..." under SRC keeps to its floor
  links LINK_LINES        every library's link line and sources keep to it
  self-test               both checks catch a file or a library that reaches up

The floors, from the bottom: the console kit (the files of console/ and the
encoder in console/ansi/); the program (app/, form/, animation/) over the
kit; each front end (console/<name>/) over the kit alone; and the mains
(main/, the door's session) over all of them. Exits 1 with one line per
breach.
"""
import pathlib
import posixpath
import re
import sys
import tempfile

PROGRAM = ("app", "form", "animation")
KIT_LIBRARIES = {"talav_console", "talav_ansi_encoder"}
PROGRAM_LIBRARIES = {"talav_program"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def room(path):
    """The floor and room of a file under src/, by its folder."""
    parts = pathlib.PurePosixPath(path).parts
    if parts[0] == "main":
        return ("main", "main")
    if parts[0] in PROGRAM:
        return ("program", "program")
    if parts[0] == "console":
        if len(parts) == 2 or parts[1] == "ansi":
            return ("kit", "kit")
        return ("frontend", "console/" + parts[1])
    return ("other", parts[0])


def include_allowed(source, included):
    floor, name = room(source)
    target_floor, target_name = room(included)
    if floor == "main":
        return True
    if floor == "kit":
        return target_floor == "kit"
    if floor == "program":
        return target_floor in ("kit", "program")
    if floor == "frontend":
        return target_floor == "kit" or target_name == name
    return True


def check_includes(src):
    src = pathlib.Path(src)
    breaches = []
    for file in sorted(src.rglob("*")):
        if file.suffix not in (".cpp", ".hpp"):
            continue
        source = file.relative_to(src).as_posix()
        for included in INCLUDE.findall(file.read_text(encoding="utf-8", errors="replace")):
            if "/" not in included or included.startswith("."):
                included = posixpath.normpath(posixpath.join(posixpath.dirname(source), included))
            if not include_allowed(source, included):
                breaches.append(f"{source} includes {included}: {room(source)[1]} may not reach {room(included)[1]}")
    return breaches


def read_link_lines(path):
    targets = {}
    for line in pathlib.Path(path).read_text().splitlines():
        name, kind, sources, links = (line.split("\t") + ["", "", ""])[:4]
        targets[name] = (kind, [s for s in sources.split(";") if s], [l for l in links.split(";") if l])
    return targets


def library_floor(name, kind):
    if name in KIT_LIBRARIES:
        return "kit"
    if name in PROGRAM_LIBRARIES:
        return "program"
    if name.endswith("_frontend") and kind != "EXECUTABLE":
        return "frontend"
    return "main"


def check_links(path):
    targets = read_link_lines(path)
    breaches = []
    for name, (kind, sources, links) in sorted(targets.items()):
        floor = library_floor(name, kind)
        for link in links:
            if link.startswith("talav") and link not in targets:
                breaches.append(f"{name} links {link}, which is no library of the build")
                continue
            if floor == "main":
                continue
            if link not in targets:
                if floor != "frontend":
                    breaches.append(f"{name} ({floor}) links the platform's {link}: only a front end may")
                continue
            below = library_floor(link, targets[link][0])
            if below != "kit":
                breaches.append(f"{name} ({floor}) links {link} ({below}): only the console kit is below it")
        if floor == "main":
            continue
        for source in sources:
            source_floor, source_room = room(source)
            wrong = source_floor != floor or (
                floor == "frontend" and any(room(s)[1] != source_room for s in sources))
            if wrong:
                breaches.append(f"{name} ({floor}) builds {source}, from {source_room}")
    return breaches


def self_test():
    """A console file that includes the program, a front end that includes
    another, and a front end that links the program, all caught; a sound
    house passes."""
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        src = pathlib.Path(scratch) / "src"
        files = {
            "console/console.hpp": '#include "console/screen.hpp"\n',
            "console/screen.hpp": "",
            "console/door/door.cpp": '#include "app/program.hpp"\n#include "console/door/telnet.hpp"\n',
            "console/door/telnet.hpp": "",
            "console/terminal/terminal.cpp": '#include "console/door/telnet.hpp"\n#include "grid.hpp"\n',
            "console/terminal/grid.hpp": '#include "../../form/layout.hpp"\n',
            "app/program.hpp": '#include "console/console.hpp"\n#include "console/terminal/terminal.hpp"\n',
            "main/main.cpp": '#include "app/program.hpp"\n#include "console/door/telnet.hpp"\n',
        }
        for name, text in files.items():
            (src / name).parent.mkdir(parents=True, exist_ok=True)
            (src / name).write_text(text)
        found = "\n".join(check_includes(src))
        for expected in ("console/door/door.cpp includes app/program.hpp",
                         "console/terminal/terminal.cpp includes console/door/telnet.hpp",
                         "app/program.hpp includes console/terminal/terminal.hpp",
                         "console/terminal/grid.hpp includes form/layout.hpp"):
            if expected not in found:
                failures.append("not caught: " + expected)
        if len(found.splitlines()) != 4:
            failures.append("includes: expected 4 breaches, found:\n" + found)
        lines = pathlib.Path(scratch) / "link-lines.txt"
        lines.write_text(
            "talav_console\tSTATIC_LIBRARY\tconsole/console.cpp\t\n"
            "talav_program\tSTATIC_LIBRARY\tapp/program.cpp\ttalav_console\n"
            "talav_door_frontend\tSTATIC_LIBRARY\tconsole/door/door.cpp\ttalav_console;talav_program\n"
            "talav_window_frontend\tSTATIC_LIBRARY\tconsole/window/w.cpp;app/x.cpp\ttalav_console;SDL2::SDL2\n"
            "talav_ansi_encoder\tSTATIC_LIBRARY\tconsole/ansi/e.cpp\ttalav_core\n"
            "talav\tEXECUTABLE\tmain/talav.cpp\ttalav_door_frontend;talav_program\n")
        found = "\n".join(check_links(lines))
        for expected in ("talav_door_frontend (frontend) links talav_program",
                         "talav_window_frontend (frontend) builds app/x.cpp",
                         "talav_ansi_encoder links talav_core, which is no library"):
            if expected not in found:
                failures.append("not caught: " + expected)
        if len(found.splitlines()) != 4:  # app/x.cpp is also from the wrong room for the window
            failures.append("links: expected 4 breaches, found:\n" + found)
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

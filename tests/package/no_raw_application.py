#!/usr/bin/env python3
"""The README, the guides in docs/ and the manual pages never advise printing an application
file raw to a terminal.

An application holds a caller's code page 437 bytes, and some of them are
control sequences to a UTF-8 terminal (C2 9B is CSI). Every place that
shows how to read one must turn it into UTF-8 and make the controls
visible (iconv -f CP437 ... | cat -v) or use the spool's reader; a pager
or cat with an application file (*.APP) as its argument is refused.

usage: no_raw_application.py FILE...
"""

import re
import sys

# cat, less, more, head, tail, bat or pg with an argument ending in .APP
# (T?L?V.APP, TÅLÅV.APP, spool/*.APP ...), or a redirect from one into them.
RAW = re.compile(r"\b(?:cat|less|more|head|tail|bat|pg)\b(?:\s+-\S+)*\s+[^\s|;&]*\.APP\b"
                 r"|<\s*[^\s|;&]*\.APP\b\s*(?:cat|less|more|head|tail)?")


def main():
    problems = []
    for path in sys.argv[1:]:
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                if RAW.search(line):
                    problems.append(f"{path}:{number}: prints an application raw: {line.strip()}")
    for problem in problems:
        print(problem)
    if not problems:
        print(f"{len(sys.argv) - 1} files: no application printed raw")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

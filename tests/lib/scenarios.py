#!/usr/bin/env python3
"""Prints the names of the scenarios an end-to-end script holds in its
SCENARIOS table, one a line, in the table's order, read from its source
without running it: so the build registers a test for each scenario with no
list of its own to keep.

usage: scenarios.py SCRIPT
"""
import ast
import sys


def scenario_names(path):
    with open(path, encoding="utf-8") as f:
        tree = ast.parse(f.read(), path)
    for node in tree.body:
        if isinstance(node, ast.Assign) and any(getattr(t, "id", None) == "SCENARIOS" for t in node.targets):
            if not isinstance(node.value, ast.Dict):
                break
            return [key.value for key in node.value.keys if isinstance(key, ast.Constant)]
    raise SystemExit(f"{path}: no SCENARIOS table of literal names")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    print("\n".join(scenario_names(sys.argv[1])))

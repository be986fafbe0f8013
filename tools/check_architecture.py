#!/usr/bin/env python3
"""Architecture check: the targets table of docs/architecture.md is the build's.

Reads the target manifest written at configure time (build/rav_targets.txt,
one line per library target: "name|dir;dir|dep;dep") and the table under
"## Targets, lowest first" in the architecture note (rows "| `name` |
`folder/`, ... | what it is ([note](subsystems/name.md)) | `dep`, ... |": one
line a target, the long description in the note the row links).  Fails when
a library target has no row, when a row names a rav_ target the build does
not make, when a row's folders differ from the target's, when the targets a
row says it may use differ from the target's, when a row stands above a
target it uses (the table is lowest first), or when a row links a note that
does not exist.  Rows of other targets (the codec library, the tools) are
checked for their notes only.

Usage: check_architecture.py [--manifest build/rav_targets.txt] [--doc docs/architecture.md]
Exit status 0 when they agree, 1 with the differences listed.
"""

import argparse
import os
import re
import sys

HEADING = "## Targets, lowest first"
CODE = re.compile(r"`([^`]+)`")
LINK = re.compile(r"\]\(([^)#]+)(?:#[^)]*)?\)")


def read_manifest(path):
    targets = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.strip().split("|")
            if len(parts) == 3 and parts[0]:
                targets[parts[0]] = {
                    "dirs": {d.rstrip("/") for d in parts[1].split(";") if d},
                    "deps": [d for d in parts[2].split(";") if d],
                }
    return targets


def read_table(path):
    """Returns [(row index, [names], {folders}, {uses} or None, [links])] of
    the targets table (uses None for a table without the column)."""
    rows = []
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    try:
        at = lines.index(HEADING) + 1
    except ValueError:
        return None
    while at < len(lines) and not lines[at].startswith("|"):
        at += 1
    for line in lines[at:]:
        if not line.startswith("|"):
            break
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 2 or not cells[0].startswith("`"):
            continue  # header and rule
        names = CODE.findall(cells[0])
        folders = {c.rstrip("/") for c in CODE.findall(cells[1])}
        uses = set(CODE.findall(cells[3])) if len(cells) > 3 else None
        links = LINK.findall(" ".join(cells[2:]))
        rows.append((len(rows), names, folders, uses, links))
    return rows


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--manifest", default=os.path.join(here, "..", "build", "rav_targets.txt"))
    parser.add_argument("--doc", default=os.path.join(here, "..", "docs", "architecture.md"))
    args = parser.parse_args(argv)
    targets = read_manifest(args.manifest)
    rows = read_table(args.doc)
    if rows is None:
        print(f"{args.doc}: no '{HEADING}' section")
        return 1
    position = {}
    problems = []
    doc_dir = os.path.dirname(os.path.abspath(args.doc))
    for index, names, folders, uses, links in rows:
        for link in links:
            if not os.path.isfile(os.path.join(doc_dir, link)):
                problems.append(f"{names[0]}: row links {link}, which does not exist")
        for name in names:
            position[name] = index
            if name.startswith("rav_") and name not in targets:
                problems.append(f"{name}: has a row but the build makes no such library target")
            elif name in targets and folders != targets[name]["dirs"]:
                problems.append(
                    f"{name}: row lists {sorted(folders)}, the target owns {sorted(targets[name]['dirs'])}")
            if name in targets and uses is not None and uses != set(targets[name]["deps"]):
                problems.append(f"{name}: row says it may use {sorted(uses)}, the target uses "
                                f"{sorted(targets[name]['deps'])}")
    for name, target in targets.items():
        if name not in position:
            problems.append(f"{name}: library target without a row")
            continue
        for dep in target["deps"]:
            if dep in position and position[dep] > position[name]:
                problems.append(f"{name}: row stands above {dep}, which it uses")
    if problems:
        print("\n".join(problems))
        print(f"{len(problems)} difference(s) between {args.doc} and the build")
        return 1
    print(f"architecture note: {len(targets)} library targets in order")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

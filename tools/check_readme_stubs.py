#!/usr/bin/env python3
"""Stand-in check: the README's "What it does not do yet" and the code's stubs agree.

Every stand-in in the code carries "_stub" in its name (a function, table,
class or file).  The README's section "What it does not do yet" names them
in backticks, so a user learns what is missing and a reader finds the code:

- every `..._stub` name the section gives must still be in the code (a
  stand-in that was built and renamed leaves a stale README line here);
- every _stub name in the code must be named by the section, either itself
  or through the `..._stub.h`/`..._stub.cpp` file that holds it;
- every sentence of the section that speaks of a stand-in must name one.

Sources are the tree's .h and .cpp files outside tests/, fuzz/, bench/ and
build folders.

Usage: check_readme_stubs.py [--root SOURCE_ROOT]
Exit status 0 when they agree, 1 with the differences listed.
"""

import argparse
import os
import re
import sys

SKIP_DIRS = {"tests", "fuzz", "bench", ".git", "docs", "samples", "scripts"}
STUB_NAME = re.compile(r"\b([A-Za-z0-9][A-Za-z0-9_]*_stub)\b")
STUB_FILE = re.compile(r"^([A-Za-z0-9][A-Za-z0-9_]*_stub)\.(h|cpp)$")
TICKED = re.compile(r"`([^`]+)`")
SECTION = "## What it does not do yet"


def source_files(root):
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        top = rel.split(os.sep)[0]
        if top in SKIP_DIRS or top.startswith("build"):
            dirnames[:] = []
            continue
        for name in filenames:
            if name.endswith((".h", ".cpp")):
                yield os.path.join(dirpath, name)


def readme_section(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    start = text.find(SECTION)
    if start < 0:
        return None
    rest = text[start + len(SECTION):]
    end = rest.find("\n## ")
    return rest if end < 0 else rest[:end]


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(here, ".."))
    args = parser.parse_args(argv)
    root = os.path.abspath(args.root)

    section = readme_section(os.path.join(root, "README.md"))
    if section is None:
        print(f'README.md has no section "{SECTION[3:]}"')
        return 1

    # name -> files that mention it; stub file stem -> names inside it
    mentions = {}
    stub_files = {}
    for path in source_files(root):
        base = os.path.basename(path)
        with open(path, encoding="utf-8", errors="replace") as f:
            names = set(STUB_NAME.findall(f.read()))
        match = STUB_FILE.match(base)
        if match:
            stub_files.setdefault(base, set()).update(names)
        for name in names:
            mentions.setdefault(name, set()).add(os.path.relpath(path, root))

    named = set()
    for token in TICKED.findall(section):
        token = token.strip()
        if STUB_NAME.fullmatch(token) or STUB_FILE.match(token):
            named.add(token)

    problems = []
    for token in sorted(named):
        if token in stub_files or token in mentions:
            continue
        problems.append(f"README names `{token}`, which the code no longer has")

    covered = set(named)
    for token in named:
        covered |= stub_files.get(token, set())
        match = STUB_FILE.match(token)
        if match:
            covered.add(match.group(1))
    for name in sorted(mentions):
        if name in covered:
            continue
        where = ", ".join(sorted(mentions[name])[:3])
        problems.append(f"{name} ({where}) is a stand-in the README does not name")

    flat = " ".join(section.split())
    for sentence in re.split(r"(?<=[.;])\s+", flat):
        if re.search(r"stand-?ins?\b", sentence) and not any(
            STUB_NAME.fullmatch(t.strip()) or STUB_FILE.match(t.strip()) for t in TICKED.findall(sentence)
        ):
            problems.append(f'README speaks of a stand-in without naming it: "{sentence[:120]}"')

    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} difference(s)")
        return 1
    print(f"{len(named)} stand-in name(s) in the README, {len(mentions)} in the code: they agree")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

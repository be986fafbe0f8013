#!/usr/bin/env python3
"""Fuzz-target check: the list, the sources and the seed corpora agree.

fuzz/targets.txt names every fuzz target (one per line, # comments).  Each
listed NAME must have fuzz/NAME.cpp and a non-empty seed folder
fuzz/corpus/NAME/ (ctest replays it), and every fuzz/*.cpp other than the
replay driver must be listed.  A target added without its line, or a line
whose source went away, fails here, so no parser loses its fuzzing quietly.

Usage: check_fuzz_targets.py [--root SOURCE_ROOT]
Exit status 0 when they agree, 1 with the differences listed.
"""

import argparse
import os
import sys

NOT_TARGETS = {"replay_main"}


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(here, ".."))
    args = parser.parse_args(argv)
    fuzz = os.path.join(args.root, "fuzz")
    listed = []
    with open(os.path.join(fuzz, "targets.txt"), encoding="utf-8") as f:
        for line in f:
            name = line.split("#", 1)[0].strip()
            if name:
                listed.append(name)
    sources = {n[:-4] for n in os.listdir(fuzz) if n.endswith(".cpp")} - NOT_TARGETS
    problems = []
    seen = set()
    for name in listed:
        if name in seen:
            problems.append(f"{name}: listed twice")
        seen.add(name)
        if name not in sources:
            problems.append(f"{name}: listed, but fuzz/{name}.cpp does not exist")
        corpus = os.path.join(fuzz, "corpus", name)
        if not os.path.isdir(corpus) or not os.listdir(corpus):
            problems.append(f"{name}: no seeds in fuzz/corpus/{name}/")
    for name in sorted(sources - seen):
        problems.append(f"{name}: fuzz/{name}.cpp is not in fuzz/targets.txt")
    if problems:
        print(f"fuzz targets: {len(problems)} problem(s):")
        for p in problems:
            print("  " + p)
        return 1
    print(f"fuzz targets: {len(listed)} listed, sources and seeds agree")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

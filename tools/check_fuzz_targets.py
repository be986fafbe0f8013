#!/usr/bin/env python3
"""Fuzz-target check: the list, the sources and the seed corpora agree.

fuzz/targets.txt names every fuzz target by its path below fuzz/ without
".cpp" (one per line, # comments), in the folder that mirrors the source
folder of what it fuzzes, as tests/ does (fuzz/codec/kvr_decoder.cpp for
the codec's decoder, fuzz/RavBG3/gif_decoder.cpp for a reader of RavBG3/).
Each listed DIR/NAME must have fuzz/DIR/NAME.cpp, DIR must be a folder of
the source tree, NAME must be unique, and its non-empty seed folder is
fuzz/corpus/NAME/ (ctest replays it).  Every .cpp below fuzz/ other than the
replay driver must be listed; one straight in fuzz/ belongs in a folder.  A
target added without its line, or a line whose source went away, fails
here, so no parser loses its fuzzing quietly.

Usage: check_fuzz_targets.py [--root SOURCE_ROOT]
Exit status 0 when they agree, 1 with the differences listed.
"""

import argparse
import os
import sys

NOT_TARGETS = {"replay_main"}
# Folders below fuzz/ that hold data, not targets.
DATA_DIRS = {"corpus", "out"}


def fuzz_sources(fuzz):
    """Paths below fuzz/ (without .cpp) of every fuzz source."""
    found = set()
    for dirpath, dirnames, names in os.walk(fuzz):
        rel_dir = os.path.relpath(dirpath, fuzz)
        if rel_dir == ".":
            dirnames[:] = [d for d in dirnames if d not in DATA_DIRS]
        for n in names:
            if n.endswith(".cpp"):
                rel = os.path.normpath(os.path.join(rel_dir, n[:-4])).replace(os.sep, "/")
                if rel not in NOT_TARGETS:
                    found.add(rel)
    return found


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(here, ".."))
    args = parser.parse_args(argv)
    fuzz = os.path.join(args.root, "fuzz")
    listed = []
    with open(os.path.join(fuzz, "targets.txt"), encoding="utf-8") as f:
        for line in f:
            path = line.split("#", 1)[0].strip()
            if path:
                listed.append(path)
    sources = fuzz_sources(fuzz)
    problems = []
    seen, names = set(), {}
    for path in listed:
        name = os.path.basename(path)
        folder = os.path.dirname(path)
        if path in seen:
            problems.append(f"{path}: listed twice")
        seen.add(path)
        if name in names and names[name] != path:
            problems.append(f"{path}: its name is also {names[name]}'s (ctest and fuzz/run.sh go by the name)")
        names.setdefault(name, path)
        if not folder:
            problems.append(f"{path}: put it in the folder below fuzz/ that mirrors its source folder")
        elif not os.path.isdir(os.path.join(args.root, folder)):
            problems.append(f"{path}: {folder}/ is no folder of the source tree")
        if path not in sources:
            problems.append(f"{path}: listed, but fuzz/{path}.cpp does not exist")
        corpus = os.path.join(fuzz, "corpus", name)
        if not os.path.isdir(corpus) or not os.listdir(corpus):
            problems.append(f"{path}: no seeds in fuzz/corpus/{name}/")
    for path in sorted(sources - seen):
        problems.append(f"{path}: fuzz/{path}.cpp is not in fuzz/targets.txt")
    if problems:
        print(f"fuzz targets: {len(problems)} problem(s):")
        for p in problems:
            print("  " + p)
        return 1
    print(f"fuzz targets: {len(listed)} listed, sources and seeds agree")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

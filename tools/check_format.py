#!/usr/bin/env python3
"""Format check: the listed files and folders match .clang-format.

tools/format_checked.txt lists paths from the source root (one per line, #
comments); a folder stands for every .h/.c/.cpp below it.  Each file is run
through clang-format and must come out unchanged.  The list grows as files
are brought to the style; the rest of the tree is reformatted in one commit
when no branches are in flight, and the list then becomes the whole tree.

Usage: check_format.py [--root SOURCE_ROOT] [--clang-format PROGRAM] [--fix]
Exit status 0 when every listed file conforms, 1 with the offenders listed,
2 when clang-format or a listed path is missing.
"""

import argparse
import os
import shutil
import subprocess
import sys

SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")


def listed_files(root):
    files = []
    missing = []
    with open(os.path.join(root, "tools", "format_checked.txt"), encoding="utf-8") as f:
        for line in f:
            rel = line.split("#", 1)[0].strip()
            if not rel:
                continue
            path = os.path.join(root, rel)
            if os.path.isdir(path):
                for dirpath, _, names in os.walk(path):
                    files += [os.path.join(dirpath, n) for n in sorted(names) if n.endswith(SUFFIXES)]
            elif os.path.isfile(path):
                files.append(path)
            else:
                missing.append(rel)
    return files, missing


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(here, ".."))
    parser.add_argument("--clang-format", default="clang-format")
    parser.add_argument("--fix", action="store_true", help="rewrite the listed files in place")
    args = parser.parse_args(argv)
    root = os.path.realpath(args.root)
    program = shutil.which(args.clang_format)
    if program is None:
        print(f"format check: {args.clang_format} not found (scripts/setup.sh installs it)")
        return 2
    files, missing = listed_files(root)
    if missing:
        print("format check: listed paths missing: " + ", ".join(missing))
        return 2
    offenders = []
    for path in files:
        if args.fix:
            subprocess.run([program, "-i", "--style=file", path], check=True)
            continue
        with open(path, encoding="utf-8") as f:
            original = f.read()
        formatted = subprocess.run([program, "--style=file", "--assume-filename=" + path, path],
                                   capture_output=True, text=True, check=True).stdout
        if formatted != original:
            offenders.append(os.path.relpath(path, root))
    if offenders:
        print(f"format check: {len(offenders)} of {len(files)} files differ from .clang-format "
              f"(tools/check_format.py --fix rewrites them):")
        for o in offenders:
            print("  " + o)
        return 1
    print(f"format check: {len(files)} files conform")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

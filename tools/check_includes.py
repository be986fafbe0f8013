#!/usr/bin/env python3
"""Include check: no target includes a header of a target it may not use.

Reads the target manifest written at configure time (build/rav_targets.txt,
one line per target: "name|dir;dir|dep;dep"), scans every source and header
in each target's folders for #include "..." lines, resolves each include the
way the compiler does (the including file's folder, then the source root, then
RavBasicLibs/), and fails when the included file lies in another target's
folders and that target is not among the includer's transitive dependencies.
A cycle among the targets' dependencies fails too.

Usage: check_includes.py [--manifest build/rav_targets.txt] [--root SOURCE_ROOT]
Exit status 0 when clean, 1 with the offenders listed, 2 on a usage error.
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".hh", ".inl", ".c", ".cc", ".cpp", ".cxx")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
INCLUDE_ROOTS = ("", "RavBasicLibs")


def read_manifest(path):
    targets = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line:
                continue
            parts = line.split("|")
            if len(parts) != 3 or not parts[0]:
                raise ValueError(f"{path}:{number}: expected name|dirs|deps, got {line!r}")
            name, dirs, deps = parts
            targets[name] = {
                "dirs": [d for d in dirs.split(";") if d],
                "deps": [d for d in deps.split(";") if d],
            }
    return targets


def transitive_deps(targets):
    """Returns ({target: set of reachable targets}, [cycle descriptions])."""
    closure = {}
    cycles = []
    state = {}  # 1 visiting, 2 done

    def visit(name, stack):
        if state.get(name) == 2:
            return closure[name]
        if state.get(name) == 1:
            cycle = stack[stack.index(name):]
            cycles.append(" -> ".join(cycle))
            return set()
        state[name] = 1
        reach = set()
        for dep in targets.get(name, {}).get("deps", []):
            reach.add(dep)
            if dep in targets:
                reach |= visit(dep, stack + [dep])
        state[name] = 2
        closure[name] = reach
        return reach

    for name in targets:
        visit(name, [name])
    return closure, cycles


def owner_finder(root, targets):
    """Maps a real path to the target owning the longest matching folder."""
    folders = []
    for name, info in targets.items():
        for d in info["dirs"]:
            folders.append((os.path.realpath(os.path.join(root, d)), name))
    folders.sort(key=lambda item: len(item[0]), reverse=True)

    def owner(path):
        for folder, name in folders:
            if path == folder or path.startswith(folder + os.sep):
                return name
        return None

    return owner


def resolve(include, including_file, root):
    candidates = [os.path.join(os.path.dirname(including_file), include)]
    candidates += [os.path.join(root, sub, include) for sub in INCLUDE_ROOTS]
    for c in candidates:
        if os.path.isfile(c):
            return os.path.realpath(c)
    return None


def check(root, targets):
    root = os.path.realpath(root)
    closure, cycles = transitive_deps(targets)
    problems = [f"dependency cycle: {c}" for c in cycles]
    owner = owner_finder(root, targets)
    scanned = 0
    for name in sorted(targets):
        for d in targets[name]["dirs"]:
            folder = os.path.join(root, d)
            for dirpath, _, files in os.walk(folder):
                for file_name in sorted(files):
                    if not file_name.endswith(SOURCE_SUFFIXES):
                        continue
                    path = os.path.join(dirpath, file_name)
                    # A file in a nested folder owned by another target is
                    # checked as that target's.
                    if owner(os.path.realpath(path)) != name:
                        continue
                    scanned += 1
                    with open(path, encoding="utf-8", errors="replace") as f:
                        for number, line in enumerate(f, 1):
                            m = INCLUDE_RE.match(line)
                            if not m:
                                continue
                            target = resolve(m.group(1), path, root)
                            if target is None:
                                continue
                            included_by = owner(target)
                            if included_by is None or included_by == name:
                                continue
                            if included_by not in closure.get(name, set()):
                                rel = os.path.relpath(path, root)
                                problems.append(
                                    f"{rel}:{number}: {name} includes \"{m.group(1)}\" of {included_by}, "
                                    f"which is not among its dependencies")
    return scanned, problems


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--manifest", default=os.path.join(here, "..", "build", "rav_targets.txt"))
    parser.add_argument("--root", default=os.path.join(here, ".."))
    args = parser.parse_args(argv)
    try:
        targets = read_manifest(args.manifest)
    except (OSError, ValueError) as e:
        print(f"include check: {e}", file=sys.stderr)
        return 2
    scanned, problems = check(args.root, targets)
    if problems:
        print(f"include check: {len(problems)} offender(s) in {scanned} files:")
        for p in problems:
            print("  " + p)
        return 1
    print(f"include check: {scanned} files of {len(targets)} targets, no offenders")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""Include check: no target includes a header of a target it may not use.

Reads the target manifest written at configure time (build/rav_targets.txt,
one line per target: "name|dir;dir|dep;dep"), scans every source and header
in each target's folders for #include "..." lines, resolves each include the
way the compiler does (the including file's folder, then the source root, then
RavBasicLibs/), and fails when the included file lies in another target's
folders and that target is not among the includer's transitive dependencies.
A cycle among the targets' dependencies fails too.

Tests are held to the same rule: tests/<dir>/ mirrors <dir>/ and is checked
as the target owning <dir> (the fixture builders of tests/support/ may use
every target and are not checked).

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


def test_targets(targets):
    """The tests' folders as targets: tests/<dir> is checked as <dir>'s owner."""
    return {name: {"dirs": [os.path.join("tests", d) for d in info["dirs"]], "deps": info["deps"]}
            for name, info in targets.items()}


def read_waivers(path):
    """{(test file, include prefix)} from the waiver list; empty when absent."""
    waivers = set()
    if path and os.path.isfile(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                parts = line.split("#", 1)[0].split()
                if len(parts) == 2:
                    waivers.add((parts[0], parts[1]))
    return waivers


def check(root, targets, with_tests=True, waivers=frozenset()):
    root = os.path.realpath(root)
    used_waivers = set()
    closure, cycles = transitive_deps(targets)
    problems = [f"dependency cycle: {c}" for c in cycles]
    owner = owner_finder(root, targets)
    test_owner = owner_finder(root, test_targets(targets))
    scanned = 0
    passes = [(owner, [(n, d) for n in sorted(targets) for d in targets[n]["dirs"]])]
    if with_tests:
        passes.append((test_owner, [(n, os.path.join("tests", d)) for n in sorted(targets)
                                    for d in targets[n]["dirs"]]))
    for folder_owner, folders in passes:
        for name, d in folders:
            folder = os.path.join(root, d)
            for dirpath, _, files in os.walk(folder):
                for file_name in sorted(files):
                    if not file_name.endswith(SOURCE_SUFFIXES):
                        continue
                    path = os.path.join(dirpath, file_name)
                    # A file in a nested folder owned by another target is
                    # checked as that target's.
                    if folder_owner(os.path.realpath(path)) != name:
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
                                waiver = next((w for w in waivers
                                               if w[0] == rel and m.group(1).startswith(w[1])), None)
                                if waiver is not None:
                                    used_waivers.add(waiver)
                                    continue
                                problems.append(
                                    f"{rel}:{number}: {name} includes \"{m.group(1)}\" of {included_by}, "
                                    f"which is not among its dependencies")
    for w in sorted(set(waivers) - used_waivers):
        problems.append(f"{w[0]}: waiver for \"{w[1]}\" no longer needed (remove it from the list)")
    return scanned, problems


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--manifest", default=os.path.join(here, "..", "build", "rav_targets.txt"))
    parser.add_argument("--root", default=os.path.join(here, ".."))
    parser.add_argument("--waivers", default=None,
                        help="waived test includes (default: tools/include_check_waivers.txt of the root)")
    parser.add_argument("--no-tests", action="store_true", help="check the targets' own folders only")
    args = parser.parse_args(argv)
    try:
        targets = read_manifest(args.manifest)
    except (OSError, ValueError) as e:
        print(f"include check: {e}", file=sys.stderr)
        return 2
    waivers = read_waivers(args.waivers or os.path.join(args.root, "tools", "include_check_waivers.txt"))
    scanned, problems = check(args.root, targets, not args.no_tests, waivers)
    if problems:
        print(f"include check: {len(problems)} offender(s) in {scanned} files:")
        for p in problems:
            print("  " + p)
        return 1
    print(f"include check: {scanned} files of {len(targets)} targets, no offenders")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

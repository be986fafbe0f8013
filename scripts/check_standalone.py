#!/usr/bin/env python3
"""Every source and header compiles alone, with its own includes.

The builds compile sources in unity batches (a source sees the includes of
the sources before it in its batch) and the test programs with a shared
precompiled header (every test source sees gtest and the standard headers
it holds), so a source or header that forgets an include still builds until
someone turns RAV_UNITY or RAV_PCH off.  This check compiles each file by
itself, syntax only, with the flags its target's build gives it (from the
build tree's compile_commands.json, the unity batch's command for the
sources it holds, without the precompiled header), and each header as a
unit that includes only it.

  check_standalone.py [--build DIR] [--jobs N]        what changed since the
                                                      recorded base (CI)
  check_standalone.py --all [--record]                every file (a few CPU
                                                      minutes a hundred files;
                                                      --record then writes
                                                      HEAD as the new base)
  check_standalone.py --since REV                     what changed since REV

"What changed" is every source and header that differs from the base in the
working tree (committed or not, new files too) and every source of the tree
that includes a changed header directly.  The base is the commit named in
scripts/standalone_base.txt, the last at which --all passed; when the clone
lacks it (a shallow clone), every file is checked.  Run --all --record now
and then so that CI's share stays small.

Exit status 0 when everything compiles, 1 with the failures listed (the
first lines of each compiler's message), 2 on a usage or set-up fault.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

SOURCE_SUFFIXES = (".cpp", ".cc", ".c")
HEADER_SUFFIXES = (".h", ".hpp")
# Headers that are not meant to stand alone: the include checker's own
# fixtures of a bad layering.
EXCLUDED_PREFIXES = ("tests/tools/include_check_bad/",)
INCLUDE_RE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def git(root, *args):
    return subprocess.run(["git", "-C", root, *args], check=True, capture_output=True, text=True).stdout


def tracked_files(root):
    out = git(root, "ls-files", "--cached", "--others", "--exclude-standard")
    return [p for p in out.splitlines() if p.endswith(SOURCE_SUFFIXES + HEADER_SUFFIXES)]


def changed_files(root, base):
    changed = set(git(root, "diff", "--name-only", "--diff-filter=AMR", base).splitlines())
    changed |= set(git(root, "ls-files", "--others", "--exclude-standard").splitlines())
    return sorted(p for p in changed if p.endswith(SOURCE_SUFFIXES + HEADER_SUFFIXES))


def has_commit(root, rev):
    return subprocess.run(["git", "-C", root, "cat-file", "-e", rev + "^{commit}"], capture_output=True).returncode == 0


def syntax_command(command, directory, source):
    """The build's command for a unity batch or a source, made to check
    `source` ('-' for standard input) syntax only, without the precompiled
    header and the outputs."""
    args = shlex.split(command)
    out = [args[0]]
    i = 1
    while i < len(args):
        a = args[i]
        if a in ("-o", "-MF", "-MT", "-MQ", "-include", "-include-pch"):
            i += 2
            continue
        if a in ("-c", "-MD", "-MMD", "-Winvalid-pch") or a.startswith("-fpch"):
            i += 1
            continue
        if a == "-x":
            i += 2
            continue
        if a == "-Xclang" and i + 1 < len(args) and args[i + 1] in ("-include-pch", "-include"):
            i += 4
            continue
        if not a.startswith("-") and (a.endswith((".cxx", ".cpp", ".cc", ".c"))):
            i += 1
            continue
        out.append(a)
        i += 1
    if source == "-":
        out += ["-x", "c++", "-fsyntax-only", "-"]
    else:
        out += ["-fsyntax-only", source]
    return out


def source_commands(root, build):
    """Each source of the build (path from the root) with its command and
    folder, the sources of a unity batch taking the batch's command."""
    path = os.path.join(build, "compile_commands.json")
    try:
        with open(path, encoding="utf-8") as f:
            entries = json.load(f)
    except OSError as e:
        sys.exit(f"check_standalone: cannot read {path} ({e.strerror}); build the tree first")
    commands = {}
    for e in entries:
        file = os.path.normpath(os.path.join(e["directory"], e["file"]))
        command = e.get("command") or " ".join(shlex.quote(a) for a in e["arguments"])
        members = [file]
        if "/unity/" in file and file.endswith(".cxx"):
            with open(file, encoding="utf-8") as f:
                text = f.read()
            here = os.path.dirname(file)
            members = [os.path.normpath(os.path.join(here, inc)) for inc in INCLUDE_RE.findall(text)]
        for m in members:
            rel = os.path.relpath(m, root)
            if not rel.startswith("..") and rel.endswith(SOURCE_SUFFIXES):
                commands.setdefault(rel, (command, e["directory"]))
    return commands


def header_command(header, commands):
    """The command of a source in the header's folder, or the nearest folder
    above it that has one (test headers take a test source's flags)."""
    folder = os.path.dirname(header)
    by_folder = {}
    for src, cmd in sorted(commands.items()):
        by_folder.setdefault(os.path.dirname(src), cmd)
    while True:
        if folder in by_folder:
            return by_folder[folder]
        # A sibling or child folder's source (a header folder of its own).
        for f, cmd in by_folder.items():
            if folder and f.startswith(folder + "/"):
                return cmd
        if not folder:
            return None
        folder = os.path.dirname(folder)


def includers(root, headers, files):
    """Sources of the tree that include one of `headers` directly (an
    include resolved as the build resolves it: beside the source, then from
    the root, RavBasicLibs/ and tests/)."""
    wanted = set(headers)
    found = set()
    for f in files:
        if not f.endswith(SOURCE_SUFFIXES):
            continue
        try:
            with open(os.path.join(root, f), encoding="utf-8", errors="replace") as fh:
                incs = INCLUDE_RE.findall(fh.read())
        except OSError:
            continue
        for inc in incs:
            for folder in (os.path.dirname(f), "", "RavBasicLibs", "tests"):
                if os.path.normpath(os.path.join(folder, inc)) in wanted:
                    found.add(f)
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build", help="a configured build tree (default build)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    group = parser.add_mutually_exclusive_group()
    group.add_argument("--all", action="store_true", help="check every file")
    group.add_argument("--since", metavar="REV", help="check what changed since REV")
    parser.add_argument("--record", action="store_true", help="with --all: write HEAD as the new base when all pass")
    parser.add_argument("--list-skipped", action="store_true", help="name the files the build tree does not build")
    args = parser.parse_args()
    if args.record and not args.all:
        parser.error("--record goes with --all")

    root = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
    build = os.path.abspath(args.build if os.path.isabs(args.build) else os.path.join(root, args.build))
    base_file = os.path.join(root, "scripts", "standalone_base.txt")
    files = tracked_files(root)

    base = args.since
    if not args.all and base is None:
        with open(base_file, encoding="utf-8") as f:
            base = next((ln.split()[0] for ln in f if ln.strip() and not ln.startswith("#")), None)
    everything = args.all or base is None or not has_commit(root, base)
    if everything:
        if not args.all:
            print(f"check_standalone: base {base} is not in this clone; checking every file")
        chosen = files
    else:
        chosen = changed_files(root, base)
        headers = [f for f in chosen if f.endswith(HEADER_SUFFIXES)]
        chosen = sorted(set(chosen) | includers(root, headers, files))
    chosen = [f for f in chosen if not f.startswith(EXCLUDED_PREFIXES) and os.path.exists(os.path.join(root, f))]

    commands = source_commands(root, build)
    jobs, skipped = [], []
    for f in chosen:
        if f.endswith(SOURCE_SUFFIXES):
            cmd = commands.get(f)
            if cmd is None:
                skipped.append(f)  # not built in this tree (a bench, a fuzzing-only or a foreign source)
                continue
            jobs.append((f, syntax_command(cmd[0], cmd[1], os.path.join(root, f)), cmd[1], None))
        else:
            cmd = header_command(f, commands)
            if cmd is None:
                skipped.append(f)
                continue
            unit = f'#include "{os.path.join(root, f)}"\n'
            jobs.append((f, syntax_command(cmd[0], cmd[1], "-"), cmd[1], unit))

    def run(job):
        name, argv, cwd, stdin = job
        p = subprocess.run(argv, cwd=cwd, input=stdin, capture_output=True, text=True)
        return name, p.returncode, p.stderr

    failures = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for name, code, err in pool.map(run, jobs):
            if code != 0:
                failures.append((name, err))
    what = "every file" if everything else f"the files changed since {base}"
    print(f"check_standalone: {len(jobs)} files compiled alone ({what}), {len(skipped)} not built in {args.build}")
    if args.list_skipped:
        for f in skipped:
            print(f"  not built: {f}")
    for name, err in failures:
        lines = [ln for ln in err.splitlines() if ln.strip()][:8]
        print(f"FAILED {name}\n  " + "\n  ".join(lines))
    if failures:
        print(f"check_standalone: {len(failures)} files do not compile alone: add the includes they use")
        return 1
    if args.record:
        head = git(root, "rev-parse", "HEAD").strip()
        with open(base_file, "w", encoding="utf-8") as f:
            f.write("# The last commit at which every source and header compiled alone\n"
                    "# (scripts/check_standalone.py --all --record writes it).\n" + head + "\n")
        print(f"check_standalone: recorded {head} as the base")
    return 0


if __name__ == "__main__":
    sys.exit(main())

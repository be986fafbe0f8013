#!/usr/bin/env python3
"""Status check: library code names its status codes, it does not spell them.

Every engine status lives once in the foundation's table
(RavBasicLibs/RavZ/foundation/RavZStatus.h, RAVZ_STATUS_TABLE: name, value,
text); components use the table's names or names defined from them.  A status
written as a number (`return -10004;`, `status = -10131;`,
`constexpr int16_t kBad = -10005;`, `Fail(-10002)`) escapes the table: it has
no text, its other meanings are not listed beside it, and a value can drift
apart from the table's.  This check reads every source and header in the
library targets' folders (from the target manifest build/rav_targets.txt)
and fails on such a literal in the status range -10000 to -39999.  Comments
and the table itself are not checked.

Usage: check_status_literals.py [--manifest build/rav_targets.txt] [--root SOURCE_ROOT]
Exit status 0 when clean, 1 with the offenders listed.
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".inl", ".c", ".cc", ".cpp")
TABLE = os.path.join("RavBasicLibs", "RavZ", "foundation", "RavZStatus.h")
LITERAL = r"-\s*([1-3]\d{4})\b"
PATTERNS = [
    re.compile(r"\breturn\s+" + LITERAL),
    re.compile(r"\b(?:status|result|failed|error|err|rc)\w*\s*=\s*" + LITERAL, re.IGNORECASE),
    re.compile(r"\bconstexpr\s+(?:int16_t|int32_t|short|int|long|LONG|HRESULT)\s+\w+\s*=\s*" + LITERAL),
    re.compile(r"\b[Ff]ail\w*\(\s*" + LITERAL),
    re.compile(r"\?\s*[^:;]*:\s*" + LITERAL + r"\s*;"),
]


# A // comment, a /* */ comment (unterminated: to the end) or a string literal
# (to its closing quote or the end of its line, a backslash escaping the next
# character), in the order a left-to-right scan meets them.
_TOKEN = re.compile(r'//[^\n]*|/\*.*?(?:\*/|\Z)|"(?:\\.|\\\Z|[^"\\\n])*(?:"|\n|\Z)', re.S)


def _blank(match):
    token = match.group(0)
    if token.startswith("//"):
        return ""
    if token.startswith("/*"):
        return "\n" * token.count("\n")
    return '""'


def strip_comments(text):
    """Blanks // and /* */ comments and string literals, keeping line breaks."""
    return _TOKEN.sub(_blank, text)


def read_dirs(manifest):
    dirs = []
    with open(manifest, encoding="utf-8") as f:
        for line in f:
            parts = line.strip().split("|")
            if len(parts) == 3:
                dirs += [d for d in parts[1].split(";") if d]
    return dirs


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--manifest", default=os.path.join(here, "..", "build", "rav_targets.txt"))
    parser.add_argument("--root", default=os.path.join(here, ".."))
    args = parser.parse_args(argv)
    root = os.path.realpath(args.root)
    offenders = []
    for rel in sorted(set(read_dirs(args.manifest))):
        for dirpath, _, names in os.walk(os.path.join(root, rel)):
            for name in sorted(names):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(dirpath, name)
                relpath = os.path.relpath(path, root)
                if relpath == TABLE:
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    code = strip_comments(f.read())
                for number, line in enumerate(code.split("\n"), 1):
                    for pattern in PATTERNS:
                        m = pattern.search(line)
                        if m:
                            offenders.append(f"{relpath}:{number}: status -{m.group(1)} written as a number")
                            break
    if offenders:
        print("\n".join(offenders))
        print(f"{len(offenders)} offender(s): use the name from {TABLE} (add the code there first)")
        return 1
    print("status literals: none")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

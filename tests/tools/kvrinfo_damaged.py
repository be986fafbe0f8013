"""Runs kvrinfo on a damaged or altered copy of a ".kvr" file and checks its
exit code and its message.  The copy is the file's first --size bytes (all
of it without), with the four bytes 7f ff ff f0 written at --patch-at when
given (an offset far past the end), and the bytes of each --write-at
OFFSET:HEX written at OFFSET (a tag's value changed)."""
import argparse
import re
import subprocess
import sys

parser = argparse.ArgumentParser()
parser.add_argument("--kvrinfo", required=True)
parser.add_argument("--sample", required=True)
parser.add_argument("--out", required=True)
parser.add_argument("--size", type=int)
parser.add_argument("--patch-at", type=int)
parser.add_argument("--write-at", action="append", default=[])
parser.add_argument("--exit", type=int, required=True)
parser.add_argument("--expect", required=True)
args = parser.parse_args()

data = bytearray(open(args.sample, "rb").read())
if args.size is not None:
    data = data[: args.size]
if args.patch_at is not None:
    data[args.patch_at : args.patch_at + 4] = b"\x7f\xff\xff\xf0"
for write in args.write_at:
    offset, text = write.split(":")
    block = bytes.fromhex(text)
    data[int(offset) : int(offset) + len(block)] = block
with open(args.out, "wb") as f:
    f.write(data)

run = subprocess.run([args.kvrinfo, args.out], capture_output=True, text=True, errors="replace")
if run.returncode != args.exit:
    sys.exit(f"kvrinfo exited {run.returncode}, not {args.exit}: {run.stderr}")
if not re.search(args.expect, run.stdout + run.stderr, re.S):
    sys.exit(f"kvrinfo's output does not match {args.expect!r}:\n{run.stderr}")
print(f"kvrinfo exited {run.returncode}: {run.stderr}")

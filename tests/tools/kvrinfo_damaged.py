"""Runs kvrinfo on a damaged or altered copy of a ".kvr" file and checks its
exit code and its message.  The copy is the file's first --size bytes (all
of it without), with the four bytes 7f ff ff f0 written at --patch-at when
given (an offset far past the end), and the bytes of each --write-at
OFFSET:HEX written at OFFSET (a tag's value changed).  With --exif-last-cut,
IFD 0's Exif IFD is first copied to the end of the (big-endian) file, IFD 0
pointed at the copy, and the file cut that many bytes into it."""
import argparse
import re
import struct
import subprocess
import sys

parser = argparse.ArgumentParser()
parser.add_argument("--kvrinfo", required=True)
parser.add_argument("--sample", required=True)
parser.add_argument("--out", required=True)
parser.add_argument("--size", type=int)
parser.add_argument("--patch-at", type=int)
parser.add_argument("--exif-last-cut", type=int)
parser.add_argument("--write-at", action="append", default=[])
parser.add_argument("--exit", type=int, required=True)
parser.add_argument("--expect", required=True)
args = parser.parse_args()

data = bytearray(open(args.sample, "rb").read())
if args.exif_last_cut is not None:
    ifd0 = struct.unpack(">I", data[4:8])[0]
    count = struct.unpack(">H", data[ifd0 : ifd0 + 2])[0]
    for i in range(count):
        entry = ifd0 + 2 + 12 * i
        if struct.unpack(">H", data[entry : entry + 2])[0] == 34665:
            exif = struct.unpack(">I", data[entry + 8 : entry + 12])[0]
            entries = struct.unpack(">H", data[exif : exif + 2])[0]
            copy = data[exif : exif + 2 + 12 * entries + 4]
            if len(data) % 2:
                data.append(0)
            data[entry + 8 : entry + 12] = struct.pack(">I", len(data))
            data += copy[: args.exif_last_cut]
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

"""kvrinfo and kvrdecode agree on damaged copies of a ".kvr" file.

Each case is the sample cut short or with a few bytes changed, made here in
code: named cases (a field of IFD 0 or of the maker note set to a value the
decoder must refuse or may ignore, a cut inside each block) with the verdict
kvrinfo must give, then a sweep of cut lengths and flipped bytes over the
whole file, over a copy whose active area is off the grid and over one
with a damaged note value.  For every case kvrinfo's verdict must be the decoder's:
kvrinfo exits 0 or 4 (damage the development does not need) exactly when
kvrdecode decodes the file, at every scale (1, 2, 4 and 8), also for active
areas that do not start on the reduction's grid.  Note values no
camera writes (a singular matrix, a flat tone table, a white level at the
black, gains far from green's, tags that cannot be read) are refused at
every scale, and kvrinfo names the tag."""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

parser = argparse.ArgumentParser()
parser.add_argument("--build", required=True)
parser.add_argument("--sample", required=True)
args = parser.parse_args()

sample = open(args.sample, "rb").read()
work = tempfile.mkdtemp()
env = dict(os.environ, KVR_REGISTRY_FILE=os.path.join(work, "registry.reg"), TMPDIR=work)
subprocess.run([os.path.join(args.build, "regmodule"), os.path.join(args.build, "kvrcodec.so")],
               env=env, check=True, capture_output=True)


# --- The sample's layout (big-endian TIFF) -------------------------------------------------

def u16(data, at):
    return struct.unpack_from(">H", data, at)[0]


def u32(data, at):
    return struct.unpack_from(">I", data, at)[0]


def entries(data, ifd):
    """(tag, type, count, position of the entry) of the IFD at ifd."""
    n = u16(data, ifd)
    return [(u16(data, ifd + 2 + 12 * i), u16(data, ifd + 4 + 12 * i), u32(data, ifd + 6 + 12 * i), ifd + 2 + 12 * i)
            for i in range(n)]


def entry(data, ifd, tag):
    for e in entries(data, ifd):
        if e[0] == tag:
            return e
    raise SystemExit(f"tag {tag} not in the IFD at {ifd}")


assert sample[:4] == b"MM\x00\x2a", "the sample is a big-endian TIFF"
ifd0 = u32(sample, 4)
exif = u32(sample, entry(sample, ifd0, 34665)[3] + 8)
note_at = u32(sample, entry(sample, exif, 37500)[3] + 8)
assert sample[note_at:note_at + 3] == b"ZOT"
note_ifd = note_at + 6
strip_at = u32(sample, entry(sample, ifd0, 273)[3] + 8)
strip_bytes = u32(sample, entry(sample, ifd0, 279)[3] + 8)
ifd1 = u32(sample, ifd0 + 2 + 12 * u16(sample, ifd0))
thumb_at = u32(sample, entry(sample, ifd1, 513)[3] + 8)
ifd2 = u32(sample, ifd1 + 2 + 12 * u16(sample, ifd1))
preview_at = u32(sample, entry(sample, ifd2, 513)[3] + 8)


def patched(changes):
    data = bytearray(sample)
    for at, raw in changes:
        data[at:at + len(raw)] = raw
    return bytes(data)


def ifd0_value(tag, value):
    """IFD 0's tag set to value (a SHORT or a LONG, as the entry is)."""
    _, kind, _, at = entry(sample, ifd0, tag)
    return patched([(at + 8, struct.pack(">H", value) if kind == 3 else struct.pack(">I", value))])


def note_value(tag, raw, out_of_line=False):
    """The maker note's tag: its value field, or its first value bytes."""
    _, _, _, at = entry(sample, note_ifd, tag)
    where = note_at + u32(sample, at + 8) if out_of_line else at + 8
    return patched([(where, raw)])


def entry_field(ifd, tag, offset, raw):
    """Bytes of an entry itself: its tag number (0) or its type (2)."""
    _, _, _, at = entry(sample, ifd, tag)
    return patched([(at + offset, raw)])


# (name, bytes, kvrinfo's exit[, what kvrinfo's verdict names]); the decoder
# must agree with each.
REFUSED, DECODES, DECODES_DAMAGED, FOREIGN = 3, 0, 4, 1
named = [
    ("whole", sample, DECODES),
    ("width 0", ifd0_value(256, 0), REFUSED),
    ("width 0xFFFF", ifd0_value(256, 0xFFFF), REFUSED),
    ("width 56", ifd0_value(256, 56), REFUSED),
    ("height 0", ifd0_value(257, 0), REFUSED),
    ("height 0xFFFF", ifd0_value(257, 0xFFFF), REFUSED),
    ("height 32", ifd0_value(257, 32), REFUSED),
    ("bits 16", ifd0_value(258, 16), REFUSED),
    ("bits 14 in packed strips", ifd0_value(258, 14), REFUSED),
    ("compression 1", ifd0_value(259, 1), REFUSED),
    ("compression 65001 without a code table", ifd0_value(259, 65001), REFUSED),
    ("photometric RGB", ifd0_value(262, 2), REFUSED),
    ("strip offset 0", ifd0_value(273, 0), REFUSED),
    ("strip past the end", ifd0_value(273, len(sample) - strip_bytes + 1), REFUSED),
    ("rows per strip 0", ifd0_value(278, 0), REFUSED),
    ("rows per strip 24", ifd0_value(278, 24), REFUSED),
    ("strip byte count short", ifd0_value(279, strip_bytes - 96), REFUSED),
    ("strip byte count long", ifd0_value(279, strip_bytes + 96), REFUSED),
    ("make tag id", entry_field(ifd0, 271, 0, struct.pack(">H", 270)), DECODES),
    ("maker note entry type", entry_field(exif, 37500, 2, struct.pack(">H", 1)), REFUSED),
    ("note entry count 0", patched([(note_ifd, b"\x00\x00")]), REFUSED),
    ("note entry count 0xFFFF", patched([(note_ifd, b"\xff\xff")]), REFUSED),
    ("model id unknown", note_value(5, struct.pack(">I", 12345)), REFUSED),
    ("black level at white", note_value(512, struct.pack(">HHHH", 4095, 4095, 4095, 4095), True), REFUSED),
    ("red black level at white", note_value(512, struct.pack(">HHHH", 4095, 0, 0, 0), True), REFUSED),
    ("green black levels at white", note_value(512, struct.pack(">HHHH", 0, 4095, 4095, 0), True), REFUSED),
    ("one green black level at white", note_value(512, struct.pack(">HHHH", 0, 4095, 4094, 0), True), DECODES),
    ("matrices all 0", note_value(515, bytes(36), True), REFUSED, "colour matrix 1 (tag 515) is singular"),
    ("matrix words 0xFFFF", note_value(515, b"\xff" * 36, True), REFUSED, "colour matrix 1 (tag 515) is singular"),
    ("tone table constant", note_value(1026, b"\x80" * 4096, True), REFUSED, "tone table (tag 1026) is flat"),
    ("white level at the black", note_value(126, struct.pack(">H", 256)), REFUSED,
     "is not below the white level (tag 126)"),
    ("black levels unreadable", entry_field(note_ifd, 512, 4, struct.pack(">I", 3)), REFUSED,
     "black levels (tag 512) cannot be read"),
    ("green gains 0", note_value(513, struct.pack(">HHHH", 16384, 0, 0, 12288), True), REFUSED,
     "white-balance gains (tag 513) cannot be read"),
    ("blue gain 1/8192", note_value(513, struct.pack(">HHHH", 16384, 8192, 8192, 1), True), REFUSED,
     "white-balance gains (tag 513)"),
    ("gains 1/16 of green", note_value(513, struct.pack(">HHHH", 512, 8192, 8192, 512), True), DECODES),
    ("signature ZOX", patched([(note_at + 2, b"X")]), REFUSED),
    ("cut in the header", sample[:6], FOREIGN),
    ("cut in IFD 0", sample[:100], FOREIGN),
    ("cut in the Exif IFD", sample[:300], REFUSED),
    ("cut in the maker note", sample[:note_at + 4000], REFUSED),
    ("cut in the strips", sample[:strip_at + strip_bytes // 2], REFUSED),
    ("cut after the strips", sample[:strip_at + strip_bytes], DECODES_DAMAGED),
    ("cut in the thumbnail", sample[:thumb_at + 100], DECODES_DAMAGED),
    ("cut in the preview", sample[:preview_at + 100], DECODES_DAMAGED),
    ("cut one byte short", sample[:-1], DECODES_DAMAGED),
]
named += [
    # Active areas that start off the reduction's grid or end before the
    # sensor's edge: each develops at every scale.
    (f"active area at {x},{y} of {w} x {h}",
     patched([(entry(sample, note_ifd, 56)[3] + 8, struct.pack(">HH", x, y)),
              (entry(sample, note_ifd, 57)[3] + 8, struct.pack(">HH", w, h))]), DECODES)
    for x, y, w, h in ((1, 1, 63, 47), (2, 2, 62, 46), (2, 0, 62, 48), (0, 2, 64, 46), (0, 8, 64, 40),
                       (16, 0, 48, 48), (1, 0, 62, 48), (3, 5, 56, 40),
                       # A few rows: no reduction leaves a picture of no rows.
                       (0, 0, 64, 1), (0, 3, 64, 2), (0, 0, 64, 7), (1, 9, 63, 5))
]
# The sweep: cut lengths and bytes turned over (XOR 0xFF) at positions spread
# over every block of the file.
# The same over the sample with its active area off the grid (2,0 62 x 48)
# and over one with a damaged note value (a flat tone table).
sweep = []
shifted = dict((c[0], c[1]) for c in named)["active area at 2,0 of 62 x 48"]
flat = dict((c[0], c[1]) for c in named)["tone table constant"]
for label, base in (("", sample), ("shifted: ", shifted), ("flat tone: ", flat)):
    step = 1 if label == "" else 3
    for at in range(50, len(base), len(base) // 9 * step):
        sweep.append((f"{label}cut at {at}", base[:at], None))
    for at in (list(range(0, 200, 23 * step)) + list(range(note_at, note_at + 1200, 151 * step)) +
               [strip_at + 7, thumb_at + 3]):
        sweep.append((f"{label}byte {at} turned", base[:at] + bytes([base[at] ^ 0xFF]) + base[at + 1:], None))


SCALES = (1, 2, 4, 8)


def run(index, data):
    path = os.path.join(work, f"case{index}.kvr")
    with open(path, "wb") as f:
        f.write(data)
    info = subprocess.run([os.path.join(args.build, "kvrinfo"), path], env=env, capture_output=True, text=True,
                          errors="replace", timeout=300)
    decodes = [subprocess.run([os.path.join(args.build, "kvrdecode"), path, "--record", "--scale", str(scale)],
                              env=env, capture_output=True, text=True, errors="replace", timeout=300)
               for scale in SCALES]
    os.unlink(path)
    return info, decodes


cases = named + sweep
with ThreadPoolExecutor(4) as pool:
    results = list(pool.map(run, range(len(cases)), [c[1] for c in cases]))
failures = 0
count = 0
for (name, data, expected, *names), (info, decodes) in zip(cases, results):
    count += 1
    said = info.stderr.strip().splitlines()[-1:] or [""]
    if expected is not None and info.returncode != expected:
        failures += 1
        print(f"FAIL {name}: kvrinfo exited {info.returncode}, not {expected}: {said[0]}")
        continue
    if names and names[0] not in said[0]:
        failures += 1
        print(f"FAIL {name}: kvrinfo does not name \"{names[0]}\": {said[0]}")
        continue
    disagree = [(scale, d) for scale, d in zip(SCALES, decodes)
                if (info.returncode in (0, 4)) != (d.returncode == 0)]
    if disagree or info.returncode not in (0, 1, 3, 4):
        failures += 1
        scale, d = disagree[0] if disagree else (SCALES[0], decodes[0])
        print(f"FAIL {name}: kvrinfo exited {info.returncode} ({said[0]}), kvrdecode --scale {scale} {d.returncode} "
              f"({d.stderr.strip()})")
    else:
        print(f"ok   {name}: kvrinfo {info.returncode}, kvrdecode {' '.join(str(d.returncode) for d in decodes)}")
shutil.rmtree(work, ignore_errors=True)
print(f"kvr verdicts: {count - failures} passed, {failures} failed")
sys.exit(1 if failures else 0)

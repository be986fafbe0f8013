"""kvrinfo and kvrdecode agree on damaged copies of a ".kvr" file.

Each case is the sample cut short or with a few bytes changed, made here in
code: named cases (a field of IFD 0 or of the maker note set to a value the
decoder must refuse or may ignore, a cut inside each block) with the verdict
kvrinfo must give, then a sweep of cut lengths and flipped bytes over the
whole file, over a copy whose active area is off the grid and over one
with a damaged note value.  For every case kvrinfo's verdict must be the decoder's:
kvrinfo exits 0 or 4 (damage the development does not need) exactly when
kvrdecode decodes the file, at every scale (1, 2, 4 and 8), also for active
areas that do not start on the reduction's grid or are narrower than it.
Note values no camera writes are refused at every scale, and kvrinfo names
the tag: each note value at its stated bound develops and the first beyond
it is refused, and a judged tag the note's reader cannot take (a type of no
known size, a value too large or past the end) is refused.  A white-balance
preset the file cannot give is damage the as-shot development does not need,
and choosing it (--wb) is refused at every scale.  With --seeds, the fuzz
seeds of the maker's targets develop unless kept to start on a refusal."""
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
parser.add_argument("--seeds", nargs="*", default=[],
                    help="fuzz corpus folders whose .kvr seeds are checked too")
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


def ifd0_long(tag, value):
    """IFD 0's tag rewritten as one LONG of value."""
    _, _, _, at = entry(sample, ifd0, tag)
    return patched([(at + 2, struct.pack(">HII", 4, 1, value))])


def note_value(tag, raw, out_of_line=False, base=None):
    """The maker note's tag: its value field, or its first value bytes (of
    the sample, or of base laid out as the sample)."""
    base = sample if base is None else base
    _, _, _, at = entry(base, note_ifd, tag)
    where = note_at + u32(base, at + 8) if out_of_line else at + 8
    data = bytearray(base)
    data[where:where + len(raw)] = raw
    return bytes(data)


def note_without(tag):
    """The maker note with the tag's entry taken out (the later entries and
    the next-IFD offset moved up, the count one less)."""
    _, _, _, at = entry(sample, note_ifd, tag)
    n = u16(sample, note_ifd)
    end = note_ifd + 2 + 12 * n + 4
    return patched([(at, sample[at + 12:end] + bytes(12)), (note_ifd, struct.pack(">H", n - 1))])


def ifd0_without(tag):
    """IFD 0 with the tag's entry taken out (the later entries and the
    next-IFD offset moved up, the count one less)."""
    _, _, _, at = entry(sample, ifd0, tag)
    n = u16(sample, ifd0)
    end = ifd0 + 2 + 12 * n + 4
    return patched([(at, sample[at + 12:end] + bytes(12)), (ifd0, struct.pack(">H", n - 1))])


def entry_field(ifd, tag, offset, raw):
    """Bytes of an entry itself: its tag number (0) or its type (2)."""
    _, _, _, at = entry(sample, ifd, tag)
    return patched([(at + offset, raw)])


def words_at(data, tag, count):
    """The first count big-endian words of the note tag's value (out of line)."""
    at = note_at + u32(data, entry(data, note_ifd, tag)[3] + 8)
    return list(struct.unpack_from(f">{count}H", data, at))


def divided_gains(data, divisor):
    """The note's white-balance gains (as shot, the presets of tags 525 to 532
    and of tag 557, the reference gains of tag 542) divided by divisor: a
    camera whose red and blue are divisor times as sensitive."""
    def divided(w):
        return struct.pack(">HHHH", w[0] // divisor, w[1], w[2], w[3] // divisor)
    for tag in [513, 542] + list(range(525, 533)):
        data = note_value(tag, divided(words_at(data, tag, 4)), True, data)
    at = note_at + u32(data, entry(data, note_ifd, 557)[3] + 8)
    records = bytearray(data[at:at + 1 + 9 * data[at]])
    for i in range(records[0]):
        r = 1 + 9 * i + 1
        records[r:r + 8] = divided(list(struct.unpack_from(">4H", records, r)))
    return note_value(557, bytes(records), True, data)


def dimmed(data):
    """data in a camera whose gains are a sixteenth of the sample's, made up by
    an exposure factor (tag 61) of 16: red and blue develop as the sample's."""
    return note_value(61, struct.pack(">I", 16 * 8192), False, divided_gains(data, 16))


def lifted_tone(factor):
    """A 2.2-gamma tone table reaching 255 at 1/factor of the working scale."""
    return bytes(int(255 * min(1.0, factor * i / 4095) ** (1 / 2.2) + 0.5) for i in range(4096))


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
] + [
    # Sizes the file's bytes cannot hold, or no image has (negative as
    # signed numbers): damage, never too little memory.
    (f"{name} {value:#x} as a LONG", ifd0_long(tag, value), REFUSED)
    for name, tag in (("width", 256), ("height", 257))
    for value in (0x10000000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF)
] + [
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
    ("one green black level at white", note_value(512, struct.pack(">HHHH", 0, 4095, 4094, 0), True), REFUSED,
     "first green black level (tag 512) of 4095"),
    ("matrices all 0", note_value(515, bytes(36), True), REFUSED, "colour matrix 1 (tag 515) is singular"),
    ("matrix words 0xFFFF", note_value(515, b"\xff" * 36, True), REFUSED, "colour matrix 1 (tag 515) is singular"),
    ("tone table constant", note_value(1026, b"\x80" * 4096, True), REFUSED, "tone table (tag 1026) is flat"),
    ("white level at the black", note_value(126, struct.pack(">H", 256)), REFUSED,
     "is not at least 1024 levels below the white level (tag 126)"),
    ("black levels unreadable", entry_field(note_ifd, 512, 4, struct.pack(">I", 3)), REFUSED,
     "black levels (tag 512) cannot be read"),
    ("green gains 0", note_value(513, struct.pack(">HHHH", 16384, 0, 0, 12288), True), REFUSED,
     "white-balance gains (tag 513) cannot be read"),
    ("blue gain 1/8192", note_value(513, struct.pack(">HHHH", 16384, 8192, 8192, 1), True), REFUSED,
     "white-balance gains (tag 513)"),
    ("gains 1/16 of green", note_value(513, struct.pack(">HHHH", 512, 8192, 8192, 512), True, dimmed(sample)),
     DECODES),
    ("signature ZOX", patched([(note_at + 2, b"X")]), REFUSED),
    ("cut in the header", sample[:6], FOREIGN),
    ("cut in IFD 0", sample[:100], FOREIGN),
    ("cut in the Exif IFD", sample[:300], REFUSED),
    ("cut in the maker note", sample[:note_at + 4000], REFUSED),
    ("cut in the strips", sample[:strip_at + strip_bytes // 2], REFUSED),
    ("cut after the strips", sample[:strip_at + strip_bytes], DECODES_DAMAGED),
    ("cut in the thumbnail", sample[:thumb_at + 100], DECODES_DAMAGED),
    ("cut in the preview", sample[:preview_at + 100], DECODES_DAMAGED),
    # A thumbnail or preview whose bytes are no JPEG stream is damage the
    # raw image does not need, which kvrdecode --thumbnail (--preview) refuses.
    ("thumbnail not a JPEG", patched([(thumb_at, bytes(16))]), DECODES_DAMAGED,
     "thumbnail (IFD 1): not a JPEG stream"),
    ("preview not a JPEG", patched([(preview_at, bytes(16))]), DECODES_DAMAGED, "preview (IFD 2): not a JPEG stream"),
    ("cut one byte short", sample[:-1], DECODES_DAMAGED),
]
named += [
    # A missing note tag keeps its default, but for those a development
    # cannot do without, which kvrinfo names.
    (f"note tag {tag} missing", note_without(tag), DECODES)
    for tag in (61, 126, 512, 513, 515, 525, 546)
] + [
    (f"note tag {tag} missing", note_without(tag), REFUSED, names)
    for tag, names in ((5, "camera model is unknown"), (55, "has no colour space (tag 55)"),
                       (56, "has no active area (tags 56 and 57)"), (57, "has no active area (tags 56 and 57)"),
                       (79, "has no picture-mode flag (tag 79)"), (1026, "has no tone table (tag 1026)"),
                       (542, "has no reference white-balance gains (tag 542)"))
] + [
    ("Exif ISO speed missing", entry_field(exif, 34855, 0, struct.pack(">H", 34856)), REFUSED,
     "has no ISO speed (tag 34855)"),
] + [
    # IFD 0's tags that the sensor data cannot be read without: a missing
    # one is named as missing, never as a value it does not declare.
    (f"IFD 0 tag {tag} missing", ifd0_without(tag), REFUSED, f"IFD 0 has no {what} (tag {tag})")
    for tag, what in ((256, "image width"), (257, "image length"), (258, "bits per sample"),
                      (259, "compression"), (277, "samples per pixel"), (278, "rows per strip"))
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
# Active areas narrower than the reductions (1 to 7 columns) develop at every
# scale too, as the few-row areas above do.
named += [(f"active area of {w} columns", patched([(entry(sample, note_ifd, 57)[3] + 8, struct.pack(">HH", w, 48))]),
           DECODES) for w in range(1, 8)]


# The note's values at each stated bound (the last value that develops) and
# next to it (the first that is refused, naming its tag).
def tone_to(top):
    return bytes(i * top // 4095 for i in range(4096))


def matrix(changes):
    """Tag 515's first matrix as the identity with word: value changes (words
    as the note stores them: 8, 4 and 0 the red, green and blue diagonal, 5,
    4 and 3 the column of green), the second the identity."""
    words = [8192, 0, 0, 0, 8192, 0, 0, 0, 8192]
    for at, v in changes.items():
        words[at] = v
    return note_value(515, struct.pack(">18h", *(words + [8192, 0, 0, 0, 8192, 0, 0, 0, 8192])), True)


FINE = [0x20A8, 0x1F5E, 0x1F7C, 0x209E, 0x2148, 0x20F8, 0x1F36, 0x1F0E]


def fine(k=None, word=0, steps=(1, -2)):
    f = list(FINE)
    if k is not None:
        f[k] = word
    return note_value(546, struct.pack(">8Hbb", *f, *steps), True)


def gains(r, g, b, base=None):
    return note_value(513, struct.pack(">HHHH", r, g, g, b), True, base)


def blacks(c, v):
    """One colour's black at v (a green's pair at 3071: the development takes
    the greens' mean from both), with an exposure factor of 3, which brings
    the quarter of the range left to the output's white."""
    levels = [256, 3071, 3071, 256] if c in (1, 2) else [256, 256, 256, 256]
    levels[c] = v
    return note_value(61, struct.pack(">I", 3 * 8192), False, note_value(512, struct.pack(">HHHH", *levels), True))


def exposure(v):
    """The exposure factor at v: below 1 with a tone table that lifts it back,
    above 1 in a camera whose gains it makes up."""
    data = note_value(61, struct.pack(">I", v))
    if v < 8192:
        return note_value(1026, lifted_tone(16), True, data)
    return divided_gains(data, 16)


bounds = []
for c, colour in enumerate(("red", "first green", "second green", "blue")):
    bounds.append((f"{colour} black", blacks(c, 3071), blacks(c, 3072), f"{colour} black level (tag 512) of 3072"))
bounds += [
    ("white level", note_value(126, struct.pack(">H", 1280)), note_value(126, struct.pack(">H", 1279)),
     "below the white level (tag 126) of 1279"),
    ("red gain 1/16", gains(512, 8192, 768, dimmed(sample)), gains(511, 8192, 768, dimmed(sample)),
     "white-balance gains (tag 513) of red"),
    ("blue gain 1/16", gains(1024, 8192, 512, dimmed(sample)), gains(1024, 8192, 511, dimmed(sample)),
     "white-balance gains (tag 513) of red"),
    ("red gain 16", gains(16384, 1024, 1536), gains(16385, 1024, 1536), "lie beyond a factor of 16"),
    ("matrix red of grey 1/8", matrix({8: 1024}), matrix({8: 1023}), "gives a neutral grey a red of"),
    ("matrix green of grey 8", matrix({5: 32767, 4: 32767, 3: 2}), matrix({5: 32767, 4: 32767, 3: 3}),
     "gives a neutral grey a green of"),
    ("matrix condition 100", matrix({0: 4137, 1: 4055, 3: 4055, 4: 4137}),
     matrix({0: 4136, 1: 4055, 3: 4055, 4: 4136}), "colour matrix 1 (tag 515) is nearly singular"),
    ("exposure 1/16", exposure(512), exposure(511), "exposure factor (tag 61)"),
    ("exposure 16", exposure(131072), exposure(131073), "exposure factor (tag 61)"),
    ("fine factor 0.8", fine(4, 6554), fine(4, 6553), "fine white-balance factor 5 (tag 546)"),
    ("fine factor 1.25", fine(2, 10240), fine(2, 10241), "fine white-balance factor 3 (tag 546)"),
    ("fine step 9", fine(steps=(9, -2)), fine(steps=(10, -2)), "fine white-balance step 1 (tag 546)"),
    ("fine step -9", fine(steps=(1, -9)), fine(steps=(1, -10)), "fine white-balance step 2 (tag 546)"),
]
for name, accepted, refused, fault in bounds:
    named.append((f"{name} at its bound", accepted, DECODES))
    named.append((f"{name} next to its bound", refused, REFUSED, fault))
# A tone table spans at least 128 levels; one that spans fewer than the
# output's reach asks (160 levels, a black at most 32, a white at least 192)
# is refused by the reach, naming the table.
named += [
    ("tone table span 127", note_value(1026, tone_to(127), True), REFUSED, "tone table (tag 1026) spans only 127 levels"),
    ("tone table span 128", note_value(1026, tone_to(128), True), REFUSED,
     "output levels (at least 160 expected) through its tone table (tag 1026)"),
]


# What the values make together: each inside its range, together a blank
# picture, refused naming the value that alone would let it through; and the
# reach's edges, one side developing, the next refused.
def tone_of(entry):
    return note_value(1026, bytes(entry(i) for i in range(4096)), True)


GAMMA = [int(255 * (i / 4095) ** (1 / 2.2) + 0.5) for i in range(4096)]
THROUGH_TONE = "output levels (at least 160 expected) through its tone table (tag 1026)"
named += [
    ("tone table flat but its last entry", tone_of(lambda i: 255 if i == 4095 else 0), REFUSED, THROUGH_TONE),
    ("tone table 0 for ten entries, then 255", tone_of(lambda i: 0 if i < 10 else 255), REFUSED, THROUGH_TONE),
    ("tone table one step at entry 2048", tone_of(lambda i: 0 if i < 2048 else 255), REFUSED, THROUGH_TONE),
    ("fine steps multiplying to 55 and 0.018",
     note_value(546, struct.pack(">8Hbb", 6554, 6554, 6554, 10240, 6554, 10240, 6554, 10240, 9, 9), True), REFUSED,
     "develops red as shot into only 38 of the 256 output levels (at least 160 expected) through its fine "
     "white-balance steps (tag 546)"),
    ("white level 4096 over 12-bit samples", note_value(126, struct.pack(">H", 4096)), REFUSED,
     "white level (tag 126) of 4096 lies above the 12-bit samples' white of 4095"),
    ("white level 16382 over 12-bit samples", note_value(126, struct.pack(">H", 16382)), REFUSED,
     "white level (tag 126) of 16382 lies above the 12-bit samples' white of 4095"),
    ("reference gains zeroed", note_value(542, bytes(8), True), REFUSED,
     "reference white-balance gains (tag 542) cannot be read"),
    ("reference gains 0xFF", note_value(542, b"\xff" * 8, True), REFUSED,
     "reference white-balance gains (tag 542) hold no value"),
    ("exposure 4 at the calculator's 2500 K", note_value(61, struct.pack(">I", 4 * 8192)), REFUSED,
     "develops blue at 2500 K into only 143 of the 256 output levels"),
    ("black at output level 32", tone_of(lambda i: max(GAMMA[i], 32)), DECODES),
    ("black at output level 33", tone_of(lambda i: max(GAMMA[i], 33)), REFUSED,
     "develops red as shot with its black at output level 33 (at most 32 expected) through its tone table"),
    ("blue white at level 192", gains(16384, 8192, 5035), DECODES),
    ("blue white at level 191", gains(16384, 8192, 5034), REFUSED,
     "develops blue as shot with its white at output level 191 of 255 (at least 192 expected) through its "
     "white-balance gains (tag 513)"),
    ("red at 160 levels", note_value(61, struct.pack(">I", 12288), False, gains(16357, 1024, 1536)), DECODES),
    ("red at 159 levels", note_value(61, struct.pack(">I", 12288), False, gains(16356, 1024, 1536)), REFUSED,
     "develops red as shot into only 159 of the 256 output levels (at least 160 expected) through its "
     "white-balance gains (tag 513)"),
]

# Judged note entries the note's reader cannot take: refused, named.
for tag, what in ((512, "black levels (tag 512)"), (126, "white level (tag 126)"),
                  (513, "white-balance gains (tag 513)"), (515, "colour matrices (tag 515)"),
                  (1026, "tone table (tag 1026)"), (61, "exposure factor (tag 61)"),
                  (546, "fine white-balance factors (tag 546)"), (56, "active area (tags 56 and 57)")):
    for label, field, raw in (("type 0", 2, struct.pack(">H", 0)), ("type 99", 2, struct.pack(">H", 99)),
                              ("2^31 values", 4, struct.pack(">I", 0x80000000)),
                              ("a value past the end", 4, struct.pack(">II", 16, 0x7FFFFF00))):
        named.append((f"tag {tag}, {label}", entry_field(note_ifd, tag, field, raw), REFUSED, f"{what} cannot be read"))

# Presets: a damaged one is damage the as-shot development does not need
# (kvrinfo 4, kvrdecode decodes), and choosing it is refused at every scale
# naming the preset; one at the edge of the gain spread develops when
# chosen.  (name, bytes, kvrdecode options, refused with them)
chosen = []
for wb, tag in (("daylight", 525), ("shade", 526), ("cloudy", 527), ("tungsten", 528), ("fluorescent", 529)):
    damaged = note_value(tag, bytes(8), True)
    named.append((f"{wb} preset damaged", damaged, DECODES_DAMAGED, f"(tag {tag}) cannot be read"))
    chosen.append((f"{wb} preset damaged, --wb {wb}", damaged, ["--wb", wb], True))
    chosen.append((f"{wb} preset at the gain spread's edge, --wb {wb}",
                   note_value(tag, struct.pack(">HHHH", 16384, 1024, 1024, 16384), True), ["--wb", wb], False))
    # Gains inside the spread that leave red a sixteenth of the output.
    dim = note_value(tag, struct.pack(">HHHH", 512, 8192, 8192, 12288), True)
    named.append((f"{wb} preset short of the output", dim, DECODES_DAMAGED,
                  f"develops red into only 71 of the 256 output levels (at least 160 expected) through its "
                  f"white-balance preset for"))
    chosen.append((f"{wb} preset short of the output, --wb {wb}", dim, ["--wb", wb], True))
# The newer models keep their presets as the records of tag 557: a tag that
# cannot be read is damage the as-shot development does not need, said once,
# and every preset it holds is refused when chosen.
model14 = note_value(5, struct.pack(">I", 10140))
unreadable557 = note_value(557, b"\x00", True, model14)
named.append(("model 14, tag 557 unreadable", unreadable557, DECODES_DAMAGED,
              "white-balance preset records (tag 557) cannot be read: a development that chooses any of its presets "
              "is refused"))
chosen.append(("model 14, tag 557 unreadable, --wb daylight", unreadable557, ["--wb", "daylight"], True))
chosen.append(("model 14, tag 557 unreadable, --wb 5200", unreadable557, ["--wb", "5200"], False))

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


# The fuzz seeds of the maker's targets: each develops unless it is one of
# those kept to start on a refusal (one a rule, named here with the fault
# kvrinfo names).  They are decoded at full size only, which keeps the sweep
# short: most are frames of 24 x 14 or 64 x 32.
REFUSED_SEEDS = {
    "blue_gain_tiny": "white-balance gains (tag 513) of red",
    "flat_tone_table": "tone table (tag 1026) is flat",
    "singular_matrices": "colour matrix 1 (tag 515) is singular",
    "white_at_black": "red black level (tag 512) of 256",
    "zero_gains": "white-balance gains (tag 513) cannot be read",
    "no_centre": "the maker note has no active area",
    "far_centre": "active area (tags 56 and 57) of 65535,65535",
    "refused_matrix_grey": "gives a neutral grey a red of",
    "refused_matrix_condition": "is nearly singular",
    "refused_tone_span": "tone table (tag 1026) spans only 1 level",
    "refused_exposure": "exposure factor (tag 61) of 128",
    "refused_fine_factor": "fine white-balance factor 5 (tag 546)",
    "refused_unreadable_entry": "colour matrices (tag 515) cannot be read",
    "refused_damaged_preset": "daylight (tag 525) cannot be read",
    "huffman_cut": "sensor row 0 cannot be decoded",
    "huffman_two_strips": "sensor row 0 cannot be decoded",
    "unknown_cfa": "the colour filter pattern is not one of the known",
    "width_huge": "does not hold its 32 rows of 2147483647 samples",
}
FOREIGN_SEEDS = {"dng_form", "dng_version"}  # DNGs carrying the note: not ".kvr" files
seeds = []
for folder in args.seeds:
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".kvr"):
            continue
        stem = name[:-4].removesuffix("_frame")
        data = open(os.path.join(folder, name), "rb").read()
        label = f"seed {os.path.basename(folder)}/{name}"
        if stem in REFUSED_SEEDS:
            seeds.append((label, data, REFUSED, REFUSED_SEEDS[stem]))
        elif stem in FOREIGN_SEEDS:
            seeds.append((label, data, FOREIGN))
        else:
            seeds.append((label, data, (DECODES, DECODES_DAMAGED)))

SCALES = (1, 2, 4, 8)


def run(index, data, options=(), scales=SCALES, pictures=False):
    path = os.path.join(work, f"case{index}.kvr")
    with open(path, "wb") as f:
        f.write(data)
    info = subprocess.run([os.path.join(args.build, "kvrinfo"), path], env=env, capture_output=True, text=True,
                          errors="replace", timeout=300)
    decodes = [subprocess.run([os.path.join(args.build, "kvrdecode"), path, "--record", "--scale", str(scale),
                               *options], env=env, capture_output=True, text=True, errors="replace", timeout=300)
               for scale in scales]
    # Whether kvrdecode gives the thumbnail and the preview.
    given = {}
    for what in ("thumbnail", "preview") if pictures else ():
        out = os.path.join(work, f"case{index}-{what}.tif")
        given[what] = subprocess.run([os.path.join(args.build, "kvrdecode"), path, f"--{what}", out], env=env,
                                     capture_output=True, timeout=300).returncode == 0
        if os.path.exists(out):
            os.unlink(out)
    os.unlink(path)
    return info, decodes, given


cases = named + sweep + seeds
with ThreadPoolExecutor(4) as pool:
    results = list(pool.map(run, range(len(cases)), [c[1] for c in cases], [()] * len(cases),
                            [SCALES] * (len(named) + len(sweep)) + [(1,)] * len(seeds),
                            [True] * (len(named) + len(sweep)) + [False] * len(seeds)))
    chosen_results = list(pool.map(run, range(len(cases), len(cases) + len(chosen)), [c[1] for c in chosen],
                                   [c[2] for c in chosen]))
failures = 0
count = 0
for (name, data, expected, *names), (info, decodes, given) in zip(cases, results):
    count += 1
    said = info.stderr.strip().splitlines()[-1:] or [""]
    allowed = expected if isinstance(expected, tuple) else (expected,)
    if expected is not None and info.returncode not in allowed:
        failures += 1
        print(f"FAIL {name}: kvrinfo exited {info.returncode}, not {expected}: {said[0]}")
        continue
    if names and names[0] not in said[0]:
        failures += 1
        print(f"FAIL {name}: kvrinfo does not name \"{names[0]}\": {said[0]}")
        continue
    # Each fault is listed once (one sentence for a tag that holds several
    # presets).
    listed = info.stdout.split("--- damage ---\n", 1)[1].splitlines() if "--- damage ---" in info.stdout else []
    if len(set(listed)) != len(listed):
        failures += 1
        print(f"FAIL {name}: kvrinfo lists a fault more than once: {listed}")
        continue
    disagree = [(scale, d) for scale, d in zip(SCALES, decodes)
                if (info.returncode in (0, 4)) != (d.returncode == 0)]
    # A file kvrinfo finds damaged is called damaged by kvrdecode too, at
    # every scale: the memory it would need is no cause.
    if info.returncode == REFUSED:
        disagree += [(scale, d) for scale, d in zip(SCALES, decodes) if "out of memory" in d.stderr]
    # kvrinfo names a thumbnail or preview exactly when kvrdecode refuses it
    # (of a file the decoder develops).
    refused = [what for what, ok in given.items() if not ok]
    if info.returncode in (0, 4):
        named_pictures = [what for what, block in (("thumbnail", "thumbnail (IFD 1): "), ("preview", "preview (IFD 2): "))
                          if what in given and block in info.stdout]
        if sorted(refused) != sorted(named_pictures):
            failures += 1
            print(f"FAIL {name}: kvrdecode refuses {refused or 'no picture'}, kvrinfo names "
                  f"{named_pictures or 'none'}")
            continue
    if disagree or info.returncode not in (0, 1, 3, 4):
        failures += 1
        scale, d = disagree[0] if disagree else (SCALES[0], decodes[0])
        print(f"FAIL {name}: kvrinfo exited {info.returncode} ({said[0]}), kvrdecode --scale {scale} {d.returncode} "
              f"({d.stderr.strip()})")
    else:
        print(f"ok   {name}: kvrinfo {info.returncode}, kvrdecode {' '.join(str(d.returncode) for d in decodes)}")
# A chosen preset: refused (naming it) at every scale, or developed at every
# scale.
for (name, data, options, refused), (info, decodes, _) in zip(chosen, chosen_results):
    count += 1
    wrong = [(scale, d) for scale, d in zip(SCALES, decodes)
             if (d.returncode != 0) != refused or
             (refused and f"{options[1]} white-balance preset is damaged" not in d.stderr)]
    if wrong:
        failures += 1
        scale, d = wrong[0]
        print(f"FAIL {name}: kvrdecode --scale {scale} {' '.join(options)} exited {d.returncode} ({d.stderr.strip()})")
    else:
        print(f"ok   {name}: kvrdecode {' '.join(str(d.returncode) for d in decodes)}")
shutil.rmtree(work, ignore_errors=True)
print(f"kvr verdicts: {count - failures} passed, {failures} failed")
sys.exit(1 if failures else 0)

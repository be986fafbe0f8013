#!/usr/bin/env python3
"""Writes the seeds of the fuzz target codec_calls (fuzz/corpus/codec_calls/).

A seed is a call script (its length in one byte, then its op bytes) followed
by one of kvr_decoder's files.  The ops and their argument bytes are those
of fuzz/codec/codec_calls.cpp (Driver::Op); the scripts below name them, so a
seed reads as the calls it makes.  Run from the source tree:

    python3 tests/support/codec_calls_seeds.py [--out fuzz/corpus/codec_calls]
"""

import argparse
import os
import struct

# Op bytes (Driver::Op, modulo 22).
NEW_DECODER, CAPABILITY, INITIALIZE, FRAME_COUNT, GET_FRAME, FRAME_FACTS = 0, 1, 2, 3, 4, 5
COLOR_CONTEXTS, COPY, TRANSFORM_COPY, PICTURES, QUERY_READER, QUERY = 6, 7, 8, 9, 10, 11
SETTING, TONE_CURVE, PARAMETER_SETS, CAPABILITIES, RELEASE, STREAM = 12, 14, 15, 16, 17, 18
CALLBACKS, DESTINATION, BLOCK_READER = 19, 20, 21

# Setting kinds (Driver::Setting) and PickDouble's table indexes.
EXPOSURE, CONTRAST, GAMMA, SHARPNESS, SATURATION, TINT, NOISE, ROTATION = range(8)
KELVIN, RGB, NAMED, RENDER_MODE, NULL_GETTERS = 8, 9, 10, 11, 12
D_ZERO, D_HALF, D_ONE, D_TWO, D_TEN, D_BEYOND_TEN, D_90, D_180 = 0, 2, 4, 6, 8, 10, 12, 14
D_NAN, D_INF, D_HUGE = 27, 28, 23
# PickUint's table indexes.
U_2500, U_5000, U_10001, U_ZERO, U_ONE = 5, 7, 10, 0, 1

# Stream modes (StreamMode).
HEALTHY, READS_FAIL, READS_STOP, READS_DRIBBLE, SEEKS_FAIL, STAT_FAILS = range(6)


def copy(slot=0, shape=0, a=0, b=0, stride=0, size=0):
    """The frame's CopyPixels: shape 0 null, 1 inside, 2 partly outside,
    3 empty, 4 negative, 5 whole, 6 huge; stride 0 exact, 1 short, 2 odd,
    3 larger; size 0 exact, 1 short, 2 larger, 3 last row unpadded."""
    return [COPY, slot, shape, a, b, stride, size]


def setting(kind, *values, slot=0):
    return [SETTING, slot, kind, *values]


def stream(mode, fraction):
    word = int(fraction * 65535)
    return [STREAM, mode, word & 0xFF, word >> 8]


OPEN = [INITIALIZE, 0, GET_FRAME, 0, 0]

SCRIPTS = {
    # Open, the facts, copies of every shape and stride, a reduced copy.
    "copies": OPEN + [FRAME_FACTS, 0, 1] + copy() + copy(shape=1, a=3, b=5, stride=2) +
    copy(shape=2, stride=3, size=2) + copy(shape=3, a=1) + copy(shape=4, a=5) + copy(shape=5, size=3) +
    copy(stride=1) + copy(size=1) + [TRANSFORM_COPY, 0, 2, 0, 0, 0, 0, 0, 0] +
    [TRANSFORM_COPY, 0, 0x13, 0, 1, 3, 5, 2, 0],
    # Settings changed between renders, and back.
    "settings": OPEN + copy() + setting(EXPOSURE, D_ONE) + copy() + setting(EXPOSURE, D_ZERO) + copy() +
    setting(TINT, D_HALF) + setting(KELVIN, U_5000) + copy() + setting(GAMMA, D_TWO) + copy(shape=1, a=2, b=2) +
    setting(CONTRAST, D_NAN) + setting(SATURATION, D_INF) + setting(NOISE, D_HUGE) + copy() +
    setting(EXPOSURE, D_BEYOND_TEN) + setting(KELVIN, U_10001) + setting(NAMED, 1) + copy() +
    setting(NAMED, 8) + setting(RGB, U_2500, U_ONE, U_ZERO) + copy() + setting(ROTATION, D_90) + copy() +
    [PARAMETER_SETS, 0, 1] + copy() + [PARAMETER_SETS, 0, 2] + copy(),
    # Tone curves, parameter sets, capabilities, render modes.
    "curves": OPEN + [TONE_CURVE, 0, 2, 0, D_ZERO, D_HALF, 1, D_ONE, D_ONE, 0, D_ZERO, D_ZERO] + copy() +
    [TONE_CURVE, 0, 6 | 8, 5, D_NAN, D_NAN, 0, 0, 0, 0, 0, 0] + [TONE_CURVE, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0] +
    copy() + [CAPABILITIES, 0, 0, CAPABILITIES, 0, 1] + setting(RENDER_MODE, 1) + setting(RENDER_MODE, 2) +
    setting(NULL_GETTERS) + [PARAMETER_SETS, 0, 3, PARAMETER_SETS, 0, 4] + copy(),
    # A frame and a query reader kept after the decoder is released.
    "outlive": OPEN + [QUERY_READER, 0, 0, PICTURES, 0, PICTURES, 1, RELEASE, 0] + [QUERY, 0, 0, QUERY, 0, 4] +
    [QUERY, 0x42, 7, QUERY, 2, 8, QUERY, 0, 17, QUERY, 0, 0xFF, QUERY, 0, 26] + copy() +
    [PICTURES, 2, 0, PICTURES, 3, 0, 0, 0, 0, 0] + [RELEASE, 1] + [QUERY, 0, 2, QUERY, 2, 0x80] +
    [PICTURES, 3, 1, 2, 3, 2, 0],
    # A stream that fails half way through a render, then heals; a second
    # decoder renders the same settings.
    "stream": OPEN + stream(READS_FAIL, 0.5) + copy() + setting(EXPOSURE, D_ONE) + copy() +
    stream(HEALTHY, 0) + copy() + [NEW_DECODER, INITIALIZE, 0, GET_FRAME, 1, 0] + setting(EXPOSURE, D_ONE, slot=1) +
    copy(slot=1) + stream(READS_STOP, 0.3) + setting(EXPOSURE, D_ZERO) + copy() + stream(SEEKS_FAIL | 0x20, 0) +
    copy(slot=1) + stream(STAT_FAILS, 0) + [CAPABILITY, 0] + stream(READS_DRIBBLE, 0.7) + copy() +
    stream(HEALTHY, 0) + copy(slot=1),
    # Open over a stream that is hostile from the start.
    "hostile_open": stream(READS_STOP, 0.6) + [CAPABILITY, 0, INITIALIZE, 0, FRAME_COUNT, GET_FRAME, 0, 0] +
    copy() + stream(HEALTHY, 0) + copy() + [INITIALIZE, 0, NEW_DECODER] + stream(SEEKS_FAIL | 0x40, 0) +
    [INITIALIZE, 0, GET_FRAME, 0, 0] + copy(),
    # Calls out of order: before Initialize, twice, out of range.
    "order": [FRAME_COUNT, GET_FRAME, 0, 0, PICTURES, 0, PICTURES, 1, COLOR_CONTEXTS, 0, 1, CAPABILITY, 0] +
    [CAPABILITY, 1, CAPABILITY, 2, INITIALIZE, 1, INITIALIZE, 0, INITIALIZE, 0, FRAME_COUNT] +
    [GET_FRAME, 0, 1, GET_FRAME, 0, 2, GET_FRAME, 0, 0, GET_FRAME, 1, 0, RELEASE, 1] + copy(slot=1) +
    [BLOCK_READER, 1, 0, 3, BLOCK_READER, 1, 1, BLOCK_READER, 1, 2] + [RELEASE, 2 | 8] + copy(slot=1),
    # Colour contexts and destinations; callbacks, progress and a cancel.
    "colours": OPEN + [COLOR_CONTEXTS, 0x22, 0, 0, COLOR_CONTEXTS, 0x12, 0, 0, COLOR_CONTEXTS, 0x02, 0, 0] +
    [COLOR_CONTEXTS, 0x40, 0, 0, COLOR_CONTEXTS, 0x26, 0, 0, COLOR_CONTEXTS, 0x2B, 0, 0, COLOR_CONTEXTS, 0x22, 1] +
    [DESTINATION, 0, 2, DESTINATION, 0, 3, DESTINATION, 0, 5, DESTINATION, 0, 7, DESTINATION, 0, 0] +
    [CALLBACKS, 0, 0, CALLBACKS, 2 | 4 | 8] + setting(EXPOSURE, D_HALF) + copy() +
    [CALLBACKS, 3, 100] + setting(EXPOSURE, D_ZERO) + copy() + [CALLBACKS, 3, 255] + copy() +
    [CALLBACKS, 1, 0, RELEASE, 0] + copy(),
    # Renders cancelled at several points by the progress callback, the
    # first development among them, then renders of the same settings
    # again: they must match those made before and by a second decoder.
    "cancel": OPEN + [CALLBACKS, 2 | 4 | 8, CALLBACKS, 3, 20] + copy() + [CALLBACKS, 3, 255] + copy() +
    setting(EXPOSURE, D_ONE) + [CALLBACKS, 3, 120] + copy() + [CALLBACKS, 3, 185] + copy() +
    [CALLBACKS, 3, 255] + copy() + setting(EXPOSURE, D_ZERO) + [CALLBACKS, 3, 199] + copy() +
    [CALLBACKS, 3, 255] + copy(shape=1, a=9, b=4) + [NEW_DECODER, INITIALIZE, 0, GET_FRAME, 1, 0] +
    setting(EXPOSURE, D_ONE, slot=1) + copy(slot=1) + [RELEASE, 0] + setting(EXPOSURE, D_ONE) + copy(),
}

FILES = ["plain16.kvr", "orientation6.kvr", "huffman.kvr", "settings_blob.kvr", "refused_damaged_preset.kvr"]

# Each script over the first file; a few over the others as well.
PAIRS = [(name, FILES[0]) for name in SCRIPTS] + [
    ("copies", "orientation6.kvr"), ("settings", "settings_blob.kvr"), ("curves", "settings_blob.kvr"),
    ("stream", "huffman.kvr"), ("settings", "refused_damaged_preset.kvr"), ("colours", "orientation6.kvr")]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.normpath(os.path.join(here, "..", ".."))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(root, "fuzz", "corpus", "codec_calls"))
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for script, file in PAIRS:
        ops = SCRIPTS[script]
        if len(ops) > 255:
            raise SystemExit(f"{script}: {len(ops)} script bytes, at most 255")
        with open(os.path.join(root, "fuzz", "corpus", "kvr_decoder", file), "rb") as f:
            tail = f.read()
        name = f"{script}_{os.path.splitext(file)[0]}"
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(struct.pack("B", len(ops)) + bytes(ops) + tail)
        print(name, len(ops))


if __name__ == "__main__":
    main()

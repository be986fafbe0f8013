#!/bin/sh
# Sets up what is missing, builds, and prints what the engine reads of a
# ".kvr" file (the bundled sample when no file is given).
set -e
cd "$(dirname "$0")"
./scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j4 --target kvrinfo
exec ./build/kvrinfo "${1:-samples/sample.kvr}"

#!/bin/sh
# What run.sh and kvrdecode do with the user's files: run.sh takes the file
# wherever it stands among the options; kvrdecode never writes onto its
# input or over a file that is not a TIFF picture, a decode or write that
# fails leaves neither a partial output nor a temporary file, and the
# temporary file of a decode killed outright goes at the next decode.
#   kvrdecode_files_test.sh BUILD_DIR SAMPLE SOURCE_DIR
set -u
build=$1
sample=$2
source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp" "$work/user"
export KVR_REGISTRY_FILE="$work/registry.reg" TMPDIR="$work/tmp"
fail() { echo "FAIL: $*"; exit 1; }
"$build/regmodule" "$build/kvrcodec.so" || fail "regmodule"
cd "$work/user"

cp "$sample" mine.kvr
cp "$sample" other.kvr
echo "a note" > notes.txt
sums() { cksum mine.kvr other.kvr notes.txt; }
before=$(sums)
# No file but the named outputs, and no temporary file beside them.
only() {
  listing=$(ls -A | LC_ALL=C sort | tr '\n' ' ')
  [ "$listing" = "$1" ] || fail "$2: the folder holds $listing"
}
# refuse PATTERN ARGS...: kvrdecode fails, naming the file, and changes nothing.
refuse() {
  pattern=$1
  shift
  if err=$("$build/kvrdecode" "$@" 2>&1); then fail "kvrdecode $* succeeded"; fi
  echo "$err" | grep -q -- "$pattern" || fail "kvrdecode $*: no '$pattern' in: $err"
  [ "$(sums)" = "$before" ] || fail "kvrdecode $* changed a file"
}

# Its own input, by name, by a hard link and through a symbolic link.
ln mine.kvr hard.kvr
ln -s mine.kvr link.tif
refuse "mine.kvr is the input file" mine.kvr mine.kvr
refuse "hard.kvr is the input file" mine.kvr hard.kvr
refuse "link.tif is the input file" mine.kvr link.tif --preview
# Another raw file (a TIFF, but not a picture) and a text.
refuse "other.kvr exists and is not a TIFF picture" mine.kvr other.kvr
refuse "notes.txt exists and is not a TIFF picture" mine.kvr notes.txt --thumbnail
rm hard.kvr link.tif
only "mine.kvr notes.txt other.kvr " "after the refusals"

# A TIFF picture it wrote is replaced by the next decode.
"$build/kvrdecode" mine.kvr out.tif >/dev/null || fail "first decode"
first=$(cksum < out.tif)
"$build/kvrdecode" mine.kvr out.tif --ev 1 >/dev/null || fail "decode over its own TIFF"
[ "$(cksum < out.tif)" != "$first" ] || fail "out.tif not replaced"
first=$(cksum < out.tif)

# Output names up to the longest a folder takes (255 bytes) are written:
# the temporary file's name does not grow with the output's.
for length in 244 251 255; do
  long=$(printf "%0$((length - 4))d.tif" 0)
  "$build/kvrdecode" mine.kvr "$long" >/dev/null || fail "decode into a name of $length characters"
  [ -s "$long" ] || fail "no output of $length characters"
  rm "$long"
done

# A damaged file (sensor strips cut) fails and leaves the old picture and
# no new file.
head -c 12000 "$sample" > cut.kvr
if "$build/kvrdecode" cut.kvr out.tif >/dev/null 2>&1; then fail "cut file decoded"; fi
if "$build/kvrdecode" cut.kvr >/dev/null 2>&1; then fail "cut file decoded"; fi
[ "$(cksum < out.tif)" = "$first" ] || fail "failed decode changed out.tif"
# A write that fails half-way (the file-size limit) leaves no partial file.
if err=$( (ulimit -f 8; "$build/kvrdecode" mine.kvr big.tif) 2>&1); then fail "write past the limit succeeded"; fi
echo "$err" | grep -q "cannot write big.tif" || fail "no write failure named: $err"
# Told once, with what to do, and without the TIFF library's own lines.
echo "$err" | grep -q "cannot write big.tif: File too large: .*ulimit -f.*give an output" || fail "no advice: $err"
[ "$(printf '%s\n' "$err" | wc -l)" = 1 ] || fail "more than the one message: $err"
rm cut.kvr
only "mine.kvr notes.txt other.kvr out.tif " "after the failures"

# A TIFF picture the user made read-only stays, refused; a replaced picture
# keeps its mode.
chmod 444 out.tif
refuse "out.tif is read-only: it is left as it is" mine.kvr out.tif
[ "$(cksum < out.tif)" = "$first" ] || fail "the read-only out.tif changed"
chmod 600 out.tif
"$build/kvrdecode" mine.kvr out.tif >/dev/null || fail "decode over a picture of mode 600"
[ "$(stat -c %a out.tif)" = 600 ] || fail "the replaced out.tif is $(stat -c %a out.tif), not 600"

# A decode killed outright (SIGKILL, the out-of-memory killer) leaves its
# temporary file: what the writer wrote before the strips (the IFD that
# names the file an incomplete picture of kvrdecode's, which the header
# names until the picture is complete) and part of the strips.  The next
# decode into that folder removes it.  The user's own files of that
# pattern stay: a raw file, TIFF headers without the mark, an empty file,
# a marked file that a live process holds locked, and files of other
# patterns.
head -c 4000 out.tif > .kvrdecode-Ab12Cd
printf '\010\000\000\000' | dd of=.kvrdecode-Ab12Cd bs=1 seek=4 conv=notrunc 2>/dev/null
cp .kvrdecode-Ab12Cd .kvrdecode-Held99
cp mine.kvr .kvrdecode-Raw001
printf 'II*\000' > .kvrdecode-Tiff01
: > .kvrdecode-EMPTY1
exec 8<.kvrdecode-Held99
flock 8 || fail "cannot lock .kvrdecode-Held99"
echo "a text" > .kvrdecode-Text00
cp .kvrdecode-Ab12Cd .kvrdecode-Zz99887
cp .kvrdecode-Ab12Cd .other.tif.Zz9988
"$build/kvrdecode" mine.kvr out.tif >/dev/null || fail "decode beside stale temporary files"
only ".kvrdecode-EMPTY1 .kvrdecode-Held99 .kvrdecode-Raw001 .kvrdecode-Text00 .kvrdecode-Tiff01 .kvrdecode-Zz99887 \
.other.tif.Zz9988 mine.kvr notes.txt other.kvr out.tif " "after a decode beside stale temporary files"
exec 8<&-
rm .kvrdecode-* .other.tif.Zz9988 out.tif

# run.sh, set up in a copy of the tree whose build is this one (set-up and
# cmake do nothing), with the file among the options.
root="$work/root"
mkdir -p "$root/scripts" "$root/samples" "$work/bin"
cp "$source/run.sh" "$root/run.sh"
printf '#!/bin/sh\nexit 0\n' > "$root/scripts/setup.sh"
printf '#!/bin/sh\nexit 0\n' > "$work/bin/cmake"
chmod +x "$root/scripts/setup.sh" "$work/bin/cmake"
ln -s "$build" "$root/build"
cp "$sample" "$root/samples/sample.kvr"
run() { PATH="$work/bin:$PATH" sh "$root/run.sh" "$@"; }
out=$(run --ev 1 mine.kvr 2>&1) || fail "run.sh --ev 1 mine.kvr: $out"
echo "$out" | grep -q "^mine.tif: 64x48 16-bit RGB" || fail "run.sh did not decode mine.kvr: $out"
[ "$(sums)" = "$before" ] || fail "run.sh --ev 1 mine.kvr changed a file"
if out=$(run --ev 1 mine.kvr mine.kvr 2>&1); then fail "run.sh decoded onto its input"; fi
echo "$out" | grep -q "mine.kvr is the input file" || fail "run.sh: no message naming the file: $out"
out=$(run --scale 2 --wb daylight mine.kvr small.tif --rotate 90 2>&1) || fail "run.sh with an output: $out"
[ "$(identify -format '%w %h' small.tif)" = "24 32" ] || fail "run.sh options not passed on"
# A bad option, or an output in the way, is said before the structure dump.
out=$(run --ev 20 mine.kvr 2>&1)
status=$?
[ "$status" = 2 ] || fail "run.sh --ev 20: exit $status: $out"
echo "$out" | grep -q "kvrdecode: --ev 20: out of range" || fail "run.sh --ev 20: $out"
echo "$out" | grep -q -- "--- structure ---" && fail "run.sh --ev 20 dumped the structure first"
out=$(run mine.kvr notes.txt 2>&1)
status=$?
[ "$status" = 1 ] || fail "run.sh mine.kvr notes.txt: exit $status: $out"
echo "$out" | grep -q "notes.txt exists and is not a TIFF picture" || fail "run.sh mine.kvr notes.txt: $out"
echo "$out" | grep -q -- "--- structure ---" && fail "run.sh mine.kvr notes.txt dumped the structure first"
# test.sh --help (or -h) prints its usage and stops, building nothing.
for help in --help -h; do
  out=$(bash "$source/test.sh" $help 2>&1) || fail "test.sh $help: exit $?: $out"
  echo "$out" | head -1 | grep -q "^Sets up, builds and runs the test suite.$" || fail "test.sh $help: $out"
  echo "$out" | grep -q "^  --help, -h            print this text$" || fail "test.sh $help: $out"
done
# An empty name is refused as one, before anything is built or printed.
out=$(run --ev 1 "" 2>&1)
status=$?
[ "$status" = 2 ] || fail "run.sh '': exit $status: $out"
[ "$out" = "run.sh: the file's name is empty: give the raw file's name" ] || fail "run.sh '': $out"
if out=$(run --ev 1 missing.kvr 2>&1); then fail "run.sh took a missing file"; fi
echo "$out" | grep -q "cannot read .*missing.kvr" || fail "run.sh: no message naming the missing file: $out"
[ "$(sums)" = "$before" ] || fail "run.sh changed a file"
only "mine.kvr mine.tif notes.txt other.kvr small.tif " "after run.sh"
echo "kvrdecode files: 1 passed, 0 failed"

#!/bin/sh
# kvrdecode and kvrinfo when the codec's working folder ($TMPDIR) cannot be
# used: missing, a file, a path too long for the codec's file names, on a
# read-only file system, not writable for the user, or nearly full; and
# under a limit of open files.  Each names the folder and the system's reason
# (kvrdecode exits 1, kvrinfo 6), never "cannot be loaded (is it built?)",
# never "not a Korvel raw file" or "damaged", and leaves nothing behind.  The
# read-only and the full folder are mounts in a user namespace of their own
# (skipped where unshare cannot make one); the unwritable folder is read as
# another user when run as root (root may write anywhere), as is a shared
# folder where a lock file of root's holds the first section number, which
# must not stop the engine.
#   kvr_working_folder_test.sh BUILD_DIR SAMPLE
set -u
build=$1
sample=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir "$work/user" "$work/ro" "$work/full" "$work/locked"
export KVR_REGISTRY_FILE="$work/registry.reg"
fail() { echo "FAIL: $*"; exit 1; }
cp "$sample" "$work/user/s.kvr"
"$build/regmodule" "$build/kvrcodec.so" >/dev/null || fail "regmodule"
chmod 644 "$work/registry.reg"
cd "$work/user"

# check WHAT FOLDER REASON [PREFIX...]: both tools with TMPDIR=FOLDER (run
# through PREFIX, a namespace or another user, when given) name the folder
# and REASON.
check() {
  what=$1
  folder=$2
  reason=$3
  shift 3
  err=$(TMPDIR="$folder" "$@" "$build/kvrdecode" s.kvr o.tif 2>&1 >/dev/null)
  status=$?
  [ "$status" = 1 ] || fail "kvrdecode, $what: exit $status: $err"
  echo "$err" | grep -q "kvrdecode: the codec cannot start: its working folder $folder/ (from \$TMPDIR) cannot be used ($reason): set TMPDIR to a folder you can write with at least 20 MiB free" ||
    fail "kvrdecode, $what: $err"
  err=$(TMPDIR="$folder" "$@" "$build/kvrinfo" s.kvr 2>&1 >/dev/null)
  status=$?
  [ "$status" = 6 ] || fail "kvrinfo, $what: exit $status: $err"
  echo "$err" | grep -q "kvrinfo: s.kvr: cannot check the file: the decoder's engine cannot start: its working folder $folder/ (from \$TMPDIR) cannot be used ($reason); set TMPDIR to a folder you can write with at least 20 MiB free" ||
    fail "kvrinfo, $what: $err"
  [ "$(ls -A)" = "s.kvr" ] || fail "$what: left $(ls -A | tr '\n' ' ')"
}

check "a missing folder" "$work/missing" "No such file or directory"
check "a file" "$work/user/s.kvr" "Not a directory"
# A folder whose path leaves no room for the codec's file names (4,070
# characters, with the names more than the 4,095 a path may hold).
long=$work/long
while [ ${#long} -lt 3860 ]; do long=$long/$(printf '%0200d' 0); done
long=$long/$(printf "%0$((4069 - ${#long}))d" 0)
mkdir -p "$long" || fail "cannot make a folder of ${#long} characters"
check "a folder of names too long" "$long" "File name too long"
# A folder whose own path is longer than the 4,095 characters the codec takes
# for it: refused alike, never replaced by the current folder.
longer=$long; while [ ${#longer} -lt 4700 ]; do longer=$longer/$(printf '%0200d' 1); done
mkdir -p "$longer" || fail "cannot make a folder of ${#longer} characters"
check "a folder of a path too long" "$longer" "File name too long"

# A process that may open no more files (ulimit -n): either tool names the
# limit wherever it meets it (kvrinfo exits 6), or has room and decodes;
# never "not a Korvel raw file", "damaged" or "not registered".  (Under the
# smallest limits, with the descriptors a test runner leaves open, the
# system's loader cannot start the tool at all.)  Not under the sanitizers,
# whose own checks need descriptors.
limits="4 5 6 7 8 9 10 11 12"
[ -n "${RAV_TEST_SANITIZERS:-}" ] && limits=""
for n in $limits; do
  err=$( (ulimit -n $n; exec "$build/kvrinfo" s.kvr) 2>&1 >/dev/null)
  status=$?
  case "$status:$err" in
    0:|6:*"no more open files (ulimit -n is $n)"*|127:*"loading shared libraries"*) ;;
    *) fail "kvrinfo under ulimit -n $n: exit $status: $err" ;;
  esac
  err=$( (ulimit -n $n; exec "$build/kvrdecode" s.kvr o.tif) 2>&1 >/dev/null)
  status=$?
  case "$status:$err" in
    0:) rm o.tif ;;
    1:*"no more open files (ulimit -n is $n)"*|1:*"Too many open files: close other programs or raise the limit"*) ;;
    127:*"loading shared libraries"*) ;;
    *) fail "kvrdecode under ulimit -n $n: exit $status: $err" ;;
  esac
  [ "$(ls -A)" = "s.kvr" ] || fail "ulimit -n $n: left $(ls -A | tr '\n' ' ')"
done

if unshare -rm true 2>/dev/null; then
  # The namespace's mounts: a read-only view of an empty folder, and a
  # 4 MiB file system (less than the 20 MiB the codec's start needs).
  check "a read-only folder" "$work/ro" "Read-only file system" \
    unshare -rm sh -c 'mount --bind -o ro "$0" "$0" && exec "$@"' "$work/ro"
  check "a nearly full folder" "$work/full" "No space left on device" \
    unshare -rm sh -c 'mount -t tmpfs -o size=4m tmpfs "$0" && exec "$@"' "$work/full"
  # The figure the message gives is the start's: 19 MiB free are too few,
  # 21 MiB enough.
  check "a folder with 19 MiB free" "$work/full" "No space left on device" \
    unshare -rm sh -c 'mount -t tmpfs -o size=19m tmpfs "$0" && exec "$@"' "$work/full"
  err=$(TMPDIR="$work/full" unshare -rm sh -c 'mount -t tmpfs -o size=21m tmpfs "$0" && exec "$@"' "$work/full" \
    "$build/kvrinfo" s.kvr 2>&1 >/dev/null) || fail "kvrinfo with 21 MiB free: $err"
else
  echo "unshare cannot make a user namespace here: the read-only and full folders are not checked"
fi

chmod 555 "$work/locked"
if [ "$(id -u)" = 0 ]; then
  if command -v setpriv >/dev/null; then
    chmod 777 "$work/user"
    # The other user runs copies of the tools and the codec, since the build
    # folder may lie where only root can enter (a private clone, a 700 home).
    mkdir "$work/bin"
    cp "$build/kvrdecode" "$build/kvrinfo" "$build/kvrcodec.so" "$work/bin/"
    chmod 755 "$work/bin" "$work/bin/kvrdecode" "$work/bin/kvrinfo" "$work/bin/kvrcodec.so"
    KVR_REGISTRY_FILE="$work/bin.reg" "$build/regmodule" "$work/bin/kvrcodec.so" >/dev/null || fail "regmodule (copy)"
    chmod 644 "$work/bin.reg"
    saved=$build
    build=$work/bin
    KVR_REGISTRY_FILE="$work/bin.reg"
    check "a folder the user cannot write" "$work/locked" "Permission denied" \
      setpriv --reuid=65534 --regid=65534 --clear-groups
    # A shared folder where another user's lock file holds the first
    # section number: the engine takes the next number and decodes.
    mkdir "$work/shared"
    chmod 1777 "$work/shared"
    : > "$work/shared/DefaultTCCBSection0000.lck"
    chmod 600 "$work/shared/DefaultTCCBSection0000.lck"
    err=$(TMPDIR="$work/shared" setpriv --reuid=65534 --regid=65534 --clear-groups "$build/kvrinfo" s.kvr 2>&1 >/dev/null) ||
      fail "kvrinfo, another user's lock file in a shared folder: $err"
    build=$saved
    KVR_REGISTRY_FILE="$work/registry.reg"
  else
    echo "setpriv is missing: the unwritable folder is not checked as root"
  fi
else
  check "a folder the user cannot write" "$work/locked" "Permission denied"
fi
chmod 755 "$work/locked"
echo "kvr working folder: 1 passed, 0 failed"

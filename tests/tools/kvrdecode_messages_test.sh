#!/bin/sh
# Messages a user can act on: a bad option names the option and its value
# (no usage dump), --help goes to standard output, --info writes nothing,
# and each failure says what went wrong before its HRESULT; regmodule names
# the registry file it cannot write and unregisters every value it wrote.
#   kvrdecode_messages_test.sh BUILD_DIR SAMPLE
set -u
build=$1
sample=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp" "$work/user"
export KVR_REGISTRY_FILE="$work/registry.reg" TMPDIR="$work/tmp"
fail() { echo "FAIL: $*"; exit 1; }
cd "$work/user"
cp "$sample" s.kvr

# expect STATUS PATTERN ARGS...: kvrdecode exits with STATUS and says PATTERN
# on stderr, without the usage text and without writing a file.
expect() {
  want=$1
  pattern=$2
  shift 2
  files=$(ls)
  err=$("$build/kvrdecode" "$@" 2>&1 >/dev/null)
  status=$?
  [ "$status" = "$want" ] || fail "kvrdecode $*: exit $status, not $want: $err"
  echo "$err" | grep -q -- "$pattern" || fail "kvrdecode $*: no '$pattern' in: $err"
  echo "$err" | grep -q "usage:" && fail "kvrdecode $*: usage printed: $err"
  [ "$(ls)" = "$files" ] || fail "kvrdecode $*: wrote $(ls)"
}

# Not registered yet.
expect 1 'the ".kvr" codec is not registered: run ./run.sh, or build/regmodule build/kvrcodec.so.*(0x88982F50)' s.kvr
"$build/regmodule" "$build/kvrcodec.so" || fail "regmodule"

# Bad command lines: the option and its value, exit 2.
while IFS='|' read -r pattern args; do
  # shellcheck disable=SC2086
  expect 2 "$pattern" $args
done <<'EOF'
--ev abc: not a number|s.kvr --ev abc
--ev needs a value|s.kvr --ev
--gamma needs a value|s.kvr --gamma --ev 1
--set bogus: must be as-shot, user or auto|s.kvr --set bogus
--scale 0: must be 1, 2, 4 or 8|s.kvr --scale 0
--scale 3: must be 1, 2, 4 or 8|s.kvr --scale 3
--rotate 45: must be 0, 90, 180 or 270 (or -90)|s.kvr --rotate 45
--rotate 450: must be 0, 90, 180 or 270 (or -90)|s.kvr --rotate 450
--rotate 1e300: must be 0, 90, 180 or 270 (or -90)|s.kvr --rotate 1e300
--rotate 90.0: must be 0, 90, 180 or 270 (or -90)|s.kvr --rotate 90.0
--rotate -180: must be 0, 90, 180 or 270 (or -90)|s.kvr --rotate -180
--preview writes the embedded picture as it is stored: it takes no --scale|s.kvr --preview --scale 2
--thumbnail writes the embedded picture as it is stored: it takes no --rotate|s.kvr --rotate 90 --thumbnail
--preview writes the embedded picture as it is stored: it takes no --ev|s.kvr --ev 1 --preview
--thumbnail writes the embedded picture as it is stored: it takes no --wb|s.kvr --thumbnail --wb daylight
--preview writes the embedded picture as it is stored: it takes no --set|s.kvr --preview --set auto
--preview writes a file: it cannot be combined with --info|s.kvr --preview --info
--info writes nothing: it takes no OUT|s.kvr o.tif --info
--info and --record cannot be combined|s.kvr --record --info
--tint needs --wb KELVIN or --wb flash|s.kvr --tint 0.2
--tint needs --wb KELVIN or --wb flash|s.kvr --wb daylight --tint 0.2
--tint 1.5: out of range (-1 to 1)|s.kvr --wb 5000 --tint 1.5
--wb 1500: must be daylight, cloudy, shade, tungsten, fluorescent, flash or a temperature from 2500 to 10000|s.kvr --wb 1500
--wb 12000: must be|s.kvr --wb 12000
--contrast 2: out of range (-1 to 1)|s.kvr --contrast 2
--gamma 0: out of range (0.2 to 5)|s.kvr --gamma 0
--gamma 5.5: out of range (0.2 to 5)|s.kvr --gamma 5.5
--ev -11.9: out of range (-10 to 10)|s.kvr --ev -11.9
--ev 2000: out of range (-10 to 10)|s.kvr --ev 2000
unknown option --bogus|s.kvr --bogus
no input file|--ev 1
EOF

# An empty name is refused as one, before any file is looked for.
expect 2 "the input's name is empty: give the raw file's name" ""
expect 2 "the input's name is empty" "" o.tif --info
expect 2 "the output's name is empty: give OUT.tif, or leave it out" s.kvr ""
err=$("$build/kvrinfo" "" 2>&1)
status=$?
[ "$status" = 2 ] || fail "kvrinfo '': exit $status: $err"
echo "$err" | grep -q "^kvrinfo: the file's name is empty: give the raw file's name" || fail "kvrinfo '': $err"

# Values in range are taken.
for args in "--wb 5000 --tint 0.5" "--wb flash --tint -1" "--wb 2500 --scale 8" "--contrast -1 --nr 0" "--ev -10" \
  "--ev 10" "--gamma 0.2 --nr -1" "--gamma 5 --sharpness 1" \
  "--rotate -90" "--rotate 270" "--rotate 0"; do
  # shellcheck disable=SC2086
  "$build/kvrdecode" s.kvr o.tif $args >/dev/null || fail "kvrdecode $args refused"
  rm o.tif
done

# --help (or -h) on standard output, exit 0, from both tools; --info
# prints and writes nothing.
for tool in kvrdecode kvrinfo; do
  for help in --help -h; do
    out=$("$build/$tool" $help 2>"$work/err") || fail "$tool $help exit $?"
    echo "$out" | grep -q "^usage: $tool" || fail "$tool $help: $out"
    [ -s "$work/err" ] && fail "$tool $help wrote to stderr: $(cat "$work/err")"
  done
done
out=$("$build/kvrdecode" s.kvr --info) || fail "--info failed"
echo "$out" | grep -q "^size: 64 x 48" || fail "--info: $out"
[ "$(ls)" = "s.kvr" ] || fail "--info wrote $(ls)"
# What cannot be printed (a full disk) fails, saying so: kvrinfo exits 7,
# kvrdecode 1.
if [ -w /dev/full ]; then
  for args in "--info" "--record" "--help"; do
    # shellcheck disable=SC2086
    err=$("$build/kvrdecode" s.kvr $args 2>&1 >/dev/full) && fail "kvrdecode $args > /dev/full succeeded"
    echo "$err" | grep -q "cannot write to standard output: No space left on device" || fail "kvrdecode $args: $err"
  done
  err=$("$build/kvrinfo" s.kvr 2>&1 >/dev/full)
  status=$?
  [ "$status" = 7 ] || fail "kvrinfo > /dev/full: exit $status: $err"
  echo "$err" | grep -q "the report cannot be written to standard output: No space left on device" || fail "kvrinfo: $err"
  [ "$(ls)" = "s.kvr" ] || fail "a full standard output left $(ls)"
fi

# A closed pipe (kvrinfo FILE | head -1) ends both tools as it ends other
# programs, by SIGPIPE and silently; where SIGPIPE is ignored they say so
# and exit 7 (kvrinfo) or 1 (kvrdecode).  (The pipe's reading end is closed
# before the tool starts.)
closed_pipe() {
  python3 - "$@" <<'PY'
import os, signal, subprocess, sys
ignore = sys.argv[1] == "ignored"
read, write = os.pipe()
os.close(read)
run = subprocess.run(sys.argv[2:], stdout=write, stderr=subprocess.PIPE,
                     preexec_fn=(lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)) if ignore else None)
print(run.returncode, run.stderr.decode().strip())
PY
}
for tool in "kvrinfo s.kvr" "kvrdecode s.kvr --info" "kvrdecode s.kvr --record" "kvrdecode --help"; do
  # shellcheck disable=SC2086
  got=$(closed_pipe default "$build/"$tool)
  [ "$got" = "-13 " ] || fail "$tool into a closed pipe: not ended silently by SIGPIPE: $got"
done
# shellcheck disable=SC2086
got=$(closed_pipe ignored "$build/kvrinfo" s.kvr)
echo "$got" | grep -q "^7 kvrinfo: s.kvr: the report cannot be written to standard output: Broken pipe" ||
  fail "kvrinfo into a closed pipe, SIGPIPE ignored: $got"
got=$(closed_pipe ignored "$build/kvrdecode" s.kvr --info)
echo "$got" | grep -q "^1 kvrdecode: cannot write to standard output: Broken pipe" ||
  fail "kvrdecode into a closed pipe, SIGPIPE ignored: $got"
[ "$(ls)" = "s.kvr" ] || fail "a closed standard output left $(ls)"

# Failures: a sentence, then the HRESULT.
cp "$0" notkvr.kvr
cp "$sample" photo.jpg
head -c 12000 "$sample" > cut.kvr
expect 1 'notkvr.kvr is not a ".kvr" raw file the codec can read.*(0x\(80004005\|80004001\|88982F63\))' notkvr.kvr o.tif
expect 1 'photo.jpg is not a ".kvr" file: no decoder is registered for ".jpg" files (0x88982F50)' photo.jpg o.tif
expect 1 'cut.kvr is damaged: the codec cannot decode it (0x[0-9A-F]\{8\})' cut.kvr o.tif
expect 1 'cannot read missing.kvr: No such file or directory' missing.kvr o.tif
# kvrinfo names the system's reason too, for no file and for a folder.
mkdir folder.kvr
for name in missing.kvr folder.kvr; do
  err=$("$build/kvrinfo" $name 2>&1)
  status=$?
  [ "$status" = 1 ] || fail "kvrinfo $name: exit $status: $err"
done
err=$("$build/kvrinfo" missing.kvr 2>&1)
[ "$err" = "kvrinfo: missing.kvr: cannot open the file: No such file or directory" ] || fail "kvrinfo missing.kvr: $err"
err=$("$build/kvrinfo" folder.kvr 2>&1)
[ "$err" = "kvrinfo: folder.kvr: cannot open the file: Is a directory" ] || fail "kvrinfo folder.kvr: $err"
rmdir folder.kvr
expect 1 'cannot write nowhere/o.tif into nowhere: No such file or directory' s.kvr nowhere/o.tif
rm notkvr.kvr photo.jpg cut.kvr
# A FIFO as the input is refused at once (its open alone would wait for a
# writer), by kvrdecode and by kvrinfo.
mkfifo fifo.kvr
err=$(timeout 20 "$build/kvrdecode" fifo.kvr o.tif 2>&1)
status=$?
[ "$status" = 1 ] || fail "kvrdecode on a FIFO: exit $status: $err"
echo "$err" | grep -q "cannot read fifo.kvr: it is a FIFO, not a file: give the raw file itself" || fail "kvrdecode: $err"
err=$(timeout 20 "$build/kvrinfo" fifo.kvr 2>&1)
status=$?
[ "$status" = 1 ] || fail "kvrinfo on a FIFO: exit $status: $err"
echo "$err" | grep -q "kvrinfo: fifo.kvr: not a file (a FIFO)" || fail "kvrinfo: $err"
rm fifo.kvr

# A wait for the registry's lock that is not a number of seconds from 0 to
# 3600 is refused by both tools, naming the variable (exit 2), never taken
# as the default.
for wait in soon -1 3601 nan 5s; do
  export KVR_REGISTRY_WAIT="$wait"
  expect 2 "KVR_REGISTRY_WAIT=\"$wait\" is not a wait for the registry's lock: set it to seconds from 0 to 3600, or unset it for the default of 10" \
    s.kvr o.tif
  err=$("$build/regmodule" "$build/kvrcodec.so" 2>&1)
  [ $? = 2 ] || fail "regmodule with KVR_REGISTRY_WAIT=$wait: $err"
  echo "$err" | grep -q "regmodule: KVR_REGISTRY_WAIT=\"$wait\" is not a wait" || fail "regmodule: $err"
done
unset KVR_REGISTRY_WAIT

# A registry that another process keeps locked (a regmodule stopped while
# it writes, say): kvrdecode waits KVR_REGISTRY_WAIT seconds and names the
# file, and a signal ends the wait at once, as a cancel.
exec 9>"$KVR_REGISTRY_FILE.lock"
flock 9 || fail "cannot lock the registry"
export KVR_REGISTRY_WAIT=0.5
expect 1 "the registry file $KVR_REGISTRY_FILE is locked by another process (it held $KVR_REGISTRY_FILE.lock for all of 0.5 s): let that process (a regmodule, say) end, or end it, and try again (0x80070021)" s.kvr o.tif
err=$("$build/regmodule" "$build/kvrcodec.so" 2>&1) && fail "regmodule registered past the lock"
echo "$err" | grep -q "the registry file $KVR_REGISTRY_FILE is locked by another process" || fail "regmodule: $err"
export KVR_REGISTRY_WAIT=600
for signal in INT TERM; do
  "$build/kvrdecode" s.kvr o.tif 2>"$work/err" 9>&- &
  pid=$!
  (sleep 30; kill -KILL $pid) >/dev/null 2>&1 9>&- &
  watchdog=$!
  sleep 0.5
  kill -$signal $pid
  wait $pid
  status=$?
  kill $watchdog 2>/dev/null
  [ "$status" = 130 ] || fail "SIG$signal during the lock's wait: exit $status: $(cat "$work/err")"
  grep -q "cancelled; nothing was written" "$work/err" || fail "SIG$signal during the lock's wait: $(cat "$work/err")"
done
[ "$(ls)" = "s.kvr" ] || fail "a cancel during the lock's wait wrote $(ls)"
exec 9>&-
unset KVR_REGISTRY_WAIT

# regmodule: the registry file it cannot write, named with the reason.
err=$(KVR_REGISTRY_FILE="$work/user/s.kvr/registry.reg" "$build/regmodule" "$build/kvrcodec.so" 2>&1) &&
  fail "registered into an impossible file"
echo "$err" | grep -q "the registry file $work/user/s.kvr/registry.reg cannot be written: the lock file .* cannot be created: Not a directory (0x[0-9A-F]\{8\})" ||
  fail "regmodule: $err"
# No registry without HOME, XDG_CONFIG_HOME and KVR_REGISTRY_FILE (never a
# shared folder's), and none where another user could plant one: both tools
# say so, naming what to set, and neither reads or writes a registry.
none="there is no place for the registry file: HOME and XDG_CONFIG_HOME are unset; set HOME (the file is then ~/.config/kvrcodec/registry.reg), XDG_CONFIG_HOME or KVR_REGISTRY_FILE (0x80070005)"
err=$(env -u HOME -u XDG_CONFIG_HOME -u KVR_REGISTRY_FILE "$build/kvrdecode" s.kvr o.tif 2>&1) &&
  fail "kvrdecode decoded without a registry"
echo "$err" | grep -qF "kvrdecode: the registry cannot be used: $none" || fail "kvrdecode without HOME: $err"
err=$(env -u HOME -u XDG_CONFIG_HOME -u KVR_REGISTRY_FILE "$build/regmodule" "$build/kvrcodec.so" 2>&1) &&
  fail "regmodule registered without a registry"
echo "$err" | grep -qF "regmodule: cannot register $build/kvrcodec.so: $none" || fail "regmodule without HOME: $err"
mkdir -m 777 "$work/shared"
cp "$KVR_REGISTRY_FILE" "$work/shared/registry.reg"
err=$(KVR_REGISTRY_FILE="$work/shared/registry.reg" "$build/kvrdecode" s.kvr o.tif 2>&1) &&
  fail "kvrdecode used a registry others may write"
echo "$err" | grep -qF "kvrdecode: the registry file $work/shared/registry.reg is not used: its folder $work/shared may be written by other users (mode 0777)" ||
  fail "kvrdecode with a shared registry: $err"
[ "$(ls)" = "s.kvr" ] || fail "a refused registry left $(ls)"

# Unregistering leaves no value it wrote (the shared keys stay, empty).
"$build/regmodule" -u "$build/kvrcodec.so" || fail "regmodule -u"
left=$(grep -v '^\[\|^KVRREGISTRY' "$KVR_REGISTRY_FILE" | grep -i 'kvr\|korvel')
[ -z "$left" ] || fail "values left after regmodule -u: $left"
echo "kvrdecode messages: 1 passed, 0 failed"

#!/bin/sh
# Builds the package a player's user installs, WaveWriter-<version>-win32.zip, and checks it the way a user
# would meet it: exactly the five files, a DLL that carries its version and needs no runtime, that the host
# loads, that loads and unloads again and again without leaking, and that records a playlist into valid WAV
# files, and a corvane-host.exe that needs no runtime either and whose `repair` mends what a crash left. The
# release is built optimised in its own folder (preset windows-release); the Debug build in build/windows stays
# as it is for the tests.
#
# Output: build/dist/WaveWriter-<version>-win32.zip. Needs what `tools/ensure-deps.sh package` installs. The
# wine prefix is WINEPREFIX if set, else the build's own build/wine-prefix.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/windows-release"
dist="$root/build/dist"
jobs=${JOBS:-4}
strip_tool=i686-w64-mingw32-strip
objdump_tool=i686-w64-mingw32-objdump

say() { printf 'dist: %s\n' "$*"; }
fail() {
  printf 'dist: FAILED: %s\n' "$*" >&2
  exit 1
}

# --- Build ---------------------------------------------------------------------------------------------------
cd "$root"
mkdir -p "$dist"
build_log="$dist/build.log"
{ cmake --preset windows-release && cmake --build "$build" -j "$jobs" --target WaveWriter corvane-host release_tests \
  host_view_tests; } \
  >"$build_log" 2>&1 || { tail -n 40 "$build_log" >&2; fail "the release build failed (all of it in $build_log)"; }
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
[ "$build_type" = Release ] || fail "$build is a '$build_type' build, not Release"
# The version lives in project() alone; the configured cache is where it is read from.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
package="WaveWriter-$version-win32"
zip_file="$dist/$package.zip"
say "building $package.zip"

# --- Stage ---------------------------------------------------------------------------------------------------
stage="$dist/$package"
rm -rf "$stage" "$zip_file"
mkdir -p "$stage"
cp "$build/bin/WaveWriter.dll" "$stage/WaveWriter.dll"
"$strip_tool" --strip-all "$stage/WaveWriter.dll"
# The stand-in player travels for its `repair`: the user's way to the last second of a file a crash cut.
cp "$build/bin/corvane-host.exe" "$stage/corvane-host.exe"
"$strip_tool" --strip-all "$stage/corvane-host.exe"
# The guide and the changelog travel as plain text for Notepad: markup turned into plain typography, each
# picture a line that says what it showed (the pictures are in docs/ only), UTF-8 with a byte-order mark and
# CR LF line ends, which every Notepad reads right.
python3 "$root/tools/plain_text.py" "$root/docs/user-guide.md" "$stage/User-Guide.txt" ||
  fail "cannot turn docs/user-guide.md into plain text"
python3 "$root/tools/plain_text.py" "$root/CHANGELOG.md" "$stage/CHANGELOG.txt" ||
  fail "cannot turn CHANGELOG.md into plain text"
cp "$root/LICENSE" "$stage/LICENSE"

# The same sources give the same zip: every file dated by the last commit (or now, outside a repository).
stamp=$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)
for file in "$stage"/*; do touch -d "@$stamp" "$file"; done
(cd "$stage" && TZ=UTC zip -q -X "$zip_file" WaveWriter.dll corvane-host.exe User-Guide.txt CHANGELOG.txt &&
  TZ=UTC zip -q -X -l "$zip_file" LICENSE)

# --- Check: the zip itself -----------------------------------------------------------------------------------
expected="CHANGELOG.txt LICENSE User-Guide.txt WaveWriter.dll corvane-host.exe"
listed=$(unzip -Z1 "$zip_file" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
[ "$listed" = "$expected" ] || fail "the zip lists '$listed', expected '$expected'"
say "zip holds exactly: $listed"

check="$dist/check"
rm -rf "$check"
mkdir -p "$check/unpacked"
unzip -q "$zip_file" -d "$check/unpacked"
dll="$check/unpacked/WaveWriter.dll"
host_exe="$check/unpacked/corvane-host.exe"
cmp -s "$dll" "$stage/WaveWriter.dll" || fail "the DLL in the zip differs from the staged one"
cmp -s "$host_exe" "$stage/corvane-host.exe" || fail "corvane-host.exe in the zip differs from the staged one"
grep -q "Picture: " "$check/unpacked/User-Guide.txt" || fail "the guide in the zip lost its pictures' captions"
# What Notepad would show wrong: a missing byte-order mark, a bare LF, markup left in.
unpacked="$check/unpacked"
python3 - "$unpacked/User-Guide.txt" "$unpacked/CHANGELOG.txt" <<'EOF' || fail "a text file in the zip is not plain Windows text"
import sys
for path in sys.argv[1:]:
    raw = open(path, "rb").read()
    name = path.rsplit("/", 1)[-1]
    if not raw.startswith(b"\xef\xbb\xbf"):
        sys.exit(f"{name} has no UTF-8 byte-order mark")
    if raw.count(b"\n") != raw.count(b"\r\n"):
        sys.exit(f"{name} has line ends other than CR LF")
    text = raw.decode("utf-8-sig")
    for mark, what in (("**", "bold marks"), ("`", "backticks"), ("](", "a markdown link"), ("\n|", "a pipe table")):
        if mark in text:
            sys.exit(f"{name} still holds {what}")
    print(f"dist: {name}: UTF-8 with a byte-order mark, CR LF, no markup ({len(text.splitlines())} lines)")
EOF

# --- Check: the DLL and corvane-host.exe as files ------------------------------------------------------------
# A 32-bit Windows binary without debug sections that needs none of the toolchain's runtime; sets `imports`.
check_binary() {  # FILE, what it must be ("a 32-bit Windows DLL")
  name=$(basename "$1")
  headers=$("$objdump_tool" -h "$1")
  printf '%s\n' "$headers" | grep -q 'file format pei-i386' || fail "$name is not $2"
  if printf '%s\n' "$headers" | grep -q '\.debug'; then fail "$name still carries debug sections"; fi
  imports=$("$objdump_tool" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '\n' ' ')
  case " $imports" in
    *" libstdc++"* | *" libgcc"* | *" libwinpthread"*) fail "$name needs the toolchain's runtime: $imports" ;;
  esac
}

check_binary "$dll" "a 32-bit Windows DLL"
symbols=$("$objdump_tool" -t "$dll" | grep -c '^\[' || true)
[ "$symbols" -eq 0 ] || fail "WaveWriter.dll still carries $symbols symbols"
say "DLL: 32-bit, stripped, $(wc -c <"$dll") bytes, imports only: $imports"

check_binary "$host_exe" "a 32-bit Windows program"
say "corvane-host.exe: 32-bit, stripped, $(wc -c <"$host_exe") bytes, imports only: $imports"

# --- Check: under wine, as the player would load it ----------------------------------------------------------
export WINEPREFIX="${WINEPREFIX:-$root/build/wine-prefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
work="$check/run"
mkdir -p "$work/sources"

# A two-track playlist in two formats, with a tone and noise so that every frame differs.
python3 - "$work/sources" <<'EOF'
import math, random, struct, sys, wave
folder = sys.argv[1]
random.seed(1404)
for name, rate, width, channels, seconds in (("first-track", 44100, 2, 2, 1.5), ("second-track", 48000, 3, 2, 1.0)):
    peak = (1 << (8 * width - 1)) - 1
    frames = bytearray()
    for i in range(int(rate * seconds)):
        for channel in range(channels):
            value = int(0.6 * peak * math.sin(2 * math.pi * (440 + 110 * channel) * i / rate))
            value += random.randint(-peak // 10, peak // 10)
            frames += value.to_bytes(width, "little", signed=True)
    with wave.open(f"{folder}/{name}.wav", "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(width)
        out.setframerate(rate)
        out.writeframes(bytes(frames))
EOF

# In a fresh prefix wine makes drive_c on first start; the recordings go there, as on a Windows user's disk.
# shellcheck disable=SC2016  # the script on the display expands its own arguments
xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  set -u
  wineboot -i >/dev/null 2>&1
  wineserver -p 60
  host=$1 dll=$2 work=$3
  mkdir -p "$WINEPREFIX/drive_c/dist-check"
  rm -f "$WINEPREFIX/drive_c/dist-check/"*
  status=0
  WAVEWRITER_DLL=$(winepath -w "$dll") wine "$4" >"$work/release_tests.log" 2>&1 || status=11
  # The settings dialog of a player loads and unloads every output plug-in each time it opens.
  [ $status -eq 0 ] && { WAVEWRITER_DLL=$(winepath -w "$dll") wine "$5" --gtest_filter="PlayerDialog/LoadCycles.*" \
      >"$work/load_cycles.log" 2>&1 || status=14; }
  # A filter that matches nothing passes; the cases must have run.
  [ $status -eq 0 ] && { grep -q "^\[  PASSED  \] [1-9]" "$work/load_cycles.log" || status=14; }
  # info leaves no WaveWriter.ini behind; play, from its own folder, has the plug-in write one there.
  [ $status -eq 0 ] && { (cd "$work" && wine "$host" info --plugin "$dll") >"$work/info.log" 2>&1 || status=12; }
  [ $status -eq 0 ] && [ -e "$work/WaveWriter.ini" ] && status=15
  [ $status -eq 0 ] && { (cd "$work" && wine "$host" play --plugin "$dll" --folder "$WINEPREFIX/drive_c/dist-check" \
      sources/first-track.wav sources/second-track.wav) >"$work/play.log" 2>&1 || status=13; }
  wineserver -k 2>/dev/null
  # Windows programs end their lines with CR LF.
  for log in "$work"/*.log; do tr -d "\r" <"$log" >"$log.tmp" && mv "$log.tmp" "$log"; done
  exit $status' sh "$host_exe" "$dll" "$work" "$build/bin/release_tests.exe" "$build/bin/host_view_tests.exe" || {
  status=$?
  case $status in
    11) log=release_tests.log what="the version resource of the packaged DLL is wrong" ;;
    12) log=info.log what="corvane-host info could not load the packaged DLL" ;;
    13) log=play.log what="corvane-host play failed with the packaged DLL" ;;
    14) log=load_cycles.log what="the packaged DLL leaks when it is loaded and unloaded" ;;
    15) log=info.log what="corvane-host info left a WaveWriter.ini in its current directory" ;;
    *) log="" what="wine or Xvfb failed (status $status)" ;;
  esac
  [ -n "$log" ] && sed 's/^/  /' "$work/$log" >&2
  fail "$what"
}
say "version resource of the packaged DLL: release_tests passed against it"
kept=$(grep -c '^\[       OK \] PlayerDialog/LoadCycles' "$work/load_cycles.log" || true)
say "packaged DLL loaded and unloaded in cycles: $kept counters of the process ended where they began"

name=$(sed -n 's/^name: *//p' "$work/info.log")
copyright=$(sed -n 's/^copyright: *//p' "$work/info.log")
[ "$name" = ".WAV Writer Plugin V1.4" ] || fail "corvane-host info shows the name '$name'"
expected_copyright=$(sed -n 's/.*kPluginCopyright *= *"\([^"]*\)".*/\1/p' "$root/src/host/plugin_info.h")
[ "$copyright" = "$expected_copyright" ] || fail "corvane-host info shows the copyright '$copyright'"
slots=$(grep -c '^ *slot ' "$work/info.log" || true)
[ "$slots" -eq 16 ] || fail "corvane-host info lists $slots slots, not 16"
say "corvane-host info under wine: \"$name\", \"$copyright\", $slots slots"

# Every recording is read back by Python's wave module, which knows nothing of our code, and compared with its
# source sample for sample; the header's own sizes must describe the file exactly.
python3 - "$work/sources" "$WINEPREFIX/drive_c/dist-check" <<'EOF' || fail "a recording made with the packaged DLL is not valid"
import os, struct, sys, wave
sources, recordings = sys.argv[1], sys.argv[2]
made = sorted(os.listdir(recordings))
names = sorted(n for n in os.listdir(sources) if n.endswith(".wav"))
if made != names:
    sys.exit(f"recorded {made}, expected {names}")
for name in names:
    path = os.path.join(recordings, name)
    with open(path, "rb") as f:
        raw = f.read()
    riff, data = struct.unpack_from("<I", raw, 4)[0], struct.unpack_from("<I", raw, 42)[0]
    if raw[:4] != b"RIFF" or raw[8:12] != b"WAVE" or raw[38:42] != b"data":
        sys.exit(f"{name}: not a RIFF/WAVE file with its data chunk at offset 38")
    if riff != len(raw) - 8 or data != len(raw) - 46:
        sys.exit(f"{name}: header sizes RIFF {riff}, data {data} do not describe its {len(raw)} bytes")
    with wave.open(os.path.join(sources, name)) as a, wave.open(path) as b:
        if a.getparams()[:4] != b.getparams()[:4]:
            sys.exit(f"{name}: format {b.getparams()[:4]} instead of {a.getparams()[:4]}")
        if a.readframes(a.getnframes()) != b.readframes(b.getnframes()):
            sys.exit(f"{name}: the samples differ from the source")
    print(f"dist: recording {name}: {b.getnframes()} frames, {b.getframerate()} Hz, {8 * b.getsampwidth()}-bit, "
          f"{b.getnchannels()} channels, equal to its source")
EOF

# What a crash leaves: a recording whose header is behind the audio on disk. The packaged `repair` states it all.
cut="$work/cut.wav"
python3 - "$WINEPREFIX/drive_c/dist-check/first-track.wav" "$cut" <<'EOF' || fail "cannot make the cut recording"
import struct, sys
with open(sys.argv[1], "rb") as f:
    raw = bytearray(f.read())
struct.pack_into("<I", raw, 4, 38)
struct.pack_into("<I", raw, 42, 0)
with open(sys.argv[2], "wb") as f:
    f.write(raw)
EOF
(cd "$work" && wine "$host_exe" repair cut.wav) >"$work/repair.log" 2>&1 || {
  sed 's/^/  /' "$work/repair.log" >&2
  fail "corvane-host repair failed on a cut recording"
}
wineserver -k 2>/dev/null || true
cmp -s "$cut" "$WINEPREFIX/drive_c/dist-check/first-track.wav" || fail "repair did not restore the recording's sizes"
say "packaged corvane-host repair: a header left behind by a crash states every byte again"

say "OK: $zip_file ($(wc -c <"$zip_file") bytes)"

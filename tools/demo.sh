#!/bin/sh
# The demo: a three-file playlist in three formats, played through WaveWriter.dll by the stand-in player
# under wine, recorded into recordings/ at the repository's root, then read back with Python's `wave` module
# and compared sample for sample with the sources. It builds the two programs it runs, and nothing else, in
# the Windows tree (quietly: the build's output goes to a log that is shown only when the build fails).
#
#   DEMO_BUILD=dir       the Windows build folder (default build/windows, the tree `make test` uses)
#   DEMO_BIN=dir         take WaveWriter.dll and corvane-host.exe from there and build nothing
#   DEMO_RECORDINGS=dir  where the recordings go (default recordings/)
#   WINEPREFIX=dir       the wine prefix (default build/wine-prefix, the one the Windows suites use)
#   JOBS=n               parallel build jobs
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build="${DEMO_BUILD:-$root/build/windows}"
recordings="${DEMO_RECORDINGS:-$root/recordings}"
if [ -z "${DEMO_BIN:-}" ]; then
  bin="$build/bin"
  mkdir -p "$build"
  log="$build/demo-build.log"
  echo "== Building WaveWriter.dll and corvane-host.exe (log: $log)"
  {
    { [ -f "$build/CMakeCache.txt" ] || cmake --preset windows -B "$build"; } &&
      cmake --build "$build" -j "${JOBS:-2}" --target WaveWriter corvane-host
  } >"$log" 2>&1 || {
    tail -n 30 "$log" >&2
    echo "demo: the build failed (all of it in $log)" >&2
    exit 1
  }
else
  bin="$DEMO_BIN"
fi
for file in corvane-host.exe WaveWriter.dll; do
  if [ ! -f "$bin/$file" ]; then
    echo "demo: $bin/$file is missing" >&2
    exit 1
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/wavewriter-demo.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT INT TERM
playlist="$scratch/playlist"
player="$scratch/player"
mkdir -p "$playlist" "$player" "$recordings"
recordings=$(cd "$recordings" && pwd)

echo "== Writing the sample playlist into $playlist"
python3 "$root/tools/make_tones.py" "$playlist" 3 >/dev/null || exit 1
set -- "$playlist/tone-44k-16bit-stereo.wav" "$playlist/tone-48k-24bit-stereo.wav" "$playlist/tone-22k-8bit-mono.wav"
for source in "$@"; do rm -f "$recordings/$(basename "$source")"; done

# The player's user has chosen recordings/ before: the folder is in WaveWriter.ini in the player's current
# directory, so the plug-in asks nothing (recordings/ is on wine's drive Z:, the Unix tree).
target="Z:$(printf '%s' "$recordings" | tr '/' '\\')\\"
printf '[WaveWriterOutput]\r\nTargetDirectory=%s\r\n' "$target" >"$player/WaveWriter.ini"

printf '%s\n' "== Playing it through WaveWriter.dll under wine (target folder $target)"
export WINEPREFIX="${WINEPREFIX:-$root/build/wine-prefix}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
xvfb-run -a sh -c '
  timeout 600 wineboot -i >/dev/null 2>&1
  cd "$1" && shift
  timeout 600 wine "$@"
  echo $? >"'"$scratch"'/status"' sh "$player" "$bin/corvane-host.exe" play --plugin "$bin/WaveWriter.dll" "$@" \
  2>"$scratch/stderr"
status=$(cat "$scratch/status" 2>/dev/null || echo 1)
# Wine's own notes about the Unix drive are noise here; the player's messages are not.
grep -v -e '^wine: Read access denied' -e '^X connection to' "$scratch/stderr" >&2
if [ "$status" != 0 ]; then
  echo "demo: corvane-host failed (exit status $status)" >&2
  exit 1
fi

echo
echo "== What recordings/ now holds, read back with Python's wave module"
python3 "$root/tools/wav_table.py" "$recordings" "$@"
result=$?
if [ $result = 0 ]; then
  echo "All three recordings are sample for sample equal to their sources."
else
  echo "demo: at least one recording differs from its source" >&2
fi
exit $result

#!/bin/sh
# Takes the pictures of the user's guide (docs/images/*.png) from the real program, so that they stay true when
# its texts change: the Windows build of WaveWriter.dll and corvane-host run under wine on a virtual X display,
# a user is played with xdotool, and each window is captured on its own.
#   warning.png         the warning box before a recording
#   folder-browser.png  the folder browser of the first recording, a folder picked
#   settings-page.png   the settings page as `corvane-host settings` shows it, with the folder just chosen
# Needs wine, xvfb-run, xdotool, ImageMagick's import and identify, and python3 (tools/ensure-deps.sh).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build="${WW_SCREENSHOT_BUILD:-$root/build/windows}"
images="$root/docs/images"
work="$root/build/screenshots"
export WINEPREFIX="$root/build/screenshots-wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
drive_c="$WINEPREFIX/drive_c"
# Bounds for every wait on the program, so a fault fails the script instead of hanging it.
window_wait=60
run_wait=120

say() { printf 'screenshots: %s\n' "$*"; }
fail() {
  printf 'screenshots: FAILED: %s\n' "$*" >&2
  exit 1
}

# Waits until a window whose title matches $1 is shown and drawn; prints its X id.
wait_window() {
  id=$(timeout "$window_wait" xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
  [ -n "$id" ] || fail "no window \"$1\" within $window_wait s (log: $work/$2)"
  # The window is mapped before wine has painted it; give the paint a moment.
  sleep 1.5
  printf '%s\n' "$id"
}

# Gives window $1 the keyboard (and so an active title bar): the display has no window manager to do it.
focus() {
  timeout 5 xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
  sleep 0.5
}

# Captures the window $1 alone into docs/images/$2, and checks that the picture holds a drawn window.
shoot() {
  focus "$1"
  geometry=$(xwininfo -id "$1" | sed -n 's/^ *Width: \([0-9]*\)/\1/p;s/^ *Height: \([0-9]*\)/\1/p' | tr '\n' x)
  import -window "$1" -strip -define png:exclude-chunks=date,time "$images/$2"
  size=$(identify -format '%wx%h' "$images/$2")
  [ "${size}x" = "$geometry" ] || fail "$2 is $size, but its window is ${geometry%x}"
  colours=$(identify -format '%k' "$images/$2")
  [ "$colours" -ge 8 ] || fail "$2 has only $colours colours: the window was not drawn"
  say "$2: $size, window \"$(xdotool getwindowname "$1")\""
}

# Presses keys in window $1.
press() {
  id=$1
  shift
  focus "$id"
  for key in "$@"; do
    xdotool key --clearmodifiers "$key"
    sleep 0.4
  done
}

# Waits for the background program $1 (a pid) to end; its exit status is the function's.
wait_program() {
  waited=0
  while kill -0 "$1" 2>/dev/null; do
    [ "$waited" -lt "$run_wait" ] || {
      kill "$1" 2>/dev/null || true
      fail "$2 did not end within $run_wait s (log: $work/$3)"
    }
    sleep 1
    waited=$((waited + 1))
  done
  wait "$1"
}

if [ "${1:-}" != --on-display ]; then
  for tool in wine xvfb-run xdotool xwininfo import identify python3; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (tools/ensure-deps.sh installs it)"
  done
  mkdir -p "$work" "$images" "$WINEPREFIX"
  cd "$root"
  if ! { { [ -f "$build/CMakeCache.txt" ] || cmake --preset windows -B "$build"; } &&
    cmake --build "$build" -j "${JOBS:-4}" --target WaveWriter corvane-host; } >"$work/build.log" 2>&1; then
    tail -n 30 "$work/build.log" >&2
    fail "the Windows build failed (all of it in $work/build.log)"
  fi
  exec xvfb-run -a -s "-screen 0 1024x768x24" sh "$0" --on-display
fi

# --- On the virtual display ----------------------------------------------------------------------------------
trap 'wineserver -k 2>/dev/null || true' EXIT
wineboot -i >/dev/null 2>&1
# Without a window manager wine draws the title bars itself, as Windows does.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
# Wine's own fonts (the title-bar buttons' glyphs among them), where its programs look for fonts first.
for font in /usr/share/wine/fonts/*.ttf; do [ -f "$font" ] && cp "$font" "$drive_c/windows/Fonts/"; done
# The pictures show a computer with one drive: wine's view of the Linux root is left out of the browser. The
# server reads the drives when it starts, so it starts again.
rm -f "$WINEPREFIX/dosdevices/z:"
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true

# A player's folder as a user has it: the program with the plug-in beside it, some music, a folder to record to.
rm -rf "$drive_c/WaveWriter" "$drive_c/Music" "$drive_c/Recordings"
mkdir -p "$drive_c/WaveWriter" "$drive_c/Music" "$drive_c/Recordings"
cp "$build/bin/corvane-host.exe" "$build/bin/WaveWriter.dll" "$drive_c/WaveWriter/"
python3 - "$drive_c/Music/Song.wav" <<'EOF'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as out:
    out.setnchannels(2)
    out.setsampwidth(2)
    out.setframerate(44100)
    out.writeframes(b"".join(struct.pack("<hh", int(8000 * math.sin(i / 20)), int(8000 * math.cos(i / 20)))
                             for i in range(44100)))
EOF
host='C:\WaveWriter\corvane-host.exe'
# The player's current directory holds WaveWriter.ini; none yet, so the first recording asks for a folder.
cd "$drive_c/WaveWriter"

# The first recording: the warning, then the folder browser.
wine "$host" play --interactive 'C:\Music\Song.wav' >"$work/play.log" 2>&1 &
play=$!
warning=$(wait_window "Corvane WAV Writer warning" play.log)
shoot "$warning" warning.png
press "$warning" Return
browser=$(wait_window "Browse for Folder" play.log)
# Open drive C: and pick the Recordings folder, as a user would with the keyboard.
press "$browser" Down Right R e c o r d i n g s
sleep 1
shoot "$browser" folder-browser.png
press "$browser" Return
wait_program "$play" "corvane-host play" play.log || fail "the recording failed (log: $work/play.log)"
[ -s "$drive_c/Recordings/Song.wav" ] || fail "the recording is not in C:\\Recordings (log: $work/play.log)"

# The settings page shows the folder the first recording saved in WaveWriter.ini.
grep -q 'TargetDirectory=C:\\Recordings\\' WaveWriter.ini || fail "WaveWriter.ini does not hold C:\\Recordings\\"
wine "$host" settings --interactive >"$work/settings.log" 2>&1 &
settings=$!
page=$(wait_window "Corvane settings - Output" settings.log)
shoot "$page" settings-page.png
press "$page" alt+F4
wait_program "$settings" "corvane-host settings" settings.log || fail "the settings page failed (log: $work/settings.log)"
say "written to $images"

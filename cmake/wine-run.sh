#!/bin/sh
# Runs one Windows program under wine: the Windows build's test emulator. The prefix belongs to the build
# tree and is prepared on first use; `wine-run.sh --prepare` only prepares it.
#
# Without an X display (ctest run by hand outside tools/run-windows-tests.sh) the program gets a virtual
# display of its own, since the tests show real windows.
set -u
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX="${WINEPREFIX:-$here/../build/wine-prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No prompt to download Mono or Gecko: nothing here needs them, and a prompt would hang a run with no user.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

ready_mark="$WINEPREFIX/.wavewriter-ready"

prepare_prefix() {
  [ -f "$ready_mark" ] && return 0
  mkdir -p "$(dirname "$WINEPREFIX")" || return 1
  # Test programs started in parallel may all find a fresh prefix: one of them prepares it, the others wait.
  (
    if command -v flock >/dev/null 2>&1; then
      flock -w 900 9 || { echo "wine-run.sh: timed out waiting for $WINEPREFIX.lock" >&2; exit 1; }
    fi
    [ -f "$ready_mark" ] && exit 0
    echo "wine-run.sh: preparing the wine prefix $WINEPREFIX (once)" >&2
    if ! timeout 600 wineboot -i >/dev/null 2>&1; then
      echo "wine-run.sh: wineboot failed or hung in $WINEPREFIX" >&2
      exit 1
    fi
    # With no window manager on the virtual display, wine waits two seconds for one every time a managed
    # window is hidden, so every dialog closed by a test would cost two seconds. Unmanaged windows do not wait.
    timeout 120 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 ||
      { echo "wine-run.sh: cannot configure $WINEPREFIX" >&2; exit 1; }
    touch "$ready_mark"
  ) 9>"$WINEPREFIX.lock"
}

if [ "${1:-}" = "--prepare" ]; then
  prepare_prefix
  exit $?
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WW_WINE_RUN_IN_XVFB:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  WW_WINE_RUN_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" sh "$0" "$@"
fi

# 125: could not run the program at all (not a failure of the program itself).
prepare_prefix || exit 125
# The first program of a session starts the prefix's system processes (services, the desktop), and they
# inherit its output. They outlive it, so ctest, reading that output, would wait for them until the wine
# server shuts them down. Start them here, from a program whose output goes nowhere; when they already run,
# this costs a fraction of a second.
wine cmd /c exit </dev/null >/dev/null 2>&1
exec wine "$@"

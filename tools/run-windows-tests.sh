#!/bin/sh
# Runs the Windows suites under wine, inside one virtual X display, with one warm wine server for the run.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${WINEPREFIX:-$root/build/wine-prefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
jobs=${JOBS:-2}
exec xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
  wineboot -i >/dev/null 2>&1
  wineserver -p 120
  ctest --preset windows -j "$1" "$2"
  rc=$?
  wineserver -k 2>/dev/null
  exit $rc' sh "$jobs" "${CTEST_ARGS:---no-tests=error}"

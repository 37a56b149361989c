#!/bin/sh
# Runs the Windows suites under wine: one virtual X display and one warm wine server for the whole run, in
# the build tree's own wine prefix (made on first use). Exits with ctest's code.
#
#   JOBS=n                  tests run in parallel (default 2)
#   WW_WINDOWS_BUILD=dir    a build folder other than the `windows` preset's
#   further arguments       passed on to ctest (e.g. -R platform_tests)
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${WINEPREFIX:-$root/build/wine-prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
jobs=${JOBS:-2}

missing=""
for tool in wine wineboot wineserver xvfb-run ctest; do
  command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
done
if [ -n "$missing" ]; then
  echo "run-windows-tests.sh: missing:$missing (make deps installs them)" >&2
  exit 2
fi

if [ -n "${WW_WINDOWS_BUILD:-}" ]; then
  set -- --test-dir "$WW_WINDOWS_BUILD" --output-on-failure "$@"
else
  set -- --preset windows "$@"
fi

# The inner script expands its own arguments.
# shellcheck disable=SC2016
exec xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
  runner=$1; jobs=$2; shift 2
  sh "$runner" --prepare || exit 1
  # The server stays 60 s after its last program, so the test programs share one instead of each starting
  # its own. (The wineserver wrapper of Debian puts -p0 first; the later option wins.)
  wineserver -p60
  ctest -j "$jobs" --no-tests=error "$@"
  rc=$?
  wineserver -k 2>/dev/null
  exit $rc' sh "$root/cmake/wine-run.sh" "$jobs" "$@"

#!/bin/sh
# Runs a Windows program under wine in the build's own prefix, quietly and without the Mono and Gecko
# prompts. The prefix is made on first use.
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX="${WINEPREFIX:-$here/../build/wine-prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec wine "$@"

#!/bin/sh
# Makes sure the tools of the build are on this machine. As root on Debian it installs what is missing;
# elsewhere it prints the one command to run and stops.
#
#   sh tools/ensure-deps.sh            what `make test` and `make demo` need
#   sh tools/ensure-deps.sh bench      ... and what `make bench` needs
#   sh tools/ensure-deps.sh package    ... and what `make dist` needs
#   sh tools/ensure-deps.sh pictures   ... and what `make screenshots` needs
#   sh tools/ensure-deps.sh diagrams   ... and what `make architecture` needs
set -e
need=""
have() { command -v "$1" >/dev/null 2>&1; }
have cmake || need="$need cmake"
have g++ || need="$need g++"
have make || need="$need make"
have python3 || need="$need python3"
[ -f /usr/src/googletest/CMakeLists.txt ] || need="$need googletest"
have i686-w64-mingw32-g++-posix || need="$need g++-mingw-w64-i686"
have i686-w64-mingw32-objdump || need="$need binutils-mingw-w64-i686"
have wine || need="$need wine"
[ -e /usr/lib/i386-linux-gnu/wine/i386-windows/kernel32.dll ] || need="$need wine32:i386"
have xvfb-run || need="$need xvfb"
have xauth || need="$need xauth"
# The Japanese locale of the wine tests (made with localedef when the system has none).
{ have localedef && [ -f /usr/share/i18n/locales/ja_JP ] && [ -e /usr/share/i18n/charmaps/UTF-8.gz ]; } ||
  need="$need locales"
# The end-to-end tests read what a killed player left with sox as well as with Python.
have sox || need="$need sox"
# The fuzzers: clang with its libFuzzer runtime.
have clang++ || need="$need clang"
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need="$need libclang-rt-dev"

for extra in "$@"; do
  case "$extra" in
    bench)
      [ -f /usr/include/benchmark/benchmark.h ] || need="$need libbenchmark-dev"
      have gnuplot || need="$need gnuplot-nox"
      ;;
    package)
      have zip || need="$need zip"
      have unzip || need="$need unzip"
      ;;
    pictures)
      have xdotool || need="$need xdotool"
      have xwininfo || need="$need x11-utils"
      have import || need="$need imagemagick"
      [ -f /usr/share/wine/fonts/marlett.ttf ] || need="$need fonts-wine"
      ;;
    diagrams)
      have dot || need="$need graphviz"
      ;;
    *) echo "ensure-deps: unknown set '$extra'" >&2; exit 2 ;;
  esac
done
[ -z "$need" ] && exit 0

line="dpkg --add-architecture i386 && apt-get update && apt-get install -y --no-install-recommends$need"
if [ "$(id -u)" = 0 ] && have apt-get; then
  echo "Installing:$need"
  dpkg --add-architecture i386
  apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $need >/dev/null
else
  echo "Missing:$need" >&2
  echo "Run as root: $line" >&2
  exit 1
fi

#!/usr/bin/env bash
# Runs a program of the Windows build under wine, headless:
#
#   tools/wineRun.sh [--prefix DIR] PROGRAM [ARGUMENT...]
#   tools/wineRun.sh [--prefix DIR] --init      only makes the prefix
#   tools/wineRun.sh [--prefix DIR] --wait      waits for the prefix's wine server to exit
#
# The wine prefix DIR (default: $WINEPREFIX, else build/windows/wine) is made on first use, under a
# lock, so that programs started in parallel (ctest -j) share one prefix. Wine runs without a
# display, without its debug channels, without the Mono and Gecko installers and without its crash
# debugger, so nothing waits for a dialog and a crash ends the program with a failing status at
# once. The program reads no standard input; its exit status is this script's.
set -euo pipefail

prefix=${WINEPREFIX:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/windows/wine}
if [ "${1:-}" = "--prefix" ]; then
  prefix=$2
  shift 2
fi
[ $# -ge 1 ] || { echo "usage: $0 [--prefix DIR] {PROGRAM [ARGUMENT...] | --init | --wait}" >&2; exit 2; }

wine=""
for candidate in wine64 /usr/lib/wine/wine64 wine; do
  if command -v "$candidate" >/dev/null 2>&1; then
    wine=$(command -v "$candidate")
    break
  fi
done
[ -n "$wine" ] || { echo "$0: wine is not installed (tools/setup.sh installs it)" >&2; exit 2; }

mkdir -p "$(dirname "$prefix")"
prefix=$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")
export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY

if [ "$1" = "--wait" ]; then
  [ -e "$prefix" ] || exit 0
  server=$(dirname "$wine")/wineserver
  [ -x "$server" ] || server=wineserver
  exec "$server" -w
fi

if [ ! -e "$prefix/.ready" ]; then
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -e "$prefix/.ready" ]; then
    # wineboot reports, among others, the 32-bit programs this 64-bit-only wine cannot start; its
    # output is shown only when it fails.
    if ! log=$("$wine" wineboot --init </dev/null 2>&1); then
      echo "$log" >&2
      echo "$0: wineboot --init failed for $prefix" >&2
      exit 2
    fi
    touch "$prefix/.ready"
  fi
  flock -u 9
  exec 9>&-
fi

[ "$1" != "--init" ] || exit 0
exec "$wine" "$@" </dev/null

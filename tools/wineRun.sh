#!/usr/bin/env bash
# Runs a program of the Windows build under wine, headless:
#
#   tools/wineRun.sh [--prefix DIR] PROGRAM [ARGUMENT...]
#   tools/wineRun.sh [--prefix DIR] --init      only makes the prefix
#   tools/wineRun.sh [--prefix DIR] --wait      waits for the prefix's wine server to exit
#   tools/wineRun.sh [--prefix DIR] --serve     makes the prefix and starts its wine server, kept
#                                               up for a minute after its last program
#   tools/wineRun.sh [--prefix DIR] --stop      stops the prefix's wine server and its programs
#
# The wine prefix DIR (default: $WINEPREFIX, else build/windows/wine) is made on first use, under a
# lock, so that programs started in parallel (ctest -j) share one prefix. Wine runs without a
# display, without its debug channels, without the Mono and Gecko installers and without its crash
# debugger, so nothing waits for a dialog and a crash ends the program with a failing status at
# once. The program reads no standard input; its exit status is this script's, and its standard
# output is passed on when it ends.
#
# Without --serve the wine server exits a few seconds after its last program, and a program started
# just then may fail to connect to it and end before it runs: a test run of many short programs
# keeps one server up with --serve and ends it with --stop.
set -euo pipefail

prefix=${WINEPREFIX:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/windows/wine}
if [ "${1:-}" = "--prefix" ]; then
  prefix=$2
  shift 2
fi
[ $# -ge 1 ] || { echo "usage: $0 [--prefix DIR] {PROGRAM [ARGUMENT...] | --init | --wait | --serve | --stop}" >&2; exit 2; }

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

server=$(dirname "$wine")/wineserver
[ -x "$server" ] || server=wineserver
if [ "$1" = "--wait" ] || [ "$1" = "--stop" ]; then
  [ -e "$prefix" ] || exit 0
  [ "$1" = "--wait" ] && exec "$server" -w
  exec "$server" -k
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
if [ "$1" = "--serve" ]; then
  # A server still lingering after an earlier program would refuse the new one; the new one must
  # hold none of the caller's pipes, or whoever reads them would wait for it.
  "$server" -w
  "$server" -p60 </dev/null >/dev/null 2>&1
  # The first program of a server starts wine's session processes, which live as long as the
  # server and keep that program's output open: start them here, on no pipe of anyone's.
  exec "$wine" wineboot </dev/null >/dev/null 2>&1
fi
# Under heavy load wine now and then ends a program with a failing status before the program has
# run at all. Every program run here prints before it can fail (a test program its banner first),
# so a failing run with no output at all is run once more; any other status is the program's.
output=$(mktemp)
trap 'rm -f "$output"' EXIT
for attempt in 1 2; do
  status=0
  "$wine" "$@" </dev/null >"$output" || status=$?
  if [ "$status" -eq 0 ] || [ -s "$output" ] || [ "$attempt" -eq 2 ]; then
    break
  fi
  echo "$0: wine ended $1 with status $status before it printed anything; running it once more" >&2
done
cat "$output"
exit "$status"

#!/usr/bin/env bash
# The plug-in exports plgFunction and nothing else, takes the array library from whichever host
# loads it (it names no host library it needs) and contains none of it.
set -euo pipefail
plugin=$1
hostLibrary=$2

fail() { echo "FAIL: $*" >&2; exit 1; }

defined=$(nm -D --defined-only "$plugin" | awk '{print $3}' | sort)
[ "$defined" = "plgFunction" ] || fail "exported symbols are: $(echo $defined)"

hostExports=$(nm -D --defined-only "$hostLibrary" | awk '{print $3}' | grep '^ov' | sort)
imports=$(nm -D --undefined-only "$plugin" | awk '{print $2}' | sed 's/@.*//' | sort)
for symbol in $imports; do
  case "$symbol" in
    ov*) echo "$hostExports" | grep -qx "$symbol" || fail "imports $symbol, which the host does not export" ;;
    _Unwind_*|__gxx_personality_v0|__cxa_*|_ITM_*|__gmon_start__) ;;
    *) fail "imports $symbol, which is neither the host's nor the runtime's" ;;
  esac
done
echo "$imports" | grep -qx ovCalloc || fail "does not import ovCalloc from the host"

if readelf -d "$plugin" | grep NEEDED | grep -q "$(basename "$hostLibrary")"; then
  fail "names the stand-in host as a library it needs"
fi
echo "plgFunction is the only export; imports: $(echo $imports)"

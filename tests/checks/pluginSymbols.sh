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
# Runtime symbols carry the version of the C or C++ runtime they come from, or are weak; every
# other import must be a function of the host's array library.
imports=$(nm -D --undefined-only "$plugin" | awk '$1 == "U" {print $2}' | sort)
for symbol in $imports; do
  case "$symbol" in
    *@GLIBC_*|*@GLIBCXX_*|*@CXXABI_*|*@GCC_*) ;;
    ov*) echo "$hostExports" | grep -qx "$symbol" || fail "imports $symbol, which the host does not export" ;;
    *) fail "imports $symbol, which is neither the host's nor the runtime's" ;;
  esac
done
imports=$(echo "$imports" | sed 's/@.*//')
echo "$imports" | grep -qx ovCalloc || fail "does not import ovCalloc from the host"

if readelf -d "$plugin" | grep NEEDED | grep -q "$(basename "$hostLibrary")"; then
  fail "names the stand-in host as a library it needs"
fi
echo "plgFunction is the only export; imports: $(echo $imports)"

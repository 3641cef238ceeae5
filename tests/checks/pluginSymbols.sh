#!/usr/bin/env bash
# The plug-in exports plgFunction and nothing else, takes the array library from whichever host
# loads it (it names no host library it needs) and contains none of it.
#
#   pluginSymbols.sh NM READELF PLUGIN HOST    (NM and READELF: tools for the binaries' machine)
set -euo pipefail
nm=$1
readelf=$2
plugin=$3
hostLibrary=$4

fail() { echo "FAIL: $*" >&2; exit 1; }
[ -n "$nm" ] && [ -n "$readelf" ] || fail "no nm or readelf"

defined=$("$nm" -D --defined-only "$plugin" | awk '{print $3}' | sort)
[ "$defined" = "plgFunction" ] || fail "exported symbols are: $(echo $defined)"

hostExports=$("$nm" -D --defined-only "$hostLibrary" | awk '{print $3}' | grep '^ov' | sort)
# Runtime symbols carry the version of the C or C++ runtime they come from, or are weak; every
# other import must be a function of the host's array library.
imports=$("$nm" -D --undefined-only "$plugin" | awk '$1 == "U" {print $2}' | sort)
# A plug-in built with sanitizers imports their runtime's functions, and takes the C and C++
# runtime functions the sanitizers intercept from there, without a version: only the array
# library's imports are checked then.
sanitized=false
if echo "$imports" | grep -qE '^__(asan|tsan|ubsan|sanitizer)_'; then
  sanitized=true
fi
for symbol in $imports; do
  case "$symbol" in
    *@GLIBC_*|*@GLIBCXX_*|*@CXXABI_*|*@GCC_*) ;;
    ov*) echo "$hostExports" | grep -qx "$symbol" || fail "imports $symbol, which the host does not export" ;;
    *) $sanitized || fail "imports $symbol, which is neither the host's nor the runtime's" ;;
  esac
done
imports=$(echo "$imports" | sed 's/@.*//')
echo "$imports" | grep -qx ovCalloc || fail "does not import ovCalloc from the host"

if "$readelf" -d "$plugin" | grep NEEDED | grep -q "$(basename "$hostLibrary")"; then
  fail "names the stand-in host as a library it needs"
fi
if $sanitized; then
  echo "plgFunction is the only export; array-library imports: $(echo "$imports" | grep '^ov' | tr '\n' ' ')(sanitized build)"
else
  echo "plgFunction is the only export; imports: $(echo $imports)"
fi

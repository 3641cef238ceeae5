#!/usr/bin/env bash
# The Windows plug-in exports plgFunction and nothing else, takes every function of the host's
# array library from the host's DLL and needs no DLL but that one and the system's own: the C++,
# GCC and thread runtimes are linked into it.
#
#   pluginImportsWindows.sh OBJDUMP PLUGIN.dll HOST.dll
set -euo pipefail
objdump=$1
plugin=$2
hostLibrary=$3

fail() { echo "FAIL: $*" >&2; exit 1; }

# The names in the export table: the lines "[  i] name" after the name pointer table's heading.
exportsOf() {
  "$objdump" -p "$1" | awk '
    /^\[Ordinal\/Name Pointer\] Table/ { inTable = 1; next }
    inTable && NF == 0 { inTable = 0 }
    inTable && /^\t\[ *[0-9]+\]/ { sub(/^\t\[ *[0-9]+\] /, ""); print }'
}

# "DLL symbol" for every import: the DLL Name lines and the hint/name lines under each.
importsOf() {
  "$objdump" -p "$1" | awk '
    /^\tDLL Name: / { dll = $3; print dll, "-"; next }
    /^\tvma:/ { next }
    dll != "" && NF == 0 { dll = "" }
    dll != "" && NF >= 3 { print dll, $3 }'
}

exports=$(exportsOf "$plugin" | sort)
[ "$exports" = "plgFunction" ] || fail "exported symbols are: $(echo $exports)"

hostName=$(basename "$hostLibrary")
hostExports=$(exportsOf "$hostLibrary" | sort)
imports=$(importsOf "$plugin")
[ -n "$imports" ] || fail "no import table read from $plugin"

dlls=$(echo "$imports" | awk '{print $1}' | sort -u)
for dll in $dlls; do
  lower=$(echo "$dll" | tr '[:upper:]' '[:lower:]')
  case "$lower" in
    "$(echo "$hostName" | tr '[:upper:]' '[:lower:]')") ;;
    kernel32.dll|msvcrt.dll|api-ms-win-crt-*.dll) ;;
    *) fail "needs $dll, which is neither the host's DLL nor one of the system's" ;;
  esac
done

fromHost=$(echo "$imports" | awk -v host="$hostName" 'tolower($1) == tolower(host) && $2 != "-" {print $2}' | sort)
for symbol in $fromHost; do
  case "$symbol" in
    ov*) echo "$hostExports" | grep -qx "$symbol" || fail "imports $symbol, which $hostName does not export" ;;
    *) fail "imports $symbol from $hostName, which is not a function of the array library" ;;
  esac
done
echo "$fromHost" | grep -qx ovCalloc || fail "does not import ovCalloc from $hostName"
if echo "$imports" | awk '$2 ~ /^ov/ {print $1}' | grep -qvix "$hostName"; then
  fail "takes an array-library function from another DLL than $hostName"
fi

echo "plgFunction is the only export; DLLs: $(echo $dlls); from $hostName: $(echo $fromHost)"

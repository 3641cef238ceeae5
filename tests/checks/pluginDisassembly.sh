#!/usr/bin/env bash
# Reads the disassembly of a built binary and fails on code that could round differently from the
# scalar walk or fault on a processor without AVX:
#   fused   any fused multiply-add (FMA3 or FMA4, packed or scalar) anywhere in the code;
#   vex     a VEX-encoded instruction in a function outside the AVX2 lane kernels, which only run
#           where the processor has AVX2.
# Usage: pluginDisassembly.sh fused|vex OBJDUMP BINARY
set -euo pipefail
mode=$1
objdump=$2
binary=$3

[ -n "$objdump" ] || { echo "FAIL: no objdump" >&2; exit 1; }
listing=$(mktemp)
trap 'rm -f "$listing"' EXIT
"$objdump" -d --no-show-raw-insn "$binary" > "$listing"

instructions=$(grep -cE '^ *[0-9a-f]+:' "$listing" || true)
[ "$instructions" -gt 0 ] || { echo "FAIL: no instructions in $binary" >&2; exit 1; }

case "$mode" in
  fused)
    found=$(grep -E '^ *[0-9a-f]+:[[:space:]]+vfn?m(add|sub)[a-z0-9]*([[:space:]]|$)' "$listing" ||
            true)
    if [ -n "$found" ]; then
      echo "FAIL: fused multiply-adds in $binary:" >&2
      echo "$found" | head -20 >&2
      exit 1
    fi
    echo "no fused multiply-add among $instructions instructions"
    ;;
  vex)
    # Functions are the "<name>:" labels; the AVX2 units' functions all carry the avx2 namespace
    # in their mangled names.
    found=$(awk '
      /^[0-9a-f]+ <.*>:$/ { name = $2; next }
      /^ *[0-9a-f]+:/ {
        split($0, parts, "\t")
        mnemonic = parts[2]
        sub(/ .*/, "", mnemonic)
        if (mnemonic ~ /^v/ && name !~ /4[aA]vx2/) { print name ": " mnemonic }
      }' "$listing" | sort -u)
    if [ -n "$found" ]; then
      echo "FAIL: VEX instructions outside the AVX2 lane kernels in $binary:" >&2
      echo "$found" | head -20 >&2
      exit 1
    fi
    echo "VEX instructions only in the AVX2 lane kernels ($instructions instructions read)"
    ;;
  *)
    echo "usage: $0 fused|vex OBJDUMP BINARY" >&2
    exit 2
    ;;
esac

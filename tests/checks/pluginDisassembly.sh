#!/usr/bin/env bash
# Reads the disassembly of a built binary and fails on code that could round differently from the
# scalar walk or fault on a processor without AVX:
#   fused   any fused multiply-add anywhere in the code: on x86-64 FMA3 (VEX and EVEX, every
#           register width) or FMA4, packed or scalar, and the AVX-512 fused forms of other
#           element types; on AArch64 the scalar fmadd, fmsub, fnmadd and fnmsub, the vector fmla
#           and fmls (and the SVE and widening forms) and the complex fcmla;
#   vex     (x86-64 only) a VEX- or EVEX-encoded instruction in a function outside the AVX2 and
#           AVX-512 lane kernels, which only run where the processor has those instructions;
#   aligned (x86-64 Windows) an aligned move of a 32- or 64-byte register: the Windows stack is
#           only 16-byte aligned, so such a move of a spilled register may fault.
# Usage: pluginDisassembly.sh fused|vex|aligned OBJDUMP BINARY (OBJDUMP: one that reads BINARY's
# machine code)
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

# The mnemonics of fused multiply-adds and of plain multiplies, by the format objdump reads.
format=$(sed -n 's/.*file format //p' "$listing" | head -1)
case "$format" in
  *x86-64*)
    # vfmadd*, vfmsub*, vfnmadd*, vfnmsub*, vfmaddsub*, vfmsubadd* in every encoding and width
    # (objdump names the registers, not the width, in the operands), the four-iteration
    # v4fmadd* and v4fnmadd*, and the complex vfmaddc* and vfcmaddc*.
    fusedPattern='v4?fn?m(add|sub)[a-z0-9]*|vfc?maddc[a-z0-9]*'
    multiplyPattern='v?mul[sp]d'
    # The AVX-512 lanes' 512-bit registers: the fused check covers their unit.
    widestRegister='%zmm'
    ;;
  *aarch64*)
    fusedPattern='fn?m(add|sub|ad|sb|la|ls)|fml[as]l2?|fcmla|bfml[a-z]*'
    multiplyPattern='fmul'
    widestRegister=''
    ;;
  *) echo "FAIL: no mnemonics known for the file format '$format' of $binary" >&2; exit 1 ;;
esac
mnemonicIs() { grep -E "^ *[0-9a-f]+:[[:space:]]+($1)([[:space:]]|\$)" "$listing" || true; }

case "$mode" in
  fused)
    found=$(mnemonicIs "$fusedPattern")
    if [ -n "$found" ]; then
      echo "FAIL: $(echo "$found" | wc -l) fused multiply-adds in $binary:" >&2
      echo "$found" | head -20 >&2
      exit 1
    fi
    # The plug-in multiplies: finding none would mean the listing is not read as this expects.
    multiplies=$(mnemonicIs "$multiplyPattern" | wc -l)
    [ "$multiplies" -gt 0 ] || { echo "FAIL: no multiply read in $binary" >&2; exit 1; }
    wide=0
    if [ -n "$widestRegister" ]; then
      wide=$(grep -cF "$widestRegister" "$listing" || true)
      [ "$wide" -gt 0 ] || { echo "FAIL: no $widestRegister register read in $binary" >&2; exit 1; }
    fi
    echo "no fused multiply-add among $instructions instructions ($format, $multiplies multiplies," \
         "$wide on ${widestRegister:-no widest} registers)"
    ;;
  vex)
    # Functions are the "<name>:" labels; the AVX2 and AVX-512 units' functions all carry their
    # namespace or their target's tag (avx2 or Avx2, avx512 or Avx512) in their mangled names.
    found=$(awk '
      /^[0-9a-f]+ <.*>:$/ { name = $2; next }
      /^ *[0-9a-f]+:/ {
        split($0, parts, "\t")
        mnemonic = parts[2]
        sub(/ .*/, "", mnemonic)
        if (mnemonic ~ /^v/ && name !~ /4[aA]vx2|6[aA]vx512/) { print name ": " mnemonic }
      }' "$listing" | sort -u)
    if [ -n "$found" ]; then
      echo "FAIL: VEX or EVEX instructions outside the AVX2 and AVX-512 lane kernels in $binary:" >&2
      echo "$found" | head -20 >&2
      exit 1
    fi
    echo "VEX and EVEX instructions only in the AVX2 and AVX-512 lane kernels ($instructions instructions read)"
    ;;
  aligned)
    found=$(grep -E "^ *[0-9a-f]+:[[:space:]]+(vmova(p[sd]|dq(a|a32|a64)?)|vmovnt(p[sd]|dqa?))[[:space:]].*%[yz]mm" \
      "$listing" || true)
    if [ -n "$found" ]; then
      echo "FAIL: $(echo "$found" | wc -l) aligned moves of 32- or 64-byte registers in $binary:" >&2
      echo "$found" | head -20 >&2
      exit 1
    fi
    # Moves of the wide registers are there, unaligned: finding none would mean the listing is
    # not read as this expects.
    unaligned=$(grep -cE "^ *[0-9a-f]+:[[:space:]]+vmovu(p[sd]|dq[a-z0-9]*)[[:space:]].*%[yz]mm" "$listing" || true)
    [ "$unaligned" -gt 0 ] || { echo "FAIL: no unaligned wide move read in $binary" >&2; exit 1; }
    echo "no aligned move of a 32- or 64-byte register among $instructions instructions" \
         "($unaligned unaligned ones)"
    ;;
  *)
    echo "usage: $0 fused|vex|aligned OBJDUMP BINARY" >&2
    exit 2
    ;;
esac

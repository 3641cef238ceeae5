#!/usr/bin/env bash
# Installs a build into a fresh prefix and uses it the way an outside project does: a CMake project
# of its own (tests/installed), on its compiler's default C++ standard, finds the package foldfir,
# links foldfir::standin and runs a call of the installed plug-in. Then the installed foldfir-digest,
# which finds the installed stand-in host by itself, must give the build's own digest of the
# installed plug-in.
#
#   installedPackage.sh BUILD_DIR CONSUMER_SOURCE_DIR GENERATOR CXX_COMPILER
set -euo pipefail
build=$1
consumer=$2
generator=$3
compiler=$4

fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

# Runs a command with its output in a log, shown only when it fails.
quietly() {
  "$@" >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "$*"; }
}

quietly cmake --install "$build" --prefix "$prefix"
if grep -rlF "$build" "$prefix" --include='*.cmake' >"$work/leaks"; then
  fail "the installed package files name the build tree: $(cat "$work/leaks")"
fi

quietly cmake -S "$consumer" -B "$work/consumer" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_PREFIX_PATH="$prefix"
quietly cmake --build "$work/consumer"
"$work/consumer/foldfir_consumer"

plugin=$(find "$prefix" -name 'foldfir.so' -type f)
[ -n "$plugin" ] || fail "no foldfir.so installed under $prefix"
installed=$(FOLDFIR_PLUGIN=$plugin "$prefix/bin/foldfir-digest")
built=$(FOLDFIR_PLUGIN=$plugin "$build/tools/foldfir-digest")
[ "$installed" = "$built" ] || fail "installed foldfir-digest: $installed, the build's: $built"
echo "installed foldfir-digest on the installed plug-in: $installed"

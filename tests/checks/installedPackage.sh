#!/usr/bin/env bash
# Installs a build into a fresh prefix and uses it the way an outside project does: a CMake project
# of its own (tests/installed), on its compiler's default C++ standard, finds the package foldfir,
# links foldfir::standin and runs a call of the plug-in that the installed stand-in host's
# defaultPluginPath() names, which must be the installed one.
#
# Then the prefix is moved to another folder and the installed foldfir-digest and foldfir-demo are
# run from there without FOLDFIR_PLUGIN: the loader's log must show that they loaded the moved
# stand-in host and plug-in and nothing from the build tree, and the digest must be the build's own.
# No installed file may name the build tree.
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
# Binaries too: a path compiled into one is there as the same bytes. Any file of the build tree is
# named by the tree's path and a separator; the compiler maps the tree's path in what it writes
# itself (cmake/Reproducible.cmake), and an installed program's run path is rewritten.
if grep -rlF -- "$build/" "$prefix" >"$work/leaks"; then
  fail "installed files name the build tree $build: $(tr '\n' ' ' <"$work/leaks")"
fi

quietly cmake -S "$consumer" -B "$work/consumer" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_PREFIX_PATH="$prefix"
quietly cmake --build "$work/consumer"
env -u FOLDFIR_PLUGIN "$work/consumer/foldfir_consumer"

# A program that found anything by the path it was installed at, or by the build's, fails here or
# shows it in the loader's log.
mkdir "$work/elsewhere"
moved=$work/elsewhere/foldfir-moved
mv "$prefix" "$moved"
plugin=$(find "$moved" -name 'foldfir.so' -type f)
standin=$(find "$moved" -name 'libovhost.so' -type f)
[ -n "$plugin" ] || fail "no foldfir.so installed"
[ -n "$standin" ] || fail "no libovhost.so installed"
buildTree=$(realpath -e "$build")

# Runs an installed program of the moved prefix without FOLDFIR_PLUGIN, its standard output in
# $work/NAME.out, and checks what the loader's log says it loaded, each object by its real path.
runMoved() {
  local name=$1
  shift
  env -u FOLDFIR_PLUGIN LD_DEBUG=files LD_DEBUG_OUTPUT="$work/$name.loader" \
    "$moved/bin/$name" "$@" >"$work/$name.out" 2>"$work/$name.err" ||
    { cat "$work/$name.err" >&2; fail "moved $name $*"; }
  local loaded
  loaded=$(sed -n -e 's/.*calling init: \(\/.*\)$/\1/p' \
                  -e 's/.*file=\(\/[^ ]*\) .*dynamically loaded by.*/\1/p' "$work/$name.loader".* |
           sort -u | xargs -r -d '\n' realpath -e | sort -u)
  for wanted in "$standin" "$plugin"; do
    grep -qxF -- "$(realpath -e "$wanted")" <<<"$loaded" ||
      fail "moved $name did not load $wanted; it loaded: $(tr '\n' ' ' <<<"$loaded")"
  done
  if grep -F -- "$buildTree/" <<<"$loaded" >"$work/fromBuild"; then
    fail "moved $name loaded from the build tree: $(tr '\n' ' ' <"$work/fromBuild")"
  fi
  echo "moved $name loaded $plugin"
}

runMoved foldfir-digest
installed=$(cat "$work/foldfir-digest.out")
built=$(env -u FOLDFIR_PLUGIN "$build/tools/foldfir-digest")
[ "$installed" = "$built" ] || fail "moved foldfir-digest: $installed, the build's: $built"
echo "moved foldfir-digest on its own plug-in: $installed, as the build's"

# The demo fails when its blocked stream is not bit-exact with one call.
runMoved foldfir-demo --seconds 0.05 --block 64 --taps 31 --channels 2
head -n 1 "$work/foldfir-demo.out"

#!/usr/bin/env bash
# Builds foldfir and runs every test suite, as a sequence of named steps. Stops at the first step
# that fails and exits non-zero, naming it.
#
#   tools/test.sh            every step, in order
#   tools/test.sh STEP...    only the steps named, in the order given
#   tools/test.sh --list     the step names
#
# A new suite is a function step_NAME and its NAME in the steps array.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

steps=(setup configure build lint ctest python asan tsan fuzz windows arm64)

jobs=$(nproc 2>/dev/null || echo 2)

step_setup() { tools/setup.sh; }
step_configure() { cmake --preset default; }
step_build() { cmake --build --preset default --parallel "$jobs"; }
step_lint() { tools/lint.sh; }
step_ctest() { ctest --preset default --parallel "$jobs"; }
# The Python package's tests and examples (python/pytest.ini), on the package this build assembles
# (build/default/python/foldfir) and its reference_cases; one of them installs the package with
# pip into a new virtual environment. A run that collects no test exits 5 and fails the step like
# any other failure.
step_python() {
  cmake --build --preset default --target foldfir_python_package reference_cases --parallel "$jobs"
  /usr/bin/python3 -m pytest -q python
}
# The Windows DLL, cross-built with mingw-w64 (build/windows), and its suites under wine; then
# foldfir-digest of this Linux build and of the Windows build, which must print the same digest:
# the DLL computes the same bits.
step_windows() {
  cmake --preset windows
  cmake --build --preset windows --parallel "$jobs"
  build_linux_digest
  # One wine server for every program of the step, stopped however the step ends.
  tools/wineRun.sh --prefix build/windows/wine --serve
  local status=0
  windows_checks || status=$?
  tools/wineRun.sh --prefix build/windows/wine --stop || true
  return "$status"
}

# The Windows suite under wine, then the DLL's digest against the Linux plug-in's. Called in a
# condition, where errexit does not apply, so every command returns on failure itself.
windows_checks() {
  ctest --preset windows --parallel "$jobs" || return
  local windows
  windows=$(tools/wineRun.sh --prefix build/windows/wine build/windows/bin/foldfir-digest.exe \
    | tr -d '\r') || return
  same_digest Windows "$windows"
}

# The 64-bit ARM build, cross-built with Debian's aarch64 compilers (build/arm64), and its suites
# under qemu's user-mode emulation; then its foldfir-digest under qemu, which must print this Linux
# build's digest: the NEON lanes compute the same bits.
step_arm64() {
  cmake --preset arm64
  cmake --build --preset arm64 --parallel "$jobs"
  build_linux_digest
  ctest --preset arm64 --parallel "$jobs"
  local arm64
  arm64=$(tools/arm64Run.sh build/arm64/tools/foldfir-digest)
  same_digest AArch64 "$arm64"
}

# foldfir-digest of the default build, which the cross builds' digests are compared with.
build_linux_digest() {
  [ -f build/default/CMakeCache.txt ] || cmake --preset default
  cmake --build --preset default --target foldfir_digest --parallel "$jobs"
}

# Prints the default build's digest beside another build's and fails when the two differ.
#   same_digest BUILD DIGEST
same_digest() {
  local linux
  linux=$(build/default/tools/foldfir-digest) || return
  printf '%-9s%s\n' "Linux:" "$linux" "$1:" "$2"
  if [ "$linux" != "$2" ]; then
    echo "the $1 build's digest differs from the Linux plug-in's" >&2
    return 1
  fi
}
# The suites again, built with AddressSanitizer and UndefinedBehaviorSanitizer (plug-in and
# stand-in host included), then with ThreadSanitizer (without the soak).
step_asan() {
  cmake --preset asan
  cmake --build --preset asan --parallel "$jobs"
  ctest --preset asan --parallel "$jobs"
}
step_tsan() {
  cmake --preset tsan
  cmake --build --preset tsan --parallel "$jobs"
  ctest --preset tsan --parallel "$jobs"
}
# The fuzz target for a minute (FOLDFIR_FUZZ_SECONDS), from a copy of the seed corpus so that
# fuzz/corpus stays as it is. A wrong result, a leak or a sanitizer report aborts it and fails the
# step; its log and the input that failed stay in build/fuzz/run.
step_fuzz() {
  cmake --preset fuzz
  cmake --build --preset fuzz --parallel "$jobs"
  local run=build/fuzz/run
  rm -rf "$run"
  mkdir -p "$run/corpus"
  cp fuzz/corpus/* "$run/corpus/"
  if ! build/fuzz/fuzz/filterCallFuzzer -max_total_time="${FOLDFIR_FUZZ_SECONDS:-60}" \
      -timeout=10 -print_final_stats=1 -artifact_prefix="$run/" "$run/corpus" >"$run/log" 2>&1; then
    tail -n 60 "$run/log"
    return 1
  fi
  grep -E '^#[0-9]+[[:space:]]+DONE|^stat::' "$run/log"
}

current=""
report_failure() {
  local rc=$?
  if [ "$rc" -ne 0 ] && [ -n "$current" ]; then
    echo "test.sh: step '$current' failed (exit $rc)" >&2
  fi
}
trap report_failure EXIT

run_step() {
  current=$1
  local start=$SECONDS
  echo "==> $current"
  "step_$current"
  echo "==> $current: ok ($((SECONDS - start)) s)"
  current=""
}

if [ "${1:-}" = "--list" ]; then
  printf '%s\n' "${steps[@]}"
  exit 0
fi

selected=("$@")
[ ${#selected[@]} -gt 0 ] || selected=("${steps[@]}")
for name in "${selected[@]}"; do
  if ! declare -F "step_$name" >/dev/null; then
    echo "test.sh: no step '$name' (steps: ${steps[*]})" >&2
    exit 2
  fi
done
for name in "${selected[@]}"; do
  run_step "$name"
done
echo "test.sh: all steps passed (${selected[*]})"

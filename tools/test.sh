#!/usr/bin/env bash
# Builds foldfir and runs every test suite, as a sequence of named steps. Each step's output goes to
# its log, build/logs/STEP.log; the console shows one line per step (its status, its time and the
# closing lines of its test runners) and at the end a summary of every step. The first step that
# fails stops the run: the tail of its log is printed and the exit status is non-zero.
#
#   tools/test.sh            every step, in order
#   tools/test.sh STEP...    only the steps named, in the order given
#   tools/test.sh --list     the step names
#
# FOLDFIR_JOBS caps the parallel build and test jobs (default: one per processor). A new suite is a
# function step_NAME and its NAME in the steps array.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "${BASH_SOURCE[0]}")/.."

steps=(setup configure build lint ctest scripts python asan tsan fuzz windows arm64 package)

jobs=${FOLDFIR_JOBS:-$(nproc 2>/dev/null || echo 2)}
# The parallel jobs of every build and test run, the workflow presets' included.
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs
logs=build/logs

step_setup() { tools/setup.sh; }
step_configure() { cmake --preset default; }
step_build() { cmake --build --preset default; }
step_lint() { tools/lint.sh; }
step_ctest() { ctest --preset default; }
# This script and tools/package.sh, run on a scratch copy of the checkout with one test made to
# fail: both must exit non-zero and name the test (tests/checks/scriptsReportFailures.sh).
step_scripts() { FOLDFIR_JOBS=$jobs tests/checks/scriptsReportFailures.sh; }
# The Python package's tests and examples (python/pytest.ini), on the package this build assembles
# (build/default/python/foldfir) and its reference_cases; one of them installs the package with
# pip into a new virtual environment. A run that collects no test exits 5 and fails the step like
# any other failure.
step_python() {
  cmake --build --preset default --target foldfir_python_package reference_cases
  /usr/bin/python3 -m pytest -q python
}
# The suites again, built with AddressSanitizer and UndefinedBehaviorSanitizer (plug-in and
# stand-in host included), then with ThreadSanitizer (without the soak): each a workflow preset
# that configures, builds and tests.
step_asan() { cmake --workflow --preset asan; }
step_tsan() { cmake --workflow --preset tsan; }
# The Windows DLL, cross-built with mingw-w64 (build/windows), and its suites under wine (on one
# wine server, which the suites' fixture starts and stops); then its foldfir-digest, which must
# print the Linux build's digest: the DLL computes the same bits.
step_windows() {
  cmake --workflow --preset windows
  same_digest Windows tools/wineRun.sh --prefix build/windows/wine build/windows/bin/foldfir-digest.exe
}
# The 64-bit ARM build, cross-built with Debian's aarch64 compilers (build/arm64), and its suites
# under qemu's user-mode emulation; then its foldfir-digest under qemu, which must print the Linux
# build's digest: the NEON lanes compute the same bits.
step_arm64() {
  cmake --workflow --preset arm64
  same_digest AArch64 tools/arm64Run.sh build/arm64/tools/foldfir-digest
}

# Runs another build's foldfir-digest (the command after BUILD) and prints its digest beside the
# default Linux build's, which it builds if need be; fails when the two differ.
#   same_digest BUILD COMMAND...
same_digest() {
  local build=$1 linux other
  shift
  [ -f build/default/CMakeCache.txt ] || cmake --preset default
  cmake --build --preset default --target foldfir_digest
  linux=$(build/default/tools/foldfir-digest)
  other=$("$@" | tr -d '\r')
  printf '%-9s%s\n' "Linux:" "$linux" "$build:" "$other"
  if [ "$linux" != "$other" ]; then
    echo "the $build build's digest differs from the Linux plug-in's" >&2
    return 1
  fi
}
# The fuzz target for a minute (FOLDFIR_FUZZ_SECONDS), from a copy of the seed corpus so that
# fuzz/corpus stays as it is. A wrong result, a leak or a sanitizer report aborts it and fails the
# step; its log and the input that failed stay in build/fuzz/run.
step_fuzz() {
  cmake --workflow --preset fuzz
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

# The release archives, made twice by tools/package.sh --skip-tests (the steps before built and
# tested every platform) from two copies of this checkout at different paths: each run checks its
# archives, their plug-ins' digests among them, and the two runs' archives must be byte-identical.
step_package() {
  local work status=0
  work=$(mktemp -d)
  package_twice "$work" || status=$?
  # The copies' wine servers, if any still runs: they would outlive the folder.
  for copy in "$work"/*/*; do
    if [ -d "$copy/build/windows/wine" ]; then
      tools/wineRun.sh --prefix "$copy/build/windows/wine" --stop || true
    fi
  done
  rm -rf "$work"
  return "$status"
}

# Called in a condition, where errexit does not apply, so every command returns on failure itself.
package_twice() {
  local first=$1/first/foldfir second=$1/second-copy/foldfir-again copy file
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) || return
  export SOURCE_DATE_EPOCH
  for copy in "$first" "$second"; do
    mkdir -p "$copy"
    tools/copyCheckout.sh "$copy" || return
    echo "==> tools/package.sh --skip-tests in $copy"
    FOLDFIR_JOBS=$jobs "$copy/tools/package.sh" --skip-tests || return
  done
  [ "$(ls "$first/dist")" = "$(ls "$second/dist")" ] || {
    echo "the two runs wrote different files: $(ls "$first/dist") and $(ls "$second/dist")" >&2
    return 1
  }
  local differing=()
  for file in "$first"/dist/*; do
    cmp -s "$file" "$second/dist/${file##*/}" || differing+=("${file##*/}")
  done
  if [ ${#differing[@]} -gt 0 ]; then
    echo "the two runs' files differ: ${differing[*]}" >&2
    return 1
  fi
  echo "archives identical in both copies: $(ls "$first/dist" | grep -vx SHA256SUMS | paste -sd ' ')"
}

# The closing lines of a step's test runners and checks, for its line on the console.
closing_lines() {
  grep -hE '^[0-9]+% tests passed|^[0-9]+ (passed|failed)|^lint: |^#[0-9]+[[:space:]]+DONE|^[A-Za-z0-9]+: +digest|^archives identical|^scripts: ' \
    "$1" | sed -E 's/[[:space:]]+/ /g' | paste -sd ';' | sed 's/;/; /g' || true
}

# The output of the tests that failed in a step's ctest runs (the presets print it after the
# test's line), which the log's tail may no longer hold.
failed_tests() {
  if grep -qE '\*\*\*(Failed|Exception|Timeout|Not Run)' "$1"; then
    echo "---- the tests that failed, from $1"
    awk '/\*\*\*(Failed|Exception|Timeout|Not Run)/ { shown = 1; print; next }
         shown && /^ *([0-9]+\/[0-9]+ Test +#|Start +[0-9]+:)/ { shown = 0 }
         shown' "$1" | head -n 150 || true
  fi
}

# The names of the tests that a step's ctest runs list as failed: the first ten, separated by
# commas, and how many more there are.
failed_test_names() {
  awk '/^The following tests FAILED:/ { on = 1; next }
       on && /^[[:space:]]+[0-9]+ - / { sub(/^[[:space:]]+[0-9]+ - /, ""); sub(/ \([A-Za-z ]+\)$/, "");
                                        if (++count <= 10) names = names (count > 1 ? ", " : "") $0
                                        next }
       { on = 0 }
       END { if (count > 10) names = names " and " count - 10 " more"; print names }' "$1" || true
}

names=()
statuses=()
seconds=()

# Runs one step with its output in its log, records its status and prints its line. It must not be
# called in a condition: errexit, which ends a step at its first failing command, would not apply
# inside the step either.
run_step() {
  local name=$1 log=$logs/$1.log start=$SECONDS status
  printf '==> %-10s' "$name"
  set +e
  ( set -e; "step_$name" ) >"$log" 2>&1 </dev/null
  status=$?
  set -e
  names+=("$name")
  seconds+=($((SECONDS - start)))
  if [ "$status" -eq 0 ]; then
    statuses+=(ok)
  else
    statuses+=(FAILED)
  fi
  printf ' %-6s %5d s  %s\n' "${statuses[-1]}" "${seconds[-1]}" "$(closing_lines "$log")" |
    sed 's/ *$//'
}

summary() {
  local i name passed=0 failed=0 skipped=0
  echo "test.sh: summary (logs in $logs/)"
  for i in "${!names[@]}"; do
    printf '  %-10s %-6s %5d s\n' "${names[i]}" "${statuses[i]}" "${seconds[i]}"
    if [ "${statuses[i]}" = ok ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  done
  for name in "${selected[@]:${#names[@]}}"; do
    printf '  %-10s not run\n' "$name"
    skipped=$((skipped + 1))
  done
  echo "steps: $passed passed, $failed failed, $skipped skipped"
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
mkdir -p "$logs"
for name in "${selected[@]}"; do
  run_step "$name"
  if [ "${statuses[-1]}" != ok ]; then
    failed_tests "$logs/$name.log"
    echo "---- the last 60 lines of $logs/$name.log"
    tail -n 60 "$logs/$name.log"
    echo "----"
    summary
    failed=$(failed_test_names "$logs/$name.log")
    echo "test.sh: step '$name' failed${failed:+; failed tests: $failed}" >&2
    exit 1
  fi
done
summary

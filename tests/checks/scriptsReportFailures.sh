#!/usr/bin/env bash
# The test command and the release script must fail, and name what failed, when a test fails. On a
# scratch copy of this checkout with one test added that always fails:
#   - tools/test.sh configure build ctest must exit non-zero and name the step and the test;
#   - tools/package.sh, whose first platform's suites hold the test, must exit non-zero, name the
#     test, and leave no SHA256SUMS behind.
# Each run's closing lines are printed. FOLDFIR_JOBS caps the copy's parallel jobs.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copy=$work/foldfir
tools/copyCheckout.sh "$copy"
cat >>"$copy/tests/CMakeLists.txt" <<'CMAKE'
add_test(NAME deliberately_failing_check COMMAND ${CMAKE_COMMAND} -E false)
CMAKE

# Runs a command of the copy with a time limit, its output in LOG; sets status to its exit status.
run_in_copy() {
  local log=$1
  shift
  status=0
  (cd "$copy" && FOLDFIR_JOBS=${FOLDFIR_JOBS:-} SOURCE_DATE_EPOCH=0 timeout -k 10 1500 "$@") \
    >"$log" 2>&1 </dev/null || status=$?
  echo "---- $* (exit status $status), its last lines:"
  tail -n 6 "$log"
  [ "$status" -ne 124 ] && [ "$status" -ne 137 ] || fail "$* ran out of time"
}

run_in_copy "$work/test.out" tools/test.sh configure build ctest
[ "$status" -ne 0 ] || fail "tools/test.sh exited 0 over a failing test"
grep -qE "^test.sh: step 'ctest' failed; failed tests: (.*, )?deliberately_failing_check" "$work/test.out" ||
  fail "tools/test.sh did not name the failed step and test"
grep -qE '^==> ctest +FAILED' "$work/test.out" || fail "tools/test.sh's ctest line does not say FAILED"

run_in_copy "$work/package.out" tools/package.sh
[ "$status" -ne 0 ] || fail "tools/package.sh exited 0 over a failing test"
grep -qE "^package.sh: the default suites failed: (.*, )?deliberately_failing_check" "$work/package.out" ||
  fail "tools/package.sh did not name the failed suite and test"
[ ! -e "$copy/dist/SHA256SUMS" ] || fail "tools/package.sh wrote SHA256SUMS over a failing test"
if grep -qF '==> windows-x86_64' "$work/package.out"; then
  fail "tools/package.sh went on to the next platform after a failing suite"
fi
echo "scripts: tools/test.sh and tools/package.sh both failed on the failing test and named it"

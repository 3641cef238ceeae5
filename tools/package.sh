#!/usr/bin/env bash
# Makes a release: builds and tests every platform the project builds, then writes to dist/ one
# archive per platform, foldfir-VERSION-PLATFORM.tar.gz (.zip for Windows), each holding the
# plug-in, a short user README, LICENSE and CHANGELOG.md, and dist/SHA256SUMS for the archives.
#
#   tools/package.sh                  build and test every platform, then package the work tree
#   tools/package.sh --skip-tests     build only the plug-ins and the digest programs that check
#                                     them, run no suite (for a tree whose suites have run already)
#   tools/package.sh --release VERSION
#                                     rebuild a published release into dist/ and compare its sums
#                                     with CHANGELOG.md's (tools/release/rebuildRelease.sh)
#
# Its jobs live in tools/release/: the user README (userReadme.sh), the archives (archive.sh) and
# the check of each archive (checkArchive.sh). Two runs from the same commit give byte-identical
# archives wherever the checkout lies: the binaries are built with mapped paths
# (cmake/Reproducible.cmake), and every archive member has the commit's time (SOURCE_DATE_EPOCH,
# taken from git unless it is set). Every archive is checked once written, and all platforms'
# plug-ins must give one digest. Any step that fails ends the script with a non-zero status and
# names what failed (for a suite, its failed tests). FOLDFIR_JOBS caps the parallel build and test
# jobs.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# One line per platform: its name in the archive's name, the preset that builds and tests it, and
# the archive's format.
platforms=(
  "linux-x86_64   default tar.gz"
  "windows-x86_64 windows zip"
  "linux-aarch64  arm64   tar.gz"
)

runTests=true
case "${1:-}" in
  "") ;;
  --skip-tests) runTests=false ;;
  --release)
    [ -n "${2:-}" ] || { echo "usage: $0 --release VERSION" >&2; exit 2; }
    exec tools/release/rebuildRelease.sh "$2" ;;
  *) echo "usage: $0 [--skip-tests | --release VERSION]" >&2; exit 2 ;;
esac
jobs=${FOLDFIR_JOBS:-$(nproc 2>/dev/null || echo 2)}

fail() { echo "package.sh: $*" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# The tests that failed in the last ctest run of a build folder: the first ten, separated by
# commas, and how many more there are.
failed_tests() {
  local list=$1/Testing/Temporary/LastTestsFailed.log
  [ -s "$list" ] || { echo "(ctest names none)"; return; }
  awk -F: '{ sub(/^[^:]*:/, "") }
           NR <= 10 { names = names (NR > 1 ? ", " : "") $0 }
           END { if (NR > 10) names = names " and " NR - 10 " more"; print names }' "$list"
}

# Configures, builds and (unless --skip-tests) tests one preset; sets folder to its build folder.
build_platform() {
  local preset=$1 configured
  configured=$(cmake --preset "$preset" 2>&1) || { echo "$configured" >&2; fail "configuring $preset failed"; }
  echo "$configured"
  folder=$(sed -n 's/^-- Build files have been written to: //p' <<<"$configured")
  [ -n "$folder" ] || fail "configuring $preset named no build folder"
  if $runTests; then
    cmake --build --preset "$preset" --parallel "$jobs" || fail "building $preset failed"
    ctest --preset "$preset" --parallel "$jobs" ||
      fail "the $preset suites failed: $(failed_tests "$folder")"
  else
    cmake --build --preset "$preset" --parallel "$jobs" --target foldfir_plugin foldfir_digest ||
      fail "building $preset's plug-in and digest program failed"
  fi
}

# Stages one platform's files in $stage/NAME with fixed modes.
stage_platform() {
  local name=$1 platform=$2 archive=$3 pluginFile
  pluginFile=$(basename "$plugin")
  mkdir "$stage/$name"
  cp "$plugin" "$stage/$name/$pluginFile"
  cp LICENSE CHANGELOG.md "$stage/$name/"
  tools/release/userReadme.sh "$folder/releaseFacts.sh" "$platform" "$archive" \
    >"$stage/$name/README.md" || fail "writing $name's README failed"
  chmod 0755 "$stage/$name" "$stage/$name/$pluginFile"
  chmod 0644 "$stage/$name/README.md" "$stage/$name/LICENSE" "$stage/$name/CHANGELOG.md"
}

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) || fail "no commit to date the archives by"
  status=$(git status --porcelain) || fail "git cannot read the work tree's status"
  [ -z "$status" ] || echo "package.sh: warning: uncommitted changes, which the archives hold" >&2
fi
export SOURCE_DATE_EPOCH

rm -rf dist
mkdir dist
summary=()
digests=()
for line in "${platforms[@]}"; do
  read -r platform preset format <<<"$line"
  echo "==> $platform ($preset)"
  build_platform "$preset"
  # shellcheck source=/dev/null
  source "$folder/releaseFacts.sh"  # version, plugin, objdump, digest
  name=foldfir-$version-$platform
  stage_platform "$name" "$platform" "$name.$format"
  tools/release/archive.sh write "dist/$name.$format" "$stage" "$name" ||
    fail "writing dist/$name.$format failed"
  archiveDigest=$(tools/release/checkArchive.sh "$folder/releaseFacts.sh" "dist/$name.$format") ||
    fail "dist/$name.$format failed its check"
  digests+=("$archiveDigest")
  summary+=("$name.$format $(stat -c %s "dist/$name.$format") bytes, plug-in $archiveDigest")
done

[ "$(printf '%s\n' "${digests[@]}" | sort -u | wc -l)" -eq 1 ] ||
  fail "the platforms' plug-ins give different digests: ${digests[*]}"
(cd dist && LC_ALL=C sha256sum -- foldfir-* >SHA256SUMS)

echo "dist/ ($(if $runTests; then echo "suites run"; else echo "suites skipped"; fi)):"
printf '  %s\n' "${summary[@]}"
sed 's/^/  sha256 /' dist/SHA256SUMS

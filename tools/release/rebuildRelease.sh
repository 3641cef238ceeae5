#!/usr/bin/env bash
# Rebuilds a published release: the commit that CHANGELOG.md names for VERSION, exported from git
# into a scratch folder and packaged there by its own tools/package.sh --skip-tests. Its archives
# go to dist/ and must have the SHA-256 sums that CHANGELOG.md lists for VERSION: the version's
# section says "Released from commit HASH" and lists the sums indented, one archive a line.
#
#   tools/release/rebuildRelease.sh VERSION
#
# FOLDFIR_JOBS caps the parallel build jobs.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

fail() { echo "rebuildRelease.sh: $*" >&2; exit 1; }

[ $# -eq 1 ] || { echo "usage: $0 VERSION" >&2; exit 2; }
version=$1

section=$(awk -v heading="## $version" '$0 == heading { on = 1; next } /^## / { on = 0 } on' \
  CHANGELOG.md)
[ -n "$section" ] || fail "CHANGELOG.md has no section '## $version'"
releaseCommit=$(sed -nE 's/^Released from commit `([0-9a-f]{40})`.*/\1/p' <<<"$section")
[ -n "$releaseCommit" ] || fail "CHANGELOG.md names no commit for $version"
publishedSums=$(sed -nE 's/^    ([0-9a-f]{64}  foldfir-.*)$/\1/p' <<<"$section")
[ -n "$publishedSums" ] || fail "CHANGELOG.md lists no SHA-256 sums for $version"
git cat-file -e "$releaseCommit^{commit}" 2>/dev/null ||
  fail "commit $releaseCommit of $version is not in this repository"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
source=$scratch/foldfir-$version
mkdir -p "$source"
git archive "$releaseCommit" | tar -xf - -C "$source"
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct "$releaseCommit")
export SOURCE_DATE_EPOCH
echo "==> $version from commit $releaseCommit, in $source"
status=0
FOLDFIR_JOBS=${FOLDFIR_JOBS:-} "$source/tools/package.sh" --skip-tests || status=$?
# The copy's wine server, if one still runs: it would outlive the folder.
if [ -d "$source/build/windows/wine" ]; then
  tools/wineRun.sh --prefix "$source/build/windows/wine" --stop || true
fi
[ "$status" -eq 0 ] || fail "packaging $version from its commit failed"
rm -rf dist
cp -r "$source/dist" dist
if [ "$(cat dist/SHA256SUMS)" != "$publishedSums" ]; then
  diff <(echo "$publishedSums") dist/SHA256SUMS >&2 || true
  fail "the rebuilt archives of $version differ from the published sums (above: < published, > rebuilt)"
fi
echo "dist/ (release $version rebuilt from $releaseCommit): the published SHA-256 sums"
sed 's/^/  sha256 /' dist/SHA256SUMS

#!/usr/bin/env bash
# Checks one written release archive against the build it came from: its members (the folder, the
# plug-in, README.md, LICENSE, CHANGELOG.md), the version string in its plug-in, every error
# identifier of gateway/errorIdentifiers.tsv in its user README, and the digest of its plug-in (the
# build's foldfir-digest on the unpacked file), which must be the build's own. Prints that digest.
#
#   tools/release/checkArchive.sh FACTS ARCHIVE
#
# FACTS is the build's releaseFacts.sh (cmake/ReleaseFacts.cmake: version, plugin, digest).
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

fail() { echo "checkArchive.sh: $*" >&2; exit 1; }

[ $# -eq 2 ] || { echo "usage: $0 FACTS ARCHIVE" >&2; exit 2; }
facts=$1 archive=$2
# shellcheck source=/dev/null
source "$facts"  # version, plugin, digest
pluginFile=$(basename "$plugin")
file=$(basename "$archive")
name=${file%.tar.gz}
name=${name%.zip}

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT

want=$(printf '%s\n' "$name/" "$name/CHANGELOG.md" "$name/LICENSE" "$name/README.md" \
         "$name/$pluginFile" | LC_ALL=C sort)
got=$(tools/release/archive.sh list "$archive" | LC_ALL=C sort)
[ "$got" = "$want" ] || fail "$file holds $(echo $got), not $(echo $want)"
tools/release/archive.sh unpack "$archive" "$unpacked"
strings -a "$unpacked/$name/$pluginFile" | grep -E "foldfir ${version//./\\.}\$" >/dev/null ||
  fail "the plug-in in $file does not name version $version"
mapfile -t identifiers < <(grep -oE '^foldfir:[A-Za-z]+' gateway/errorIdentifiers.tsv)
[ ${#identifiers[@]} -gt 0 ] || fail "gateway/errorIdentifiers.tsv lists no error identifiers to check"
for identifier in "${identifiers[@]}"; do
  grep -qF "$identifier" "$unpacked/$name/README.md" || fail "$file's README lacks $identifier"
done
own=$(env -u FOLDFIR_PLUGIN "${digest[@]}" | tr -d '\r') || fail "the digest of $plugin failed"
got=$(FOLDFIR_PLUGIN=$unpacked/$name/$pluginFile "${digest[@]}" | tr -d '\r') ||
  fail "the digest of the plug-in in $file failed"
[ "$got" = "$own" ] || fail "the plug-in in $file gives $got, its build $own"
echo "${got%%:*}"

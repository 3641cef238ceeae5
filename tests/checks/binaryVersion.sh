#!/usr/bin/env bash
# Each binary names the version it was built as: the string "foldfir VERSION", which `strings`
# finds; and, when WINDRES is given (Windows binaries), a version resource whose file and product
# versions are VERSION and which names the license.
#
#   binaryVersion.sh VERSION WINDRES|- BINARY...
set -euo pipefail
version=$1
windres=$2
shift 2

fail() { echo "FAIL: $*" >&2; exit 1; }

IFS=. read -r major minor patch <<<"$version"
for binary in "$@"; do
  # At the end of a line: strings joins it to printable bytes of the data just before it.
  strings -a "$binary" | grep -E "foldfir ${version//./\\.}\$" >/dev/null ||
    fail "no string \"foldfir $version\" in $binary"
  [ "$windres" != "-" ] || continue
  resource=$("$windres" --input-format=coff --input="$binary" --output-format=rc) ||
    fail "no resources read from $binary"
  for field in FILEVERSION PRODUCTVERSION; do
    grep -qE "^ *$field $major, $minor, $patch, 0\$" <<<"$resource" ||
      fail "$binary: $field is not $major, $minor, $patch, 0"
  done
  for key in FileVersion ProductVersion; do
    grep -qF "VALUE \"$key\", \"$version\"" <<<"$resource" || fail "$binary: $key is not $version"
  done
  grep -qE 'VALUE "FileDescription", "[^"]+"' <<<"$resource" || fail "$binary: no description"
  grep -qE 'VALUE "LegalCopyright", ".*MIT License' <<<"$resource" ||
    fail "$binary: the copyright does not name the license"
done
echo "foldfir $version in $# binaries$([ "$windres" = "-" ] || echo ", with version resources")"

#!/usr/bin/env bash
# Writes, lists and unpacks the release archives, .tar.gz or .zip by the file's name. A written
# archive's bytes depend only on its files' names, contents and execute bits: members in name
# order, each with the time SOURCE_DATE_EPOCH, owner and group 0 (tools/release/zipFolder.py for
# zip).
#
#   tools/release/archive.sh write ARCHIVE ROOT FOLDER    archives ROOT/FOLDER as FOLDER/...
#   tools/release/archive.sh list ARCHIVE                 prints its members, one a line
#   tools/release/archive.sh unpack ARCHIVE INTO          unpacks it into the folder INTO
set -euo pipefail
shopt -s inherit_errexit
here=$(dirname "${BASH_SOURCE[0]}")

fail() { echo "archive.sh: $*" >&2; exit 2; }

[ $# -ge 2 ] || fail "usage: $0 write ARCHIVE ROOT FOLDER | list ARCHIVE | unpack ARCHIVE INTO"
job=$1 archive=$2
case "$job:$archive" in
  write:*.tar.gz)
    [ $# -eq 4 ] || fail "usage: $0 write ARCHIVE ROOT FOLDER"
    : "${SOURCE_DATE_EPOCH:?archive.sh: SOURCE_DATE_EPOCH dates the members and must be set}"
    tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
      --format=gnu -C "$3" -cf - "$4" | gzip -n -9 >"$archive" ;;
  write:*.zip)
    [ $# -eq 4 ] || fail "usage: $0 write ARCHIVE ROOT FOLDER"
    /usr/bin/python3 "$here/zipFolder.py" "$archive" "$3" "$4" ;;
  list:*.tar.gz) tar -tzf "$archive" ;;
  list:*.zip)
    /usr/bin/python3 -c 'import sys, zipfile
print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$archive" ;;
  unpack:*)
    [ $# -eq 3 ] || fail "usage: $0 unpack ARCHIVE INTO"
    case "$archive" in
      *.tar.gz) tar -xzf "$archive" -C "$3" ;;
      *.zip) /usr/bin/python3 -m zipfile -e "$archive" "$3" ;;
      *) fail "no format for $archive (formats: .tar.gz, .zip)" ;;
    esac ;;
  *) fail "no job $job for $archive (jobs: write, list, unpack; formats: .tar.gz, .zip)" ;;
esac

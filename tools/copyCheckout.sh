#!/usr/bin/env bash
# Copies this checkout's files as they are in the work tree, committed or not, but none that git
# ignores (so no build tree), into DEST:
#
#   tools/copyCheckout.sh DEST
set -euo pipefail
shopt -s inherit_errexit
[ $# -eq 1 ] || { echo "usage: $0 DEST" >&2; exit 2; }
dest=$1
cd "$(dirname "${BASH_SOURCE[0]}")/.."
mkdir -p "$dest"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do
    [ ! -e "$file" ] || printf '%s\0' "$file"
  done |
  tar --null -T - -cf - | tar -xf - -C "$dest"

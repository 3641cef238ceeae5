#!/usr/bin/env bash
# README.md's table of error identifiers must be gateway/errorIdentifiers.tsv, row for row and in
# its order (white space aside), so that the README, and the user README of every archive made from
# it, names the rules the checks raise.
#   readmeErrorTable.sh SOURCE_DIR
set -euo pipefail
shopt -s inherit_errexit
root=$1

table=$(awk -F'\t' '/^foldfir:/ { printf "| `%s` | %s |\n", $1, $2 }' "$root/gateway/errorIdentifiers.tsv")
readme=$(grep -E '^\| `foldfir:' "$root/README.md" | sed -E 's/[[:space:]]+/ /g')
[ -n "$table" ] || { echo "gateway/errorIdentifiers.tsv lists no identifier" >&2; exit 1; }
if [ "$table" != "$readme" ]; then
  echo "README.md's error table differs from gateway/errorIdentifiers.tsv (< table, > README):" >&2
  diff <(echo "$table") <(echo "$readme") >&2 || true
  exit 1
fi
echo "README.md's error table is gateway/errorIdentifiers.tsv: $(wc -l <<<"$table") identifiers"

#!/usr/bin/env bash
# Checks that the C++ sources follow the formatting and lint rules at the repository root:
# clang-format over every tracked source, clang-tidy over every source the default build compiles
# (it reads build/default/compile_commands.json, so configure first).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

database=build/default/compile_commands.json
[ -f "$database" ] || { echo "lint.sh: $database is missing; run cmake --preset default" >&2; exit 2; }

git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

jobs=$(nproc 2>/dev/null || echo 2)
compiled=()
while IFS= read -r file; do
  grep -q "\"file\": \"$PWD/$file\"" "$database" && compiled+=("$file")
done < <(git ls-files '*.cpp')
printf '%s\n' "${compiled[@]}" |
  xargs -P "$jobs" -n 2 clang-tidy -p build/default --quiet 2>&1 |
  { ! grep -E -A3 "(warning|error):"; }
echo "lint: ${#compiled[@]} sources clean under clang-tidy, all sources formatted"

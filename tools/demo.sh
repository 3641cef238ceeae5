#!/usr/bin/env bash
# Installs what the build needs and is missing, builds foldfir with the default preset and runs
# foldfir-demo. Arguments go to the demo (tools/demo.sh --help lists them). The installation's and
# the build's output go to build/logs/demo-build.log and are shown only when they fail, so that
# what the console shows is the demo's own.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

log=build/logs/demo-build.log
mkdir -p "$(dirname "$log")"
if ! { tools/setup.sh && cmake --preset default &&
  cmake --build --preset default --target foldfir_demo; } >"$log" 2>&1; then
  tail -n 60 "$log" >&2
  echo "demo.sh: the build failed; its whole output is in $log" >&2
  exit 1
fi
exec build/default/tools/foldfir-demo "$@"

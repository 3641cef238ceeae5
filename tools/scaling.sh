#!/usr/bin/env bash
# Large calls of the plug-in on 1 to all hardware threads beside the memory copy bandwidth
# (bench/scaling.py): installs what is missing, builds the scaling benchmark, the plug-in and the
# stand-in host with the default preset, prints the machine and the table, and draws
# docs/scaling.png. Takes a few minutes. Arguments go to the script (tools/scaling.sh --help).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

tools/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target foldfir_scaling_bench --parallel "$(nproc 2>/dev/null || echo 2)"
exec /usr/bin/python3 bench/scaling.py "$@"

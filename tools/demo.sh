#!/usr/bin/env bash
# Installs what the build needs and is missing, builds foldfir with the default preset and runs
# foldfir-demo. Arguments go to the demo (tools/demo.sh --help lists them).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

tools/setup.sh
cmake --preset default
cmake --build --preset default --target foldfir_demo
exec build/default/tools/foldfir-demo "$@"

#!/usr/bin/env bash
# Sets foldfir beside scipy.signal.lfilter, numpy.convolve and scipy.signal.fftconvolve on the same
# signal (bench/peers.py): installs what is missing, builds the benchmark program and the Python
# package (with the plug-in and the stand-in host) with the default preset, then prints the
# machine, the build's flags and the tables, and draws docs/peers.png. Takes well under a minute on a recent machine. Arguments go to
# the script (tools/peers.sh --help).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

tools/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target foldfir_bench foldfir_python_package \
  --parallel "$(nproc 2>/dev/null || echo 2)"
exec /usr/bin/python3 bench/peers.py "$@"

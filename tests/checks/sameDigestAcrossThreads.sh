#!/usr/bin/env bash
# The digest program prints the same digest whether the plug-in runs every call on the calling
# thread or cuts every call among 2, 3, 7 or all hardware threads.
# Usage: sameDigestAcrossThreads.sh [EMULATOR ARGS...] DIGEST_PROGRAM
set -euo pipefail

serial=$(FOLDFIR_THREADS=1 "$@" | tr -d '\r')
echo "serial:    $serial"
for threads in 2 3 7 all; do
  if [ "$threads" = all ]; then
    got=$(env -u FOLDFIR_THREADS FOLDFIR_THREAD_START_NS=0 "$@" | tr -d '\r')
  else
    got=$(env FOLDFIR_THREADS="$threads" FOLDFIR_THREAD_START_NS=0 "$@" | tr -d '\r')
  fi
  echo "threads $threads: $got"
  if [ "$got" != "$serial" ]; then
    echo "FAIL: the digest with FOLDFIR_THREADS=$threads differs from the serial one" >&2
    exit 1
  fi
done

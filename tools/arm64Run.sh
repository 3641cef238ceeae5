#!/usr/bin/env bash
# Runs a program of the 64-bit ARM build under qemu's user-mode emulation:
#
#   tools/arm64Run.sh PROGRAM [ARGUMENT...]
#
# The emulator takes the dynamic loader and the C and C++ runtimes from the root that Debian's
# cross packages install (/usr/aarch64-linux-gnu), and every other file, the build tree among them,
# from this machine's own file system, so the paths built into the programs hold as they are. The
# program's output and exit status are its own.
set -euo pipefail

root=/usr/aarch64-linux-gnu
[ $# -ge 1 ] || { echo "usage: $0 PROGRAM [ARGUMENT...]" >&2; exit 2; }
command -v qemu-aarch64 >/dev/null 2>&1 ||
  { echo "$0: qemu-aarch64 is not installed (tools/setup.sh installs it)" >&2; exit 2; }
[ -e "$root/lib/ld-linux-aarch64.so.1" ] ||
  { echo "$0: no AArch64 runtime under $root (tools/setup.sh installs it)" >&2; exit 2; }
exec qemu-aarch64 -L "$root" "$@"

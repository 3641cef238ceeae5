#!/usr/bin/env bash
# Installs, from Debian's packages, everything the build, the tests, the benchmarks, the cross
# build and the release archives need and that this machine does not have yet. Safe to run again:
# it installs only what is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ binutils
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev clang-format clang-tidy
  g++-mingw-w64-x86-64 wine64
  g++-aarch64-linux-gnu libc6-dev-arm64-cross binutils-aarch64-linux-gnu qemu-user
  python3-numpy python3-scipy python3-pytest python3-pytest-timeout python3-matplotlib
  python3-dev pybind11-dev python3-venv python3-pip python3-setuptools python3-wheel
  python3-dask python3-distributed python3-xarray python3-zarr
  git python3
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

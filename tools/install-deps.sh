#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine (bookworm or
# later), with apt. Run as root, or as a user who may use sudo. Google
# Benchmark and hyperfine are only for the benchmarks; without them the build
# turns the benchmarks off.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config          # the build
  libgtest-dev libgmock-dev                 # unit tests
  libncurses-dev libtomlplusplus-dev        # the emulated PC: terminal, machine description
  libdsk4-dev libdsk-utils                  # archived floppy images and real drives; dsktrans for the tests
  mtools dosfstools ncompress gzip tmux     # the independent checkers the tests run
  python3 locales util-linux passwd         # test scripts; setpriv and useradd for ./check
  tzdata                                    # zones with summer time for the date conversions
  strace time                               # fault runs: a run killed at a host call; peak memory
  clang-14 libclang-rt-14-dev               # ./check: clang build and fuzz targets
  libbenchmark-dev hyperfine zlib1g-dev     # benchmarks (optional)
  lz4 zstd                                  # the benchmarks' anchor rows (optional)
)
sudo=()
[ "$(id -u)" = 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${packages[@]}"

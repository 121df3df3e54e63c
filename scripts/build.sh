#!/usr/bin/env bash
# Setup, configure and build. Incremental: a second run only rebuilds what changed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

scripts/setup.sh

build_dir="${BRIMLOCK_BUILD_DIR:-$root/build}"
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S "$root" -B "$build_dir" -G Ninja ${BRIMLOCK_CMAKE_ARGS:-}
fi
# Two cores: one build at a time, each using both.
cmake --build "$build_dir" -- -j"$(nproc)"

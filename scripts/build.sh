#!/usr/bin/env bash
# Setup, configure and build. Incremental: a second run only rebuilds what changed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

scripts/setup.sh

# Paths below the checkout count as relative for the compiler cache, so a fresh clone elsewhere
# (a CI run, a second checkout) reuses what an earlier one compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

build_dir="${BRIMLOCK_BUILD_DIR:-$root/build}"
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S "$root" -B "$build_dir" -G Ninja ${BRIMLOCK_CMAKE_ARGS:-}
fi
# Two cores: one build at a time, each using both.
cmake --build "$build_dir" -- -j"$(nproc)"

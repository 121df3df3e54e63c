#!/usr/bin/env bash
# Builds everything and runs every test suite. The output ends with the runners' summaries.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

scripts/build.sh

build_dir="${BRIMLOCK_BUILD_DIR:-$root/build}"
cd "$build_dir"
ctest --output-on-failure -j"$(nproc)"

#!/usr/bin/env bash
# Builds everything and runs every test suite: the C++ suites (ctest), the front end's unit
# tests (vitest), its lint rules (eslint) and the browser tests against `brimlock serve` (vitest + Debian's chromium).
# The output ends with the runners' summaries.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

scripts/build.sh

build_dir="${BRIMLOCK_BUILD_DIR:-$root/build}"
status=0
(cd "$build_dir" && ctest --output-on-failure -j"$(nproc)") || status=1

if [ -f ui/package.json ]; then
  (cd ui && npm run --silent test) || status=1
  (cd ui && npm run --silent lint) || status=1
  if grep -q '"e2e"' ui/package.json; then
    (cd ui && BRIMLOCK_BIN="$build_dir/bin/brimlock" npm run --silent e2e) || status=1
  fi
fi
exit $status

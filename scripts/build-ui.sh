#!/usr/bin/env bash
# Builds the web front end into ui/dist (called by the CMake build when UI sources change).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root/ui"
# Dependencies come from the lock file; setup.sh installs them, this only catches a stale tree.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
npm run --silent build

#!/usr/bin/env bash
# Builds and starts Brimlock; any arguments are passed to the executable.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh"
exec "${BRIMLOCK_BUILD_DIR:-$root/build}/bin/brimlock" "$@"
